// What the runtime tells about its heap.
#pragma once

#include <cstdint>

namespace tl::dos {

// Bytes of heap in use at most so far, and now, block headers included.
uint32_t HeapHighWater();
uint32_t HeapInUse();

}  // namespace tl::dos
