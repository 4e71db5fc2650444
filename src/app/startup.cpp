#include "app/startup.h"

#include <algorithm>

#include "app/menu.h"
#include "app/program.h"
#include "resident/resident.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

// StartUp copies up to kIdentLength path characters over the banner in identText; a shorter banner
// would let that copy run past the string's end.
static_assert(std::string_view(kBanner).size() == kIdentLength);

bool MenuChoiceIsViewer(const Program& prog) {
  return prog.app.menuInUse == 0 || prog.document.trailer.skipMenu != 0;
}

// A program file that holds no document (or one that is gone): two beeps
// and, outside a pop-up, the open error until a key is pressed.
void ShowOpenError(Program& prog) {
  prog.screen.Beep();
  prog.screen.Beep();
  if (prog.resident.poppedUp) return;
  prog.platform.WriteConsole("Unable to open document.  File may have been modified.\n");
  prog.platform.WriteConsole("Press Return ");
  prog.screen.WaitKey();
  prog.platform.WriteConsole("\n");
}

// Puts back what an activation took: the document file, the
// critical-error hook, the screen and the cursor.
void LeaveActivation(Program& prog) {
  CloseDocument(prog.document);
  prog.platform.UnhookCriticalError();
  prog.screen.Restore();
}

// The pop-up entry the engine calls at each hot key: one activation, from
// Activate through the dispatch loop to the exit path, which pops down.
// Installing is offered only outside a pop-up, so whatever ends the
// dispatch loop leaves through the exit path.
void Activation(void* context) {
  Program& prog = *static_cast<Program*>(context);
  Dispatch(prog, Activate(prog));
  ExitProgram(prog);
}

// Where the engine ends a pop-up that cannot go on.
void Abandon(void* context) { LeaveActivation(*static_cast<Program*>(context)); }

// Arms the hot key, puts the screen back and goes resident; returns the
// exit code.
int InstallResident(Program& prog) {
  const std::string identity = IdentityOf(prog);
  const ArmResult armed = ArmHotKey(prog.platform, prog.app.chosenHotKey, identity);
  LeaveActivation(prog);
  PopUpEntry entry{Activation, &prog, Abandon};
  return GoResident(prog.platform, prog.resident, armed, prog.app.chosenHotKey, identity, entry);
}

// The viewer, until it is left; the print prompt when it asks for one.
NextScreen RunViewer(Program& prog) {
  View view = ViewOf(prog);
  switch (EnterViewer(view)) {
    case ViewerEnd::kLeave:
      return prog.app.menuInUse ? MenuOrExit(prog) : NextScreen::kExit;
    case ViewerEnd::kLeavePopUp:
      return NextScreen::kExit;
    case ViewerEnd::kPrint:
      break;
  }
  Printing printing = PrintingOf(prog);
  PrintPrompt(printing, prog.viewer.shownPage, ViewerUnderBox(view));
  // The job has used the page window; the viewer comes back at the same
  // place and draws it all again.
  InvalidateWindow(prog.window);
  prog.viewer.lastDrawnTop = kNoLine;
  return NextScreen::kViewer;
}

}  // namespace

bool ReadCommandLine(Program& prog) {
  AppState& a = prog.app;
  std::string tail = prog.platform.CommandTail();
  size_t start = 0;
  while (start < tail.size() && (tail[start] == ' ' || tail[start] == '\t')) ++start;
  a.commandLine = tail.substr(start);
  UpperCaseInPlace(a.commandLine);

  size_t p = a.commandLine.find("TSR:");
  if (p == std::string::npos) return true;
  a.hotKeyText = a.commandLine.substr(p + 4);
  size_t blank = a.hotKeyText.find(' ');
  if (blank != std::string::npos) a.hotKeyText.resize(blank);
  auto n = static_cast<int16_t>(ReadNumber(a.hotKeyText));
  a.chosenHotKey = (n >= 1 && n <= 4) ? a.builtinHotKeys[static_cast<size_t>(n - 1)]
                                      : static_cast<HotKey>(n);
  // A hot key by its name, as the installed message writes it.
  if (n == 0) a.chosenHotKey = ParseHotKeyName(a.hotKeyText);
  if (FormatHotKey(a.chosenHotKey).empty()) {
    prog.platform.WriteConsole("TSR not installed.  Invalid hot key -> ");
    prog.platform.WriteConsole(a.hotKeyText);
    prog.platform.WriteConsole("\n");
    return false;
  }
  return true;
}

std::optional<int> StartUp(Program& prog) {
  AppState& a = prog.app;
  a.identText = kBanner;
  a.builtinHotKeys = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E};
  a.displayType = prog.screen.DisplayType();
  prog.viewer.hOffset = 1;
  prog.viewer.hOffsetMax = kHOffsetMax;
  prog.document.programPath = prog.platform.ProgramPath();
  prog.platform.WriteConsole(a.identText);
  prog.platform.WriteConsole("\n");

  if (!OpenDocument(prog.document)) {
    ShowOpenError(prog);
    return 0;
  }
  // The page slots are as large as the largest page: known from the table.
  const uint32_t largestPage = LargestStoredPageInFile(prog.document);
  CloseDocument(prog.document);

  // The program path is laid over the start of the banner, which keeps
  // its length.
  std::string_view path = prog.document.programPath;
  path = path.substr(0, std::min<size_t>(path.size(), kIdentLength));
  std::copy(path.begin(), path.end(), a.identText.begin());

  if (!ReadCommandLine(prog)) return 0;
  if (a.chosenHotKey != 0 && prog.platform.RefusesResidentInstall()) {
    prog.platform.WriteConsole("TSR not installed.  This build of the viewer has no pop-up mode yet.\n");
    return 0;
  }
  if (a.chosenHotKey == 0 && a.commandLine.find("/R") != std::string::npos) {
    RemoveResidentCopy(prog.platform, IdentityOf(prog));
    return 0;
  }
  // Everything the document needs outside the data segment is checked
  // before any of it is taken: a document that cannot fit is refused.
  const uint32_t needed = DocumentMemoryNeeded(prog.document, largestPage);
  const uint32_t free = prog.platform.BlockMemoryFree();
  if (needed > free) {
    prog.platform.WriteConsole("Not enough memory for this document: it needs " +
                               DecimalText(static_cast<int32_t>((needed + 1023) / 1024)) + " KB, " +
                               DecimalText(static_cast<int32_t>(free / 1024)) + " KB are free.\n");
    return 0;
  }
  AllocatePageTable(prog.document);
  return std::nullopt;
}

NextScreen Activate(Program& prog) {
  AppState& a = prog.app;
  DocTrailer& t = prog.document.trailer;
  prog.screen.Save();
  prog.platform.HookCriticalError();

  if (!OpenDocument(prog.document)) {
    ShowOpenError(prog);
    return NextScreen::kExit;
  }
  if (prog.resident.poppedUp) {
    if (const int16_t page = TakePageRequest(prog.platform)) {
      prog.viewer.topLine = FirstLineOfPage(prog.document, page);
    }
  } else {
    ReadPageTable(prog.document);
  }

  prog.viewer.lastTop = LastTop(prog.document, prog.screen);
  if (prog.print.leftMargin == 0) prog.print.leftMargin = t.defaultMargin;
  a.exitRequested = 0;
  prog.viewer.lastDrawnTop = kNoLine;

  a.menuInUse = -1;
  if (t.printEnabled == 0 && t.residentEnabled == 0) a.menuInUse = 0;
  if (a.commandLine.find("/NOMENU") != std::string::npos) a.menuInUse = 0;

  if (prog.resident.poppedUp) {
    return (a.menuInUse == 0 || prog.viewer.viewerActive) ? NextScreen::kViewer : NextScreen::kMenu;
  }
  if (!a.firstStartDone) {
    a.firstStartDone = true;
    AllocateLineWindow(prog.window);
    prog.viewer.topLine = 1;
    prog.window.windowFirstLine = kNoLine;
    prog.viewer.textAttr = static_cast<TextAttr>(a.displayType >= 3 ? t.colourAttr : t.monoAttr);
  }
  if (a.chosenHotKey != 0) return NextScreen::kInstall;
  return MenuChoiceIsViewer(prog) ? NextScreen::kViewer : NextScreen::kMenu;
}

NextScreen Dispatch(Program& prog, NextScreen next) {
  while (next != NextScreen::kExit && next != NextScreen::kInstall) {
    switch (next) {
      case NextScreen::kViewer:
        next = RunViewer(prog);
        break;
      case NextScreen::kMenu:
        next = RunMainMenu(prog);
        break;
      case NextScreen::kHotKeyMenu:
        if (prog.platform.Resident() != nullptr) {
          std::optional<HotKey> chosen = RunHotKeyMenu(prog.screen, prog.platform.Resident(), prog.app.builtinHotKeys,
                                                       MenuBackdrop(prog));
          if (chosen) {
            prog.app.chosenHotKey = *chosen;
            next = NextScreen::kInstall;
          } else {
            next = MenuOrExit(prog);
          }
        } else {
          // Without a resident engine the choice is switched off.
          ShowFeatureDisabled(prog.screen, MainMenuUnder(prog));
          next = MenuOrExit(prog);
        }
        break;
      case NextScreen::kInstall:
      case NextScreen::kExit:
        break;
    }
  }
  return next;
}

int ExitProgram(Program& prog) {
  LeaveActivation(prog);
  if (prog.resident.poppedUp) {
    if (ResidentEngine* engine = prog.platform.Resident()) engine->PopDown();
  }
  return 0;
}

int RunProgram(Platform& platform) {
  Program prog(platform);
  // Ending here skips ExitProgram, since Activate has not yet saved or hooked anything.
  if (std::optional<int> code = StartUp(prog)) return *code;
  // The dispatch loop ends in the exit path or, when a hot key was chosen,
  // in going resident, which returns only when the resident copy ends.
  if (Dispatch(prog, Activate(prog)) == NextScreen::kInstall) return InstallResident(prog);
  return ExitProgram(prog);
}

}  // namespace tl
