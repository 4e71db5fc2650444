// What the runtime tells about its heap.
#pragma once

#include <cstdint>

namespace tl::dos {

// Bytes of heap in use at most so far, and now, block headers included.
uint32_t HeapHighWater();
uint32_t HeapInUse();
// The deepest the stack has been, in bytes.
uint32_t StackHighWater();
// Makes the heap larger by `bytes` (rounded up to whole paragraphs): the
// data segment grows into the memory after it, which must be free, as it
// is before the first memory block is allocated. False, with nothing
// changed, when DOS has no room for it.
bool ExtendHeap(uint32_t bytes);

// What a failure the program cannot go on from does instead of ending
// the process (inside a pop-up the process is the interrupted program);
// null: one line on standard output and the end of the process.
using FailHandler = void (*)(const char* text);
void SetFailHandler(FailHandler handler);

// Asked before each allocation, when set: false makes it fail, as when
// the heap is full. For the tests of what a failure does.
using AllocationCheck = bool (*)(uint32_t bytes);
void SetAllocationCheck(AllocationCheck check);

// Paragraphs from the PSP to the top of the stack: what stays in memory
// when the program stays resident.
uint16_t ResidentParagraphs();

}  // namespace tl::dos
