// The extent of an ELF image read from arbitrary bytes: never a read
// outside the file, and an end that lies inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/files/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<uint64_t> end = tl::ElfImageEnd(size, [&](uint64_t offset, std::span<uint8_t> out) {
    if (offset > size || out.size() > size - offset) return false;
    std::memcpy(out.data(), data + offset, out.size());
    return true;
  });
  if (end && (*end < 64 || *end > size)) std::abort();
  return 0;
}
