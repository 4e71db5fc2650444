/*
 * Paints what surrounds and covers the document text, taking titles, the backdrop colour and the
 * page count from the document's trailer. Bottom-row text passes through layout.messageText: a
 * caller sets it and calls ShowMessageLine, while ShowKeyBar fills it with the keys that apply now
 * and so replaces the message that stood there. The help window and the colour changes end in
 * RedrawText, which paints the text rows again from the loaded page window.
 */
#include "viewer/layout.h"

#include <algorithm>
#include <string_view>

#include "app/program.h"
#include "screen/text.h"
#include "viewer/fields.h"

namespace tl {
namespace {

// The gaps matter: F2-Print goes into positions 12 to 19 and F10-Exit TSR into 54 to 65, so moving
// a label here means checking the Overlay positions in ShowKeyBar.
constexpr std::string_view kKeyBar =
    " F1-Help              F3-Search   F4-Page#                           ESC-Exit";
static_assert(kKeyBar.size() == 77);
constexpr std::string_view kContinueHint = " SPACE BAR-Continue Search ";
constexpr std::string_view kFeatureDisabled = "This feature has been disabled.  Press Return";

constexpr std::string_view kHelpLines[] = {
    "   Up - Up one line             F2 - Print page",
    " Down - Down one line           F3 - Search",
    " Left - Scroll left             F4 - Jump to page#",
    "Right - Scroll right             F - Foreground color",
    " PgUp - Prev screen              B - Background color",
    " PgDn - Next screen            ESC - Quit",
    " Home - Start of file    Ctrl+Left - Start of line",
    "  End - End of file     Ctrl+Right - End of line",
    "  Tab - Move right       Shift+Tab - Move left",
};

// Replaces the characters from 1-based position `at` on with `part`.
void Overlay(std::string& text, size_t at, std::string_view part) {
  text.replace(at - 1, part.size(), part);
}

}  // namespace

void ShowMessageLine(Program& prog) {
  std::string row(80, ' ');
  std::string_view text = prog.layout.messageText;
  // Column 1 stays blank, so only 79 characters fit; more would be copied past the end of the row.
  text = text.substr(0, std::min<size_t>(text.size(), 79));
  std::copy(text.begin(), text.end(), row.begin() + 1);
  PrintAt(prog, row, BottomRow(prog), 1, kBarAttr);
}

void ShowKeyBar(Program& prog) {
  std::string bar(kKeyBar);
  if (prog.document.trailer.printEnabled) Overlay(bar, 12, "F2-Print");
  if (prog.app.menuInUse && prog.resident.poppedUp) Overlay(bar, 54, "F10-Exit TSR");
  if (prog.viewer.searchContinuable) {
    bar = std::string(kContinueHint);
    bar.resize(kKeyBar.size(), ' ');
  }
  prog.layout.messageText = bar;
  ShowMessageLine(prog);
  HideCursor(prog);
}

void OpenMenuWindow(Program& prog, int16_t bottom) { DrawWindow(prog, 6, 16, bottom, 64, 1, kBarAttr); }

void FrameMenuWindow(Program& prog, int16_t bottom) { DrawFrame(prog, 6, 16, bottom, 64, 1, kBarAttr); }

void DrawBackdrop(Program& prog) {
  std::string rows[4] = {std::string(80, ' '), std::string(80, ' '), std::string(80, ' '),
                         std::string(80, ' ')};
  const auto& field = prog.document.trailer.shortTitle;
  std::string_view t = TrimTrailing(
      std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  if (!t.empty()) {
    std::string u = "    \x04 ";
    u.append(t);
    u.append(" \x04    ");
    size_t length = u.size();
    std::string r;
    // A title of 4 characters gives a unit of 16, repeated 80 / 16 + 2 = 7 times to 112. Then p is
    // 17 and the two rows are cut at offsets 16 and 24, half a unit apart. The extra copies leave
    // 80 characters after the later offset for any title length.
    for (size_t i = 0; i < 80 / length + 2; ++i) r += u;
    size_t p = r.size() / 2 - 39;
    rows[3] = r.substr(p - 1, 80);
    rows[1] = r.substr(p - 1 + length / 2, 80);
  }
  auto attr = static_cast<TextAttr>(prog.document.trailer.backdropAttr);
  // Odd rows alternate between the two cuts of the title; even rows are blank.
  for (int16_t row = 1; row <= BottomRow(prog); ++row) PrintAt(prog, rows[row % 4], row, 1, attr);
}

void DrawViewerFrame(Program& prog) {
  std::string bar(80, ' ');
  const auto& title = prog.document.trailer.title;
  std::copy(title.begin(), title.end(), bar.begin() + 1);
  PrintAt(prog, bar, 1, 1, kBarAttr);
  ShowKeyBar(prog);
  DrawWindow(prog, 2, 1, static_cast<int16_t>(BottomRow(prog) - 1), 80, 0, prog.viewer.textAttr);
}

void ShowPageIndicator(Program& prog, int16_t shownPage) {
  // The trailing blanks wipe digits left behind when the number gets shorter, as from page 10 to
  // 9.
  std::string text = "Page " + DecimalText(shownPage) + " of " +
                     DecimalText(prog.document.trailer.pageCount) + "   ";
  PrintAt(prog, text, 1, 63, kBarAttr);
}

void ShowHelpWindow(Program& prog) {
  DrawWindow(prog, 7, 6, 19, 74, 1, kBarAttr);
  int16_t row = 9;
  for (std::string_view line : kHelpLines) PrintAt(prog, line, row++, 15, kBarAttr);
  PressKeyPrompt(prog, "Press a key to continue....", 30);
  ShowKeyBar(prog);
  RedrawText(prog);
}

void ShowFeatureDisabled(Program& prog) {
  // The box ends on the last text row.
  const auto top = static_cast<int16_t>(BottomRow(prog) - 3);
  DrawWindow(prog, top, 13, static_cast<int16_t>(top + 2), 67, 1, kBarAttr);
  PrintAt(prog, kFeatureDisabled, static_cast<int16_t>(top + 1), 18, kBarAttr);
  MoveCursor(prog, static_cast<int16_t>(top + 1), 64);
  Beep(prog);
  WaitKey(prog);
}

void NextForeground(Program& prog) {
  TextAttr& attr = prog.viewer.textAttr;
  // Only the low four bits step, so 0x1F wraps to 0x10 and keeps its background.
  int f = (attr % 16 + 1) % 16;
  attr = static_cast<TextAttr>(attr / 16 * 16 + f);
  RedrawText(prog);
}

void NextBackground(Program& prog) {
  TextAttr& attr = prog.viewer.textAttr;
  int b = attr / 16 + 1;
  // Stays within 0 to 7, since bit 7 of a PC text attribute can mean blinking: 0x7F goes to 0x0F.
  if (b > 7) b = 0;
  attr = static_cast<TextAttr>(attr % 16 + b * 16);
  RedrawText(prog);
}

}  // namespace tl
