/*
 * Converts the trailer and the page records between their stored bytes and plain structs, one
 * field at a time at fixed offsets, so neither the host's byte order nor the struct layout
 * matters. Each parse function has a serialize function with the same offsets, and a change to one
 * must be made in the other. Nothing is checked here: ParseTrailer copies the magic as it finds
 * it, leaving the comparison to its caller.
 */
#include "document/trailer.h"

#include <algorithm>

namespace tl {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

DocTrailer ParseTrailer(std::span<const uint8_t, kTrailerSize> bytes) {
  const uint8_t* p = bytes.data();
  DocTrailer t;
  t.magic = Get16(p + 0);
  std::copy_n(p + 2, t.fileName.size(), t.fileName.begin());
  std::copy_n(p + 14, t.title.size(), t.title.begin());
  std::copy_n(p + 53, t.shortTitle.size(), t.shortTitle.begin());
  t.indexPosition = Get32(p + 88);
  // The signed fields keep their bit pattern, so a stored FFFF comes back as -1; code that sizes
  // memory from such a count has to allow for negative values.
  t.pageCount = static_cast<int16_t>(Get16(p + 92));
  t.linesPerPage = static_cast<int16_t>(Get16(p + 94));
  t.reserved1 = Get16(p + 96);
  t.defaultMargin = static_cast<int16_t>(Get16(p + 98));
  t.monoAttr = Get16(p + 100);
  t.colourAttr = Get16(p + 102);
  t.reserved2 = Get16(p + 104);
  t.backdropAttr = Get16(p + 106);
  t.skipMenu = static_cast<int16_t>(Get16(p + 108));
  t.printEnabled = static_cast<int16_t>(Get16(p + 110));
  t.residentEnabled = static_cast<int16_t>(Get16(p + 112));
  t.pageSeparator = static_cast<int16_t>(Get16(p + 114));
  return t;
}

void SerializeTrailer(const DocTrailer& t, std::span<uint8_t, kTrailerSize> out) {
  uint8_t* p = out.data();
  Put16(p + 0, t.magic);
  std::copy(t.fileName.begin(), t.fileName.end(), p + 2);
  std::copy(t.title.begin(), t.title.end(), p + 14);
  std::copy(t.shortTitle.begin(), t.shortTitle.end(), p + 53);
  Put32(p + 88, t.indexPosition);
  Put16(p + 92, static_cast<uint16_t>(t.pageCount));
  Put16(p + 94, static_cast<uint16_t>(t.linesPerPage));
  Put16(p + 96, t.reserved1);
  Put16(p + 98, static_cast<uint16_t>(t.defaultMargin));
  Put16(p + 100, t.monoAttr);
  Put16(p + 102, t.colourAttr);
  Put16(p + 104, t.reserved2);
  Put16(p + 106, t.backdropAttr);
  Put16(p + 108, static_cast<uint16_t>(t.skipMenu));
  Put16(p + 110, static_cast<uint16_t>(t.printEnabled));
  Put16(p + 112, static_cast<uint16_t>(t.residentEnabled));
  Put16(p + 114, static_cast<uint16_t>(t.pageSeparator));
}

// The bytes 10 27 00 00 2C 01 18 00 give position 10000, storedLength 300 and lineCount 24.
PageRecord ParsePageRecord(std::span<const uint8_t, kPageRecordSize> bytes) {
  const uint8_t* p = bytes.data();
  return PageRecord{Get32(p), Get16(p + 4), Get16(p + 6)};
}

void SerializePageRecord(const PageRecord& r, std::span<uint8_t, kPageRecordSize> out) {
  uint8_t* p = out.data();
  Put32(p, r.position);
  Put16(p + 4, r.storedLength);
  Put16(p + 6, r.lineCount);
}

}  // namespace tl
