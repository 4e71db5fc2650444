// TLSTAT.EXE: the viewer, which then prints its heap and stack figures, for the
// memory tests of the DOS build.
#include <string>

#include "app/program.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/runtime.h"

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  int code = tl::RunProgram(platform);
  platform.WriteConsole("heap high-water " + std::to_string(tl::dos::HeapHighWater()) + " bytes, in use " +
                        std::to_string(tl::dos::HeapInUse()) + " bytes, stack high-water " +
                        std::to_string(tl::dos::StackHighWater()) + " bytes\n");
  return code;
}
