/*
 * Draws the main menu and turns a key press into the next screen for the dispatch loop.
 * RunMainMenu measures and draws, then WaitMenuChoice blocks until a key or a resize decides.
 * Boxes opened over the menu get a Repaint holding one of the two draw functions, which is why
 * these take the program as a void pointer. Leaving is signalled through app.exitRequested, which
 * MenuOrExit turns into kExit.
 */
#include "app/menu.h"

#include <algorithm>

#include "app/program.h"
#include "resident/resident.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
void DrawMenuBackdrop(void* context) {
  Program& prog = *static_cast<Program*>(context);
  const auto& shortTitle = prog.document.trailer.shortTitle;
  DrawBackdrop(prog.screen, std::string_view(reinterpret_cast<const char*>(shortTitle.data()), shortTitle.size()),
               static_cast<TextAttr>(prog.document.trailer.backdropAttr));
}

// Measuring comes first because the box coordinates used in drawing follow the screen size.
// Resetting lastDrawnTop makes the viewer draw its page again, since the menu has covered it.
NextScreen RunMainMenu(Program& prog) {
  prog.screen.Measure();
  prog.viewer.lastDrawnTop = kNoLine;
  DrawMainMenu(&prog);
  return WaitMenuChoice(prog);
}

void DrawMainMenu(void* context) {
  Program& prog = *static_cast<Program*>(context);
  Screen& screen = prog.screen;
  DrawMenuBackdrop(&prog);
  OpenMenuWindow(screen, 20);
  FrameMenuWindow(screen, 8);
  screen.DrawFrame(screen.BoxRow(18), screen.BoxColumn(16), screen.BoxRow(20), screen.BoxColumn(64), 1, kBarAttr);
  // The outer frame goes last, so its sides run straight through the rules.
  FrameMenuWindow(screen, 20);

  const auto& field = prog.document.trailer.title;
  std::string_view title =
      TrimTrailing(std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  if (!title.empty()) {
    // Centred on box column 40: a 21-character title starts at 40 - 10 = 30.
    screen.PrintAt(title, screen.BoxRow(7), screen.BoxColumn(40 - static_cast<int>(title.size()) / 2), kBarAttr);
  }
  const int16_t column = screen.BoxColumn(28);
  screen.PrintAt("1) - View Document", screen.BoxRow(10), column, kBarAttr);
  screen.PrintAt("2) - Print Document", screen.BoxRow(12), column, kBarAttr);
  screen.PrintAt(prog.resident.poppedUp ? "3) - Remove Popup (TSR)" : "3) - Install as Popup (TSR)",
                 screen.BoxRow(14), column, kBarAttr);
  screen.PrintAt("4) - Exit Program", screen.BoxRow(16), column, kBarAttr);
  screen.PrintAt("Enter Selection:", screen.BoxRow(19), screen.BoxColumn(29), kBarAttr);
}

NextScreen WaitMenuChoice(Program& prog) {
  const Repaint menu = MainMenuUnder(prog);
  for (;;) {
    prog.screen.ShowCursor();
    // Activate reads this flag at a pop-up: once cleared, the next pop-up opens on the menu unless
    // menuInUse is 0.
    prog.viewer.viewerActive = 0;
    prog.screen.MoveCursor(prog.screen.BoxRow(19), prog.screen.BoxColumn(46));
    switch (prog.screen.WaitKeyOrResize()) {
      case key::kResized:
        // The dispatch loop then runs RunMainMenu again, which measures the new size before
        // drawing.
        return NextScreen::kMenu;
      case '1':
      case key::kF1:
        return NextScreen::kViewer;
      case '2':
      case key::kF2:
        if (prog.document.trailer.printEnabled) {
          Printing printing = PrintingOf(prog);
          PrintDialog(printing, MenuBackdrop(prog));
        } else {
          ShowFeatureDisabled(prog.screen, menu);
        }
        return MenuOrExit(prog);
      case '3':
      case key::kF3:
        // Tested before poppedUp, so a document with this switched off refuses removal as well as
        // installation.
        if (prog.document.trailer.residentEnabled == 0) {
          ShowFeatureDisabled(prog.screen, menu);
          return MenuOrExit(prog);
        }
        if (!prog.resident.poppedUp) return NextScreen::kHotKeyMenu;
        return RemoveFromPopUp(prog.screen, prog.platform, IdentityOf(prog), menu) ? NextScreen::kExit
                                                                                   : MenuOrExit(prog);
      case '4':
      case key::kF4:
      case key::kEsc:
        // Stays set until the next Activate clears it.
        prog.app.exitRequested = -1;
        return MenuOrExit(prog);
      default:
        break;
    }
  }
}

NextScreen MenuOrExit(Program& prog) {
  return prog.app.exitRequested ? NextScreen::kExit : NextScreen::kMenu;
}

}  // namespace tl
