#include "ui/prompt.h"

#include <algorithm>

#include "screen/text.h"

namespace tl {
namespace {

constexpr std::string_view kKeyBar =
    " F1-Help              F3-Search   F4-Page#                           ESC-Exit";
static_assert(kKeyBar.size() == 77);
constexpr std::string_view kContinueHint = " SPACE BAR-Continue Search ";
constexpr std::string_view kFeatureDisabled = "This feature has been disabled.  Press Return";

// Replaces the characters from 1-based position `at` on with `part`.
void Overlay(std::string& text, size_t at, std::string_view part) { text.replace(at - 1, part.size(), part); }

}  // namespace

void ShowMessageLine(Screen& screen, std::string_view text) {
  std::string row(80, ' ');
  text = text.substr(0, std::min<size_t>(text.size(), 79));
  std::copy(text.begin(), text.end(), row.begin() + 1);
  screen.PrintAt(row, screen.BottomRow(), 1, kBarAttr);
}

void ShowKeyBar(Screen& screen, const KeyBarChoices& choices) {
  std::string bar(kKeyBar);
  if (choices.print) Overlay(bar, 12, "F2-Print");
  if (choices.leavePopUp) Overlay(bar, 54, "F10-Exit TSR");
  if (choices.continueSearch) {
    bar = std::string(kContinueHint);
    bar.resize(kKeyBar.size(), ' ');
  }
  ShowMessageLine(screen, bar);
  screen.HideCursor();
}

void PromptBox(Screen& screen, std::string_view prompt) {
  screen.DrawWindow(9, 15, 11, 65, 1, kBarAttr);
  screen.PrintAt(prompt, kPromptRow, 17, kBarAttr);
}

FieldResult PromptField(Screen& screen, std::string_view prompt, std::string initial) {
  PromptBox(screen, prompt);
  return InputField(screen, std::move(initial), kPromptRow, 37, kBarAttr);
}

KeyCode PressKeyPrompt(Screen& screen, std::string_view message, int16_t column) {
  ShowMessageLine(screen, message);
  screen.MoveCursor(screen.BottomRow(), column);
  screen.ShowCursor();
  return screen.WaitKey();
}

void OpenMenuWindow(Screen& screen, int16_t bottom) { screen.DrawWindow(6, 16, bottom, 64, 1, kBarAttr); }

void FrameMenuWindow(Screen& screen, int16_t bottom) { screen.DrawFrame(6, 16, bottom, 64, 1, kBarAttr); }

void DrawBackdrop(Screen& screen, std::string_view shortTitle, TextAttr attr) {
  std::string rows[4] = {std::string(80, ' '), std::string(80, ' '), std::string(80, ' '),
                         std::string(80, ' ')};
  std::string_view t = TrimTrailing(shortTitle);
  if (!t.empty()) {
    std::string u = "    \x04 ";
    u.append(t);
    u.append(" \x04    ");
    size_t length = u.size();
    std::string r;
    for (size_t i = 0; i < 80 / length + 2; ++i) r += u;
    size_t p = r.size() / 2 - 39;
    rows[3] = r.substr(p - 1, 80);
    rows[1] = r.substr(p - 1 + length / 2, 80);
  }
  for (int16_t row = 1; row <= screen.BottomRow(); ++row) screen.PrintAt(rows[row % 4], row, 1, attr);
}

KeyCode ShowFeatureDisabled(Screen& screen) {
  // The box ends on the last text row.
  const auto top = static_cast<int16_t>(screen.BottomRow() - 3);
  screen.DrawWindow(top, 13, static_cast<int16_t>(top + 2), 67, 1, kBarAttr);
  screen.PrintAt(kFeatureDisabled, static_cast<int16_t>(top + 1), 18, kBarAttr);
  screen.MoveCursor(static_cast<int16_t>(top + 1), 64);
  screen.Beep();
  return screen.WaitKey();
}

}  // namespace tl
