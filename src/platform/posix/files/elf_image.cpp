/*
 * Works out where the contents of a 64-bit little-endian ELF file end, and from that whether a
 * file holds nothing beyond them. The end starts at the file header and grows to the furthest byte
 * reached by the header tables, segments and sections. Each range must lie inside the file; a bad
 * range, a failed read or another format gives no result. The check on a descriptor supplies the
 * reading function and compares that end with the file's size.
 */
#include "platform/posix/files/elf_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tl {
namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kProgramHeaderSize = 56;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32_t kNoBits = 8;  // a section that takes no room in the file
// More headers than any real program has: the file is not one.
constexpr uint64_t kMaxHeaders = 1u << 16;

// Goes from the highest byte down, so the bytes 34 12 give 0x1234. The caller keeps at + width
// within `bytes`.
uint64_t Little(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

// end := the larger of end and offset + size, when that lies in the file.
bool Extend(uint64_t& end, uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Subtracting instead of adding keeps huge values from wrapping: with fileSize 100, offset 90
  // and size 20, 20 > 10 fails.
  if (offset > fileSize || size > fileSize - offset) return false;
  if (offset + size > end) end = offset + size;
  return true;
}

}  // namespace

std::optional<uint64_t> ElfImageEnd(uint64_t fileSize, const ReadAt& read) {
  std::array<uint8_t, kHeaderSize> header{};
  if (fileSize < kHeaderSize || !read(0, header)) return std::nullopt;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return std::nullopt;
  if (header[4] != 2 || header[5] != 1) return std::nullopt;  // 64-bit, little-endian
  const uint64_t phoff = Little(header, 0x20, 8);
  const uint64_t shoff = Little(header, 0x28, 8);
  const uint64_t phentsize = Little(header, 0x36, 2);
  const uint64_t phnum = Little(header, 0x38, 2);
  const uint64_t shentsize = Little(header, 0x3A, 2);
  uint64_t shnum = Little(header, 0x3C, 2);

  uint64_t end = kHeaderSize;
  if (phnum != 0) {
    if (phentsize < kProgramHeaderSize || !Extend(end, phoff, phnum * phentsize, fileSize)) return std::nullopt;
    std::array<uint8_t, kProgramHeaderSize> ph{};
    for (uint64_t i = 0; i < phnum; ++i) {
      if (!read(phoff + i * phentsize, ph)) return std::nullopt;
      // Offset and size in the file; the size in memory may be larger and does not count.
      if (!Extend(end, Little(ph, 0x08, 8), Little(ph, 0x20, 8), fileSize)) return std::nullopt;
    }
  }
  if (shoff != 0) {
    if (shentsize < kSectionHeaderSize) return std::nullopt;
    std::array<uint8_t, kSectionHeaderSize> sh{};
    if (shnum == 0) {
      // More sections than the header's field holds: the count is the
      // size field of section 0.
      if (!Extend(end, shoff, kSectionHeaderSize, fileSize) || !read(shoff, sh)) return std::nullopt;
      shnum = Little(sh, 0x20, 8);
      // The limit also keeps shnum * shentsize below from overflowing.
      if (shnum > kMaxHeaders) return std::nullopt;
    }
    if (!Extend(end, shoff, shnum * shentsize, fileSize)) return std::nullopt;
    for (uint64_t i = 0; i < shnum; ++i) {
      if (!read(shoff + i * shentsize, sh)) return std::nullopt;
      // Its size describes memory only, so counting it could push the end past the file's.
      if (Little(sh, 0x04, 4) == kNoBits) continue;
      if (!Extend(end, Little(sh, 0x18, 8), Little(sh, 0x20, 8), fileSize)) return std::nullopt;
    }
  }
  return end;
}

bool IsBareProgram(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  const ReadAt read = [fd](uint64_t offset, std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended before `out` was full.
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  const std::optional<uint64_t> end = ElfImageEnd(size, read);
  // Appended bytes make the size larger than the end, giving false.
  return end && *end == size;
}

}  // namespace tl
