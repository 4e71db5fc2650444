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
#include "viewer/layout.h"
#include "viewer/search.h"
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
  explicit Program(Platform& p) : platform(p), screen(p) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  AppState app;
  DocumentState document;
  WindowState window;
  Screen screen;
  ViewerState viewer;
  SearchState search;
  PrintState print;
  ResidentState resident;
};

// The whole run of the process: start-up, one activation, the exit path.
// Returns the exit code.
int RunProgram(Platform& platform);

}  // namespace tl
