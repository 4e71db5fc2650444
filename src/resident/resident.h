// Resident mode: the program stays behind a hot key and pops up over the
// program in the foreground.
#pragma once

#include <cstdint>
#include <string>

#include "app/screens.h"

namespace tl {

struct Program;

struct ResidentState {
  // -1 in the resident copy, so in every pop-up; 0 in a normal run.
  int16_t poppedUp = 0;
};

// What tells a resident copy of this program file from every other: the
// identification text and the whole program path.
std::string ResidentIdentity(const Program& prog);
// Arms the hot key, puts the screen back, prints the installed message and
// stays resident until the copy ends; returns the exit code. When the copy
// cannot go resident it says so in one line and returns 0.
int InstallResident(Program& prog);
// The menu of the built-in hot keys: leads to the installation, or back to
// the main menu on Esc.
NextScreen RunHotKeyMenu(Program& prog);
// The main menu's choice 3 inside a pop-up: removes this copy.
NextScreen RemoveFromPopUp(Program& prog);
// At each pop-up: the page that TOMEPG asks for, from the interrupted
// program's environment, then its parent's, then this program's own.
void TakePageRequest(Program& prog);
// "/R" from a new run: removes the resident copy of this program file and
// prints what happened.
void RemoveResidentCopy(Program& prog);

}  // namespace tl
