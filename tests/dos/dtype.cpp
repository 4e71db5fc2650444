// DTYPE.EXE: prints what the DOS platform's display probe finds, for the
// tests under DOSBox's machine types.
#include <string>

#include "platform/dos/dos_platform.h"

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  int16_t type = platform.DisplayType();
  std::string line = "display type " + std::to_string(type) + ", snow avoidance " +
                     (platform.SnowAvoidance() ? "on" : "off") + ", segment " +
                     (platform.MonochromeSegment() ? "B000" : "B800") + "\n";
  platform.WriteConsole(line);
  return 0;
}
