// The appended document's fixed records: the 116-byte trailer that ends the
// program file and the 8-byte page records of the page table. Both are
// little-endian; text fields are blank-padded with no terminator.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tl {

inline constexpr int kTrailerSize = 116;
inline constexpr int kPageRecordSize = 8;
inline constexpr uint16_t kTrailerMagic = 0xFFEE;
// The page table has to fit in one 64 KiB segment.
inline constexpr int kMaxPages = 8190;
// A stored line never decodes to more than this.
inline constexpr int kMaxDecodedLine = 154;

struct DocTrailer {
  uint16_t magic = 0;
  std::array<uint8_t, 12> fileName{};
  std::array<uint8_t, 39> title{};
  std::array<uint8_t, 35> shortTitle{};
  uint32_t indexPosition = 0;  // 1-based file position of the page table
  int16_t pageCount = 0;
  int16_t linesPerPage = 0;
  uint16_t reserved1 = 0;
  int16_t defaultMargin = 0;
  uint16_t monoAttr = 0;
  uint16_t colourAttr = 0;
  uint16_t reserved2 = 0;
  uint16_t backdropAttr = 0;
  int16_t skipMenu = 0;
  int16_t printEnabled = 0;
  int16_t residentEnabled = 0;
  int16_t pageSeparator = 0;
};

struct PageRecord {
  uint32_t position = 0;  // 1-based file position of the page's length table
  uint16_t storedLength = 0;
  uint16_t lineCount = 0;
};

DocTrailer ParseTrailer(std::span<const uint8_t, kTrailerSize> bytes);
void SerializeTrailer(const DocTrailer& trailer, std::span<uint8_t, kTrailerSize> out);
PageRecord ParsePageRecord(std::span<const uint8_t, kPageRecordSize> bytes);
void SerializePageRecord(const PageRecord& record, std::span<uint8_t, kPageRecordSize> out);

}  // namespace tl
