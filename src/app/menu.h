// The main menu.
#pragma once

#include "app/screens.h"

namespace tl {

struct Program;

NextScreen RunMainMenu(Program& prog);
NextScreen WaitMenuChoice(Program& prog);
NextScreen MenuOrExit(Program& prog);

}  // namespace tl
