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
  std::string row(static_cast<size_t>(screen.Columns()), ' ');
  text = text.substr(0, std::min<size_t>(text.size(), row.size() - 1));
  std::copy(text.begin(), text.end(), row.begin() + 1);
  screen.PrintAt(row, screen.BottomRow(), 1, kBarAttr);
}

void ShowKeyBar(Screen& screen, const KeyBarChoices& choices) {
  std::string bar;
  if (choices.continueSearch) {
    bar = std::string(kContinueHint);
  } else {
    // What the bar holds at its right end stays at the right end of a
    // wider screen.
    // Characters from position 54 of the bar on, which shows from column 2.
    constexpr size_t kRightPart = 54;
    bar = std::string(kKeyBar.substr(0, kRightPart - 1));
    bar.resize(static_cast<size_t>(screen.RightColumn(kRightPart)) - 1, ' ');
    bar.append(kKeyBar.substr(kRightPart - 1));
    if (choices.print) Overlay(bar, 12, "F2-Print");
    if (choices.leavePopUp) Overlay(bar, static_cast<size_t>(screen.RightColumn(54)), "F10-Exit TSR");
  }
  ShowMessageLine(screen, bar);
  screen.HideCursor();
}

void PromptBox(Screen& screen, std::string_view prompt) {
  screen.DrawWindow(screen.BoxRow(9), screen.BoxColumn(15), screen.BoxRow(11), screen.BoxColumn(65), 1, kBarAttr);
  screen.PrintAt(prompt, screen.BoxRow(kPromptRow), screen.BoxColumn(17), kBarAttr);
}

FieldResult PromptField(Screen& screen, std::string_view prompt, std::string initial, const Repaint& under,
                        int16_t column) {
  auto again = [&] {
    under();
    PromptBox(screen, prompt);
  };
  PromptBox(screen, prompt);
  return InputField(screen, std::move(initial), kPromptRow, column, kBarAttr, RepaintWith(again));
}

KeyCode MessageUntilKey(Screen& screen, std::string_view message, int16_t column, const Repaint& repaint) {
  // The cursor as it was, whatever the screen drawn again does with it.
  const CursorState kept = screen.GetCursorState();
  for (;;) {
    ShowMessageLine(screen, message);
    screen.MoveCursor(screen.BottomRow(), column);
    const KeyCode k = screen.WaitKeyOrResize();
    if (k != key::kResized) return k;
    repaint();
    screen.SetCursorShape(kept.shape);
  }
}

KeyCode PressKeyPrompt(Screen& screen, std::string_view message, int16_t column, const Repaint& repaint) {
  screen.ShowCursor();
  return MessageUntilKey(screen, message, column, repaint);
}

void OpenMenuWindow(Screen& screen, int16_t bottom) {
  screen.DrawWindow(screen.BoxRow(6), screen.BoxColumn(16), screen.BoxRow(bottom), screen.BoxColumn(64), 1, kBarAttr);
}

void FrameMenuWindow(Screen& screen, int16_t bottom) {
  screen.DrawFrame(screen.BoxRow(6), screen.BoxColumn(16), screen.BoxRow(bottom), screen.BoxColumn(64), 1, kBarAttr);
}

void DrawBackdrop(Screen& screen, std::string_view shortTitle, TextAttr attr) {
  // Four rows repeat down the screen: blank, the pattern, blank, the
  // pattern moved by half its length. The pattern repeats across the
  // screen and down it, lined up with the boxes as on the 80x25 screen.
  const auto columns = static_cast<size_t>(screen.Columns());
  std::string rows[4] = {std::string(columns, ' '), std::string(columns, ' '), std::string(columns, ' '),
                         std::string(columns, ' ')};
  std::string_view t = TrimTrailing(shortTitle);
  if (!t.empty()) {
    std::string u = "    \x04 ";
    u.append(t);
    u.append(" \x04    ");
    const size_t length = u.size();
    // On the 80-column screen column 1 shows character p of the pattern
    // repeated often enough to fill the row twice over.
    const size_t p = (80 / length + 2) * length / 2 - 39;
    const size_t shift = static_cast<size_t>(screen.BoxColumn(1) - 1) % length;
    for (size_t c = 0; c < columns; ++c) {
      const size_t at = (p - 1 + c + length - shift) % length;
      rows[3][c] = u[at];
      rows[1][c] = u[(at + length / 2) % length];
    }
  }
  const int rowShift = (screen.BoxRow(1) - 1) % 4;
  for (int16_t row = 1; row <= screen.BottomRow(); ++row) {
    screen.PrintAt(rows[(row - rowShift + 4) % 4], row, 1, attr);
  }
}

KeyCode ShowFeatureDisabled(Screen& screen, const Repaint& under) {
  screen.Beep();
  for (;;) {
    // The box ends on the last text row of the 80x25 screen, and on the
    // last text row of a screen of 24.
    const auto top = std::min<int16_t>(screen.BoxRow(22), static_cast<int16_t>(screen.BottomRow() - 3));
    screen.DrawWindow(top, screen.BoxColumn(13), static_cast<int16_t>(top + 2), screen.BoxColumn(67), 1, kBarAttr);
    screen.PrintAt(kFeatureDisabled, static_cast<int16_t>(top + 1), screen.BoxColumn(18), kBarAttr);
    screen.MoveCursor(static_cast<int16_t>(top + 1), screen.BoxColumn(64));
    const KeyCode k = screen.WaitKeyOrResize();
    if (k != key::kResized) return k;
    under();
  }
}

}  // namespace tl
