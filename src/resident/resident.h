// Resident mode: the program stays behind a hot key and pops up over the
// program in the foreground.
#pragma once

#include <cstdint>

namespace tl {

struct ResidentState {
  int16_t poppedUp = 0;
};

}  // namespace tl
