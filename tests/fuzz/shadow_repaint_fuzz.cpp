// Whatever the shell's side writes, the shadow screen's repaint, played back
// into a terminal model that showed something else in other modes, gives
// the same cells, cursor, pen, region, character sets and modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/resident/shadow_screen.h"
#include "../unit/repaint_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  tltest::HashWidths widths;
  tl::ShadowScreen shadow(1 + data[0] % 8, 1 + data[1] % 16, &widths);
  shadow.Write(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const std::string repaint = shadow.Repaint();
  tl::ShadowScreen terminal(shadow.Rows(), shadow.Columns(), &widths);
  terminal.Write("\x1b[41;1;4;8mXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
                 "\x1b[2;3r\x1b[?6h\x1b[4h\x1b(0\x1b)0\x0e\x1b[?7l\x1b[3g\x1b[?25l\x1b" "7\x1b[?1h\x1b[3 q");
  terminal.Write(repaint);
  if (!tltest::Difference(shadow.Model(), terminal.Model()).empty()) abort();
  return 0;
}
