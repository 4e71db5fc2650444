// The screens that hand control on to each other. Each returns the next
// screen to the one dispatch loop instead of calling it.
#pragma once

#include <cstdint>

namespace tl {

enum class NextScreen : uint8_t {
  kViewer,      // EnterViewer
  kMenu,        // RunMainMenu
  kHotKeyMenu,  // the hot-key menu of the pop-up installation
  kInstall,     // go resident behind chosenHotKey
  kExit,        // ExitProgram
};

}  // namespace tl
