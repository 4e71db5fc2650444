#include "app/menu.h"

#include <algorithm>

#include "app/program.h"
#include "resident/resident.h"
#include "screen/text.h"

namespace tl {

NextScreen RunMainMenu(Program& prog) {
  prog.viewer.lastDrawnTop = kNoLine;
  DrawBackdrop(prog);
  OpenMenuWindow(prog, 20);
  FrameMenuWindow(prog, 8);
  DrawFrame(prog, 18, 16, 20, 64, 1, kBarAttr);
  // The outer frame goes last, so its sides run straight through the rules.
  FrameMenuWindow(prog, 20);

  const auto& field = prog.document.trailer.title;
  std::string_view title =
      TrimTrailing(std::string_view(reinterpret_cast<const char*>(field.data()), field.size()));
  if (!title.empty()) {
    PrintAt(prog, title, 7, static_cast<int16_t>(40 - static_cast<int16_t>(title.size()) / 2), kBarAttr);
  }
  PrintAt(prog, "1) - View Document", 10, 28, kBarAttr);
  PrintAt(prog, "2) - Print Document", 12, 28, kBarAttr);
  PrintAt(prog, prog.resident.poppedUp ? "3) - Remove Popup (TSR)" : "3) - Install as Popup (TSR)", 14, 28,
          kBarAttr);
  PrintAt(prog, "4) - Exit Program", 16, 28, kBarAttr);
  PrintAt(prog, "Enter Selection:", 19, 29, kBarAttr);
  return WaitMenuChoice(prog);
}

NextScreen WaitMenuChoice(Program& prog) {
  for (;;) {
    ShowCursor(prog);
    prog.viewer.viewerActive = 0;
    MoveCursor(prog, 19, 46);
    switch (WaitKeyOrResize(prog)) {
      case key::kResized:
        return NextScreen::kMenu;
      case '1':
      case key::kF1:
        return NextScreen::kViewer;
      case '2':
      case key::kF2:
        if (prog.document.trailer.printEnabled) {
          PrintDialog(prog);
        } else {
          ShowFeatureDisabled(prog);
        }
        return MenuOrExit(prog);
      case '3':
      case key::kF3:
        if (prog.document.trailer.residentEnabled == 0) {
          ShowFeatureDisabled(prog);
          return MenuOrExit(prog);
        }
        return prog.resident.poppedUp ? RemoveFromPopUp(prog) : NextScreen::kHotKeyMenu;
      case '4':
      case key::kF4:
      case key::kEsc:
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
