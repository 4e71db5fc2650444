// The small runtime under the C++ code: the memory and string functions
// the compiler calls, a first-fit heap between the BSS and the stack for
// operator new and delete, the hooks of static objects, the library's
// error exits and 64-bit division.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/dos/bios.h"
#include "platform/dos/runtime.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
extern char __stack_bottom[];
extern char __stack_top[];
extern char __data_end[];  // the data segment's length as linked, an absolute symbol
}

extern "C" uint16_t tl_psp_segment;

namespace {

tl::dos::FailHandler failHandler = nullptr;
tl::dos::AllocationCheck allocationCheck = nullptr;

// One line on standard output and the end of the process.
[[noreturn]] void Fail(const char* text) {
  if (failHandler != nullptr) {
    failHandler(text);
    __builtin_unreachable();
  }
  uint16_t n = 0;
  while (text[n] != 0) ++n;
  tl::dos::WriteHandle(1, text, n);
  tl::dos::WriteHandle(1, "\r\n", 2);
  tl::dos::Exit(255);
}

// The heap is a run of blocks, each with a 4-byte header: its size in
// bytes, header included, a multiple of 4, and bit 0 set while in use.
// The last header is a zero that ends the run.
struct Heap {
  uint32_t* start = nullptr;
  uint32_t* end = nullptr;  // the end marker
  uint32_t inUse = 0;
  uint32_t highWater = 0;
};

Heap heap;

// The data segment's length now: as linked, and more once the heap grows.
uint32_t dataEnd = 0;

void InitHeap() {
  auto first = reinterpret_cast<uintptr_t>(__heap_start);
  auto last = reinterpret_cast<uintptr_t>(__heap_end);
  heap.start = reinterpret_cast<uint32_t*>(first);
  heap.end = reinterpret_cast<uint32_t*>(last - 4);
  *heap.start = static_cast<uint32_t>(last - 4 - first);
  *heap.end = 0;
}

uint32_t* Next(uint32_t* block) { return block + (*block & ~3u) / 4; }

void* Allocate(size_t size) {
  if (heap.start == nullptr) InitHeap();
  if (size > 0xFFF0 || (allocationCheck != nullptr && !allocationCheck(size))) return nullptr;
  uint32_t need = (static_cast<uint32_t>(size) + 4 + 3) & ~3u;
  if (need < 8) need = 8;
  for (uint32_t* b = heap.start; *b != 0; b = Next(b)) {
    if (*b & 1) continue;
    // Join the free blocks that follow this one.
    for (uint32_t* n = Next(b); *n != 0 && (*n & 1) == 0; n = Next(b)) *b += *n;
    if (*b < need) continue;
    if (*b - need >= 16) {
      uint32_t* rest = b + need / 4;
      *rest = *b - need;
      *b = need;
    }
    *b |= 1;
    heap.inUse += *b & ~3u;
    if (heap.inUse > heap.highWater) heap.highWater = heap.inUse;
    return b + 1;
  }
  return nullptr;
}

void Release(void* p) {
  if (p == nullptr) return;
  uint32_t* b = static_cast<uint32_t*>(p) - 1;
  heap.inUse -= *b & ~3u;
  *b &= ~1u;
}

void* New(size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) Fail("Not enough memory.");
  return p;
}

}  // namespace

namespace tl::dos {

uint32_t HeapHighWater() { return heap.highWater; }
uint32_t HeapInUse() { return heap.inUse; }

void SetFailHandler(FailHandler handler) { failHandler = handler; }
void SetAllocationCheck(AllocationCheck check) { allocationCheck = check; }

uint32_t StackHighWater() {
  // The start-up code filled the stack with 5Ah bytes.
  const auto* bottom = reinterpret_cast<const uint8_t*>(__stack_bottom);
  const auto* top = reinterpret_cast<const uint8_t*>(__stack_top);
  const uint8_t* p = bottom;
  while (p < top && *p == 0x5A) ++p;
  return static_cast<uint32_t>(top - p);
}

namespace {

uint32_t DataEnd() { return dataEnd != 0 ? dataEnd : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__data_end)); }

}  // namespace

bool ExtendHeap(uint32_t bytes) {
  if (heap.start == nullptr) InitHeap();
  bytes = (bytes + 15) & ~uint32_t{15};
  const uint32_t end = DataEnd();
  // The heap's end marker lies in the last 4 bytes of the segment.
  if (bytes == 0 || reinterpret_cast<uintptr_t>(heap.end) + 4 != end || end + bytes > 0xFFF0) return false;
  uint16_t ax = 0x4A00;
  auto bx = static_cast<uint16_t>(DataSegment() + (end + bytes) / 16 - tl_psp_segment);
  bool carry;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\tint $0x21\n\tpopw %%es"
               : "+a"(ax), "+b"(bx), "=@ccc"(carry)
               : "r"(tl_psp_segment)
               : "memory");
  if (carry) return false;
  // The end marker becomes a free block as large as the growth.
  *heap.end = bytes;
  heap.end += bytes / 4;
  *heap.end = 0;
  dataEnd = end + bytes;
  return true;
}

uint16_t ResidentParagraphs() { return static_cast<uint16_t>(DataSegment() + DataEnd() / 16 - tl_psp_segment); }

}  // namespace tl::dos

void* operator new(size_t size) { return New(size); }
void* operator new[](size_t size) { return New(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

extern "C" {

void* __dso_handle = nullptr;

// Static objects live as long as the process; nothing runs at its end.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { Fail("Internal error: pure virtual call."); }

void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + n) return memcpy(to, from, n);
  while (n-- > 0) d[n] = s[n];
  return to;
}

void* memset(void* to, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* p, int value, size_t n) {
  const auto* s = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(s + i);
  }
  return nullptr;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// 64-bit division by shifts and subtractions.
static uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
  uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << i;
    }
  }
  if (remainder != nullptr) *remainder = r;
  return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideUnsigned(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  DivideUnsigned(n, d, &r);
  return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
  bool negative = (n < 0) != (d < 0);
  uint64_t q = DivideUnsigned(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                              d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), nullptr);
  return negative ? static_cast<int64_t>(0 - q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
  uint64_t r;
  DivideUnsigned(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                 d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d), &r);
  return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

}  // extern "C"

// The library's error exits: the core never relies on them, so reaching
// one is a fault, reported on one line.
namespace std {
[[noreturn]] void __throw_length_error(const char*) { Fail("Internal error: length."); }
[[noreturn]] void __throw_logic_error(const char*) { Fail("Internal error: logic."); }
[[noreturn]] void __throw_out_of_range(const char*) { Fail("Internal error: range."); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { Fail("Internal error: range."); }
[[noreturn]] void __throw_invalid_argument(const char*) { Fail("Internal error: argument."); }
[[noreturn]] void __throw_bad_alloc() { Fail("Not enough memory."); }
[[noreturn]] void __throw_bad_array_new_length() { Fail("Not enough memory."); }
}  // namespace std
