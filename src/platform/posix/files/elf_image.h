// The extent of an ELF program file as its own headers describe it, which
// tells a program file that is the viewer alone from one that carries a
// document after the viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tl {

// Reads exactly out.size() bytes at `offset`; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;

// The offset one past the last byte that the ELF image takes up: its
// header, program headers, section headers and the file contents of its
// segments and sections. Nothing when the file is not a 64-bit
// little-endian ELF file, or when a header points outside `fileSize`.
std::optional<uint64_t> ElfImageEnd(uint64_t fileSize, const ReadAt& read);

// True when the open file `fd` is an ELF program with nothing after its
// image: the viewer as it is built, with no document appended.
bool IsBareProgram(int fd);

}  // namespace tl
