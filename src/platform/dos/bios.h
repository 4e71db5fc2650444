// Real-mode services for the DOS platform: DOS and BIOS interrupts, far
// memory and I/O ports. The program is 32-bit code running in real mode
// with CS for code and DS = ES = SS for data; far memory is reached
// through FS, which the compiler never uses.
#pragma once

#include <cstdint>

namespace tl::dos {

// Registers in and out of an interrupt call; carry is the DOS error flag.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
  bool zero = false;
};

inline void Int21(Regs& r) {
  bool carry;
  asm volatile("int $0x21"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
               :
               : "memory");
  r.carry = carry;
}

// The BIOS video service; some BIOSes lose BP in it.
inline void Int10(Regs& r) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "memory", "cc");
}

// The BIOS keyboard service: zero is ZF (no key waiting for AH=01h/11h).
inline void Int16(Regs& r) {
  bool zero;
  asm volatile("int $0x16"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccz"(zero)
               :
               : "memory");
  asm volatile("sti" ::: "memory");
  r.zero = zero;
}

// The DOS idle call: a program waiting for a key lets resident programs run.
inline void Int28() { asm volatile("int $0x28" ::: "memory", "cc"); }

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t v;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t v;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}

inline uint32_t PeekLong(uint16_t segment, uint16_t offset) {
  uint32_t v;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0"
               : "=r"(v)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return v;
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
               : "memory");
}

// Copies bytes from near memory to segment:offset.
inline void CopyToFar(uint16_t segment, uint16_t offset, const void* from, uint32_t count) {
  uint32_t src = reinterpret_cast<uint32_t>(from);
  uint32_t dst = offset;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
               : "+S"(src), "+D"(dst), "+c"(count)
               : "r"(segment)
               : "memory");
}

// Copies bytes from segment:offset to near memory.
inline void CopyFromFar(void* to, uint16_t segment, uint16_t offset, uint32_t count) {
  uint32_t src = offset;
  uint32_t dst = reinterpret_cast<uint32_t>(to);
  asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
               : "+S"(src), "+D"(dst), "+c"(count)
               : "r"(segment)
               : "memory");
}

inline uint8_t InPort(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

[[noreturn]] inline void Exit(uint8_t code) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
  __builtin_unreachable();
}

// Writes bytes to a DOS handle; the count written, or -1.
inline int32_t WriteHandle(uint16_t handle, const void* bytes, uint16_t count) {
  Regs r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = count;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(bytes));
  Int21(r);
  return r.carry ? -1 : r.ax;
}

}  // namespace tl::dos
