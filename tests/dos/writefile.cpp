// WRITEF.EXE: a write that DOS fails part of the way. A hook on interrupt
// 21h lets the first write call through and fails the second with a write
// fault; the platform's WriteFile of more than one call's worth must count
// the bytes of the first.
#include <cstdint>
#include <string>

#include "platform/dos/bios.h"
#include "platform/dos/dos_platform.h"

extern "C" {
void tl_test_hook21();
extern uint16_t tl_test_old21[2];
}

asm(".code16\n"
    ".text\n"
    ".globl tl_test_hook21\n"
    ".globl tl_test_old21\n"
    "tl_test_hook21:\n"
    "  cmpb $0x40, %ah\n"
    "  jne 1f\n"
    "  incw %cs:writes\n"
    "  cmpw $2, %cs:writes\n"
    "  jne 1f\n"
    "  movw $0x1D, %ax\n"  // write fault
    "  pushw %bp\n"
    "  movw %sp, %bp\n"
    "  orw $1, 6(%bp)\n"  // carry set in the caller's flags
    "  popw %bp\n"
    "  iret\n"
    "1: ljmp *%cs:tl_test_old21\n"
    "writes: .word 0\n"
    "tl_test_old21: .word 0, 0\n"
    ".code16gcc\n");

extern "C" int tl_dos_main() {
  static tl::DosPlatform platform;
  // 40,000 bytes of the data segment, whatever they hold.
  const auto* bytes = reinterpret_cast<const uint8_t*>(uintptr_t{0x100});
  const int16_t h = platform.CreateFile("W.TMP");
  uint16_t old[2];
  tl::dos::GetVector(0x21, old[1], old[0]);
  const uint16_t cs = tl::dos::CodeSegment();
  tl::dos::CopyToFar(cs, static_cast<uint16_t>(reinterpret_cast<uint32_t>(tl_test_old21)), old, sizeof(old));
  tl::dos::SetVector(0x21, cs, static_cast<uint16_t>(reinterpret_cast<uint32_t>(tl_test_hook21)));
  const int32_t wrote = platform.WriteFile(h, bytes, 40000);
  tl::dos::SetVector(0x21, old[1], old[0]);
  const int16_t error = platform.LastError();
  platform.CloseFile(h);
  platform.WriteConsole("wrote " + std::to_string(wrote) + " of 40000, error " + std::to_string(error) + "\n");
  return 0;
}
