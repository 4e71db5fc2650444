// The program object: the program-wide state of every subsystem, one plain
// struct each, gathered in one place and passed by reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/screens.h"
#include "document/document.h"
#include "document/window.h"
#include "platform/platform.h"
#include "print/print.h"
#include "resident/hotkey.h"
#include "resident/resident.h"
#include "screen/screen.h"
#include "search/search.h"
#include "viewer/layout.h"
#include "viewer/viewer.h"

namespace tl {

inline constexpr int kIdentLength = 76;

struct AppState {
  std::string identText;
  std::array<HotKey, 4> builtinHotKeys{};
  std::string commandLine;
  std::string hotKeyText;
  HotKey chosenHotKey = 0;
  int16_t displayType = 0;
  int16_t exitRequested = 0;
  int16_t menuInUse = 0;
  bool firstStartDone = false;
};

struct Program {
  explicit Program(Platform& p) : platform(p), document(p), window(document), screen(p) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  AppState app;
  Document document;
  PageWindow window;
  Screen screen;
  ViewerState viewer;
  SearchState search;
  PrintState print;
  ResidentState resident;
};

// The parts of the program that the viewer and printing work on.
inline View ViewOf(Program& prog) {
  return View{{prog.screen, prog.document, prog.window, prog.search}, prog.viewer,
              prog.app.menuInUse != 0 && prog.resident.poppedUp != 0};
}
inline Printing PrintingOf(Program& prog) {
  return Printing{prog.platform, prog.screen, prog.document, prog.window, prog.print};
}
// The identity of this program file's resident copy.
inline std::string IdentityOf(const Program& prog) {
  return ResidentIdentity(prog.app.identText, prog.document.programPath);
}

// The whole run of the process: start-up, one activation, the exit path.
// Returns the exit code.
int RunProgram(Platform& platform);

}  // namespace tl
