/*
 * Draws the viewer's fixed parts from the state in View and steps its colour attribute.
 * DrawViewerFrame lays down the title bar, the key bar and an empty text window; the page
 * indicator and the text rows are drawn over it afterwards. ShowHelpWindow covers the view until a
 * key is pressed, and gives its prompt a callback that rebuilds both layers if the size changes.
 */
#include "viewer/layout.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "screen/text.h"
#include "viewer/viewer.h"
#include "ui/prompt.h"

namespace tl {
namespace {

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

}  // namespace

// The choices are read afresh on each call, so a change to searchContinuable shows only after
// another call.
void ShowKeyBar(View& view) {
  KeyBarChoices choices;
  choices.print = view.document.trailer.printEnabled != 0;
  choices.leavePopUp = view.leavePopUp;
  choices.continueSearch = view.viewer.searchContinuable != 0;
  tl::ShowKeyBar(view.screen, choices);
}

// The title starts in column 2, so the screen must be at least one column wider than the title.
void DrawViewerFrame(View& view) {
  Screen& screen = view.screen;
  std::string bar(static_cast<size_t>(screen.Columns()), ' ');
  const auto& title = view.document.trailer.title;
  std::copy(title.begin(), title.end(), bar.begin() + 1);
  screen.PrintAt(bar, 1, 1, kBarAttr);
  ShowKeyBar(view);
  screen.DrawWindow(2, 1, static_cast<int16_t>(screen.BottomRow() - 1), screen.Columns(), 0, view.viewer.textAttr);
}

// The trailing blanks wipe out digits left by a longer page number.
void ShowPageIndicator(View& view, int16_t shownPage) {
  std::string text = "Page " + DecimalText(shownPage) + " of " +
                     DecimalText(view.document.trailer.pageCount) + "   ";
  view.screen.PrintAt(text, 1, view.screen.RightColumn(63), kBarAttr);
}

namespace {

void DrawHelpWindow(Screen& screen) {
  screen.DrawWindow(screen.BoxRow(7), screen.BoxColumn(6), screen.BoxRow(19), screen.BoxColumn(74), 1, kBarAttr);
  int16_t row = screen.BoxRow(9);
  for (std::string_view line : kHelpLines) screen.PrintAt(line, row++, screen.BoxColumn(15), kBarAttr);
}

// After a change of size: the viewer laid out afresh, the window over it.
void DrawHelpWindowAgain(void* context) {
  View& view = *static_cast<View*>(context);
  DrawViewerAgain(&view);
  DrawHelpWindow(view.screen);
}

}  // namespace

void ShowHelpWindow(View& view) {
  DrawHelpWindow(view.screen);
  PressKeyPrompt(view.screen, "Press a key to continue....", 30, Repaint{DrawHelpWindowAgain, &view});
  ShowKeyBar(view);
}

// The background stays and the foreground wraps from 15 to 0: 0x1F gives 0x10.
TextAttr NextForeground(TextAttr attr) {
  int f = (attr % 16 + 1) % 16;
  return static_cast<TextAttr>(attr / 16 * 16 + f);
}

// The foreground stays and the background wraps after 7: 0x7F gives 0x0F.
TextAttr NextBackground(TextAttr attr) {
  int b = attr / 16 + 1;
  if (b > 7) b = 0;
  return static_cast<TextAttr>(attr % 16 + b * 16);
}

}  // namespace tl
