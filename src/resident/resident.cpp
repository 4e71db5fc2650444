#include "resident/resident.h"

#include <string>
#include <string_view>

#include "app/menu.h"
#include "app/program.h"
#include "app/startup.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

constexpr std::string_view kRemoveFailed = "Unable to remove TSR.  Reboot Now";

// The pop-up entry the engine calls at each hot key: one activation, from
// Activate through the dispatch loop to the exit path, which pops down.
// Installing is offered only outside a pop-up, so whatever ends the
// dispatch loop leaves through the exit path.
void Activation(void* context) {
  Program& prog = *static_cast<Program*>(context);
  Dispatch(prog, Activate(prog));
  ExitProgram(prog);
}

// Why the copy does not go resident, in one line.
std::string_view RefusalText(ArmResult result) {
  switch (result) {
    case ArmResult::kAlreadyResident:
      return "TSR not installed.  This document is already resident here.";
    case ArmResult::kAlreadyArmed:
      return "TSR not installed.  A hot key is armed already.";
    case ArmResult::kUnavailable:
    case ArmResult::kArmed:
      break;
  }
  return "TSR not installed.  Pop-up mode is not available here.";
}

}  // namespace

std::string ResidentIdentity(const Program& prog) {
  // The identification text holds only the first 76 characters of the
  // path; the rest of a longer path tells such documents apart.
  std::string identity = prog.app.identText;
  const std::string& path = prog.document.programPath;
  if (path.size() > identity.size()) identity += path.substr(identity.size());
  return identity;
}

int InstallResident(Program& prog) {
  Platform& p = prog.platform;
  ResidentEngine* engine = p.Resident();
  const std::string identity = ResidentIdentity(prog);
  ArmResult armed = engine ? engine->ArmPopUp(prog.app.chosenHotKey, identity) : ArmResult::kUnavailable;
  CloseDocument(prog);
  p.UnhookCriticalError();
  prog.screen.Restore();
  if (armed != ArmResult::kArmed) {
    p.WriteConsole(RefusalText(armed));
    p.WriteConsole("\n");
    return 0;
  }
  prog.resident.poppedUp = -1;
  p.WriteConsole("TSR Installed.  Press <");
  p.WriteConsole(FormatHotKey(prog.app.chosenHotKey));
  p.WriteConsole("> to view document.\n");
  PopUpEntry entry{Activation, &prog};
  return engine->GoResident(identity, entry);
}

NextScreen RunHotKeyMenu(Program& prog) {
  Screen& screen = prog.screen;
  screen.Measure();
  OpenMenuWindow(screen, 20);
  FrameMenuWindow(screen, 8);
  FrameMenuWindow(screen, 18);
  FrameMenuWindow(screen, 20);
  screen.PrintAt("TSR Hot Keys", screen.BoxRow(7), screen.BoxColumn(33), kBarAttr);
  constexpr std::string_view kNumbers[4] = {"1) - ", "2) - ", "3) - ", "4) - "};
  for (size_t i = 0; i < 4; ++i) {
    const int16_t row = screen.BoxRow(static_cast<int>(10 + 2 * i));
    screen.PrintAt(kNumbers[i], row, screen.BoxColumn(28), kBarAttr);
    screen.PrintAt(FormatHotKey(prog.app.builtinHotKeys[i]), row, screen.BoxColumn(33), kBarAttr);
  }
  screen.PrintAt("Enter Selection:", screen.BoxRow(19), screen.BoxColumn(29), kBarAttr);
  screen.ShowCursor();
  screen.MoveCursor(screen.BoxRow(19), screen.BoxColumn(46));
  for (;;) {
    KeyCode k = screen.WaitKeyOrResize();
    // A new size draws the menu again, on it, over a new backdrop.
    if (k == key::kResize) {
      screen.Measure();
      const auto& shortTitle = prog.document.trailer.shortTitle;
      DrawBackdrop(screen, std::string_view(reinterpret_cast<const char*>(shortTitle.data()), shortTitle.size()),
                   static_cast<TextAttr>(prog.document.trailer.backdropAttr));
      return NextScreen::kHotKeyMenu;
    }
    int number = 0;
    if (k >= '1' && k <= '4') number = k - '0';
    if (k >= key::kF4 && k <= key::kF1) number = -k - 58;
    if (number != 0) {
      prog.app.chosenHotKey = prog.app.builtinHotKeys[static_cast<size_t>(number - 1)];
      return NextScreen::kInstall;
    }
    if (k == key::kEsc) return MenuOrExit(prog);
  }
}

NextScreen RemoveFromPopUp(Program& prog) {
  ResidentEngine* engine = prog.platform.Resident();
  int16_t r = engine ? engine->RemoveResident(0, ResidentIdentity(prog)) : 0;
  if (r != -1) {
    ShowMessageLine(prog.screen, kRemoveFailed);
    prog.screen.MoveCursor(prog.screen.BottomRow(), 40);
    prog.screen.WaitKey();
    return MenuOrExit(prog);
  }
  ShowMessageLine(prog.screen, "TSR Removed.  Press Return to Exit");
  prog.screen.MoveCursor(prog.screen.BottomRow(), 45);
  prog.screen.WaitKey();
  return NextScreen::kExit;
}

void TakePageRequest(Program& prog) {
  ResidentEngine* engine = prog.platform.Resident();
  if (engine == nullptr) return;
  for (int16_t k = 2; k >= 0; --k) {
    engine->SelectEnvironment(k);
    auto n = static_cast<int16_t>(ReadNumber(engine->GetEnvironmentValue("TOMEPG")));
    if (n != 0) {
      prog.viewer.topLine = (static_cast<int32_t>(n) - 1) * PageStride(prog) + 1;
      return;
    }
  }
}

void RemoveResidentCopy(Program& prog) {
  Platform& p = prog.platform;
  ResidentEngine* engine = p.Resident();
  const std::string identity = ResidentIdentity(prog);
  ResidentHandle copy = engine ? engine->FindResidentCopy(identity) : 0;
  if (copy == 0) {
    p.WriteConsole("Tomelark viewer not installed.\n");
    return;
  }
  if (engine->RemoveResident(copy, identity) == -1) {
    p.WriteConsole("TSR viewer removed from memory.\n");
  } else {
    p.WriteConsole(kRemoveFailed);
    p.WriteConsole("\n");
  }
}

}  // namespace tl
