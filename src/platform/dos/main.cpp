// The program on DOS. The start-up code calls tl_dos_main and ends the
// process with the code it returns.
#include "app/program.h"
#include "platform/dos/dos_platform.h"

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  return tl::RunProgram(platform);
}
