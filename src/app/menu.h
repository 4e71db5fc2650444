// The main menu.
#pragma once

#include "app/screens.h"
#include "ui/field.h"

namespace tl {

struct Program;

NextScreen RunMainMenu(Program& prog);
NextScreen WaitMenuChoice(Program& prog);
NextScreen MenuOrExit(Program& prog);
// The pattern behind the menus, for a box over it to be drawn on again
// after a change of size.
void DrawMenuBackdrop(void* prog);
inline Repaint MenuBackdrop(Program& prog) { return Repaint{DrawMenuBackdrop, &prog}; }
// The backdrop and the main menu over it, for a box or a message over the
// menu to be drawn on again after a change of size.
void DrawMainMenu(void* prog);
inline Repaint MainMenuUnder(Program& prog) { return Repaint{DrawMainMenu, &prog}; }

}  // namespace tl
