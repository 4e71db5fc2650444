// TLSTAT.EXE: the viewer, which then prints its heap figures, for the
// memory tests of the DOS build.
#include <string>

#include "app/program.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/runtime.h"

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  int code = tl::RunProgram(platform);
  platform.WriteConsole("heap high-water " + std::to_string(tl::dos::HeapHighWater()) + " bytes, in use " +
                        std::to_string(tl::dos::HeapInUse()) + " bytes\n");
  return code;
}
