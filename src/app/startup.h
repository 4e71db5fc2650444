// Start-up, activation and the one exit path.
#pragma once

#include <cstdint>
#include <optional>

#include "app/screens.h"

namespace tl {

struct Program;

inline constexpr const char* kBanner =
    "Tomelark Viewer v1.8, a self-contained document viewer for the text screens.";

// Runs once per process. Returns an exit code when the process ends here
// (open error, invalid hot key, removal), nothing when it goes on into
// Activate.
std::optional<int> StartUp(Program& prog);
// The entry shared by the first start and every pop-up; returns the first
// screen of the activation.
NextScreen Activate(Program& prog);
// Runs screens until one leads to the exit path or to going resident;
// returns that last screen.
NextScreen Dispatch(Program& prog, NextScreen next);
// The only way out of an activation; returns the exit code.
int ExitProgram(Program& prog);
// Reads the command line: "TSR:" with its hot key, and the capitalised tail.
// Returns false, after printing the message, when the hot key is invalid.
bool ReadCommandLine(Program& prog);

}  // namespace tl
