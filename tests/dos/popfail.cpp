// POPFAIL.EXE: the viewer with every heap allocation failing while Scroll
// Lock is on, for the test of a failure inside a pop-up: the pop-up shows
// it and ends, and the program in the foreground goes on.
#include "app/program.h"
#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/runtime.h"

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  // Bit 4 of the BIOS keyboard flags at 0040:0017: Scroll Lock on.
  tl::dos::SetAllocationCheck([](uint32_t) { return (tl::dos::PeekByte(0x0040, 0x17) & 0x10) == 0; });
  return tl::RunProgram(platform);
}
