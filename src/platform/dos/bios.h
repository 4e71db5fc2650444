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

// A DOS call that answers in ES:BX (vectors, InDOS, the list of lists,
// the disk transfer address).
inline void Int21EsBx(uint16_t ax, uint16_t& es, uint16_t& bx) {
  uint16_t seg = 0;
  bx = 0;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
               : "+a"(ax), "=r"(seg), "+b"(bx)
               :
               : "memory", "cc");
  es = seg;
}

// A DOS call that takes a far address in DS:DX (set a vector, set the
// disk transfer address).
inline void Int21DsDx(uint16_t ax, uint16_t segment, uint16_t offset) {
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               : "+a"(ax)
               : "r"(segment), "d"(offset)
               : "memory", "cc");
}

inline void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
  Int21DsDx(static_cast<uint16_t>(0x2500 | number), segment, offset);
}

inline void GetVector(uint8_t number, uint16_t& segment, uint16_t& offset) {
  Int21EsBx(static_cast<uint16_t>(0x3500 | number), segment, offset);
}

// Gives a memory block back to DOS; false when DOS refuses.
inline bool FreeBlock(uint16_t segment) {
  uint16_t ax = 0x4900;
  bool carry;
  asm volatile("pushw %%es\n\tmovw %w2, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax), "=@ccc"(carry)
               : "r"(segment)
               : "memory");
  return !carry;
}

inline uint16_t CodeSegment() {
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}

inline uint16_t DataSegment() {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  return ds;
}

inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)"
               :
               : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
               : "memory");
}

inline void OutPort(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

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
