// What the runtime tells about its heap.
#pragma once

#include <cstdint>

namespace tl::dos {

// Bytes of heap in use at most so far, and now, block headers included.
uint32_t HeapHighWater();
uint32_t HeapInUse();
// The largest block the heap could give now.
uint32_t HeapLargestFree();

}  // namespace tl::dos
