// CRITERR.EXE: the critical-error handler as DOS would meet it. It raises
// interrupt 24h the way DOS does for a drive that is not ready and prints
// the handler's answer, the error it recorded, and whether unhooking put
// the previous handler back.
#include <cstdint>
#include <string>

#include "platform/dos/dos_platform.h"

extern "C" volatile uint16_t tl_critical_error;

namespace {

uint32_t Vector24() {
  uint16_t ax = 0x3524, bx = 0, es = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es" : "+a"(ax), "=r"(es), "=b"(bx) : : "memory", "cc");
  return (static_cast<uint32_t>(es) << 16) | bx;
}

}  // namespace

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  const uint32_t before = Vector24();
  platform.HookCriticalError();
  platform.HookCriticalError();  // a second hook changes nothing
  const bool hooked = Vector24() != before;
  // A read error on drive A: AH bit 7 clear (disk), AL the drive, DI the
  // error code (2: drive not ready).
  uint16_t ax = 0x0000, di = 0x0002;
  asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "memory", "cc");
  const uint16_t recorded = tl_critical_error;
  platform.UnhookCriticalError();
  platform.UnhookCriticalError();
  const bool restored = Vector24() == before;
  platform.WriteConsole("hooked " + std::string(hooked ? "yes" : "no") + ", answer " + std::to_string(ax & 0xFF) +
                        ", recorded " + std::to_string(recorded) + ", restored " + (restored ? "yes" : "no") + "\n");
  return 0;
}
