#include "app/startup.h"

#include <algorithm>

#include "app/menu.h"
#include "app/program.h"
#include "resident/resident.h"
#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

static_assert(std::string_view(kBanner).size() == kIdentLength);

bool MenuChoiceIsViewer(const Program& prog) {
  return prog.app.menuInUse == 0 || prog.document.trailer.skipMenu != 0;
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
  prog.document.programPath = FindProgramPath(prog);
  prog.platform.WriteConsole(a.identText);
  prog.platform.WriteConsole("\n");

  OpenDocument(prog);
  if (prog.document.openFailed) return 0;
  CloseDocument(prog);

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
    RemoveResidentCopy(prog);
    return 0;
  }
  // Everything the document needs outside the data segment is checked
  // before any of it is taken: a document that cannot fit is refused.
  const uint32_t needed = DocumentMemoryNeeded(prog);
  const uint32_t free = prog.platform.BlockMemoryFree();
  if (needed > free) {
    prog.platform.WriteConsole("Not enough memory for this document: it needs " +
                               DecimalText(static_cast<int32_t>((needed + 1023) / 1024)) + " KB, " +
                               DecimalText(static_cast<int32_t>(free / 1024)) + " KB are free.\n");
    return 0;
  }
  AllocatePageTable(prog);
  return std::nullopt;
}

NextScreen Activate(Program& prog) {
  AppState& a = prog.app;
  DocTrailer& t = prog.document.trailer;
  prog.screen.Save();
  prog.platform.HookCriticalError();

  OpenDocument(prog);
  if (prog.document.openFailed) return NextScreen::kExit;
  if (prog.resident.poppedUp) {
    TakePageRequest(prog);
  } else {
    ReadPageTable(prog);
  }

  prog.viewer.lastTop = LastTop(prog);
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
    AllocateLineWindow(prog);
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
        next = EnterViewer(prog);
        break;
      case NextScreen::kMenu:
        next = RunMainMenu(prog);
        break;
      case NextScreen::kHotKeyMenu:
        if (prog.platform.Resident() != nullptr) {
          next = RunHotKeyMenu(prog);
        } else {
          // Without a resident engine the choice is switched off.
          ShowFeatureDisabled(prog.screen);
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
  CloseDocument(prog);
  prog.platform.UnhookCriticalError();
  prog.screen.Restore();
  if (prog.resident.poppedUp) {
    if (ResidentEngine* engine = prog.platform.Resident()) engine->PopDown();
  }
  return 0;
}

int RunProgram(Platform& platform) {
  Program prog(platform);
  if (std::optional<int> code = StartUp(prog)) return *code;
  // The dispatch loop ends in the exit path or, when a hot key was chosen,
  // in going resident, which returns only when the resident copy ends.
  if (Dispatch(prog, Activate(prog)) == NextScreen::kInstall) return InstallResident(prog);
  return ExitProgram(prog);
}

}  // namespace tl
