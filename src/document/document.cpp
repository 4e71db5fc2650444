#include "document/document.h"

#include <algorithm>


namespace tl {
namespace {

// A record that points outside the file, or at nothing, reads as an empty
// page.
bool RecordOutsideFile(const Document& d, const PageRecord& r) {
  return d.file < 0 || r.position < 1 || r.storedLength == 0 ||
         static_cast<int64_t>(r.position) - 1 + r.storedLength > d.fileLength;
}

// Counts that no document can have make the trailer unusable.
bool TrailerDescribesDocument(const DocTrailer& t) {
  return t.magic == kTrailerMagic && t.pageCount >= 1 && t.pageCount <= kMaxPages &&
         t.linesPerPage >= 1;
}

// Reads `count` bytes from the file position on, going on after a read
// that gave fewer; returns the bytes read, which are fewer only at the end
// of the file or on a read error.
int32_t ReadFully(Platform& p, int16_t file, uint8_t* buffer, int32_t count) {
  int32_t got = 0;
  while (got < count) {
    int32_t n = p.ReadFile(file, buffer + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// The same into a memory block, from `offset` on.
int32_t ReadFullyToBlock(Platform& p, int16_t file, int16_t block, uint16_t offset, uint16_t count) {
  int32_t got = 0;
  while (got < count) {
    int32_t n = p.ReadFileToBlock(file, block, static_cast<uint16_t>(offset + got), static_cast<uint16_t>(count - got));
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool OpenDocument(Document& d) {
  Platform& p = d.platform;
  if (d.file >= 0) CloseDocument(d);
  bool ok = false;
  d.file = p.OpenRead(d.programPath);
  if (d.file >= 0) {
    d.fileLength = p.FileLength(d.file);
    uint8_t bytes[kTrailerSize];
    if (d.fileLength >= kTrailerSize && p.SeekFile(d.file, d.fileLength - kTrailerSize) &&
        ReadFully(p, d.file, bytes, kTrailerSize) == kTrailerSize) {
      DocTrailer trailer = ParseTrailer(std::span<const uint8_t, kTrailerSize>(bytes, kTrailerSize));
      if (TrailerDescribesDocument(trailer)) {
        d.trailer = trailer;
        ok = true;
      }
    }
  }
  if (d.trailer.pageSeparator != 0) d.trailer.pageSeparator = 1;
  if (!ok) CloseDocument(d);
  return ok;
}

void CloseDocument(Document& d) {
  if (d.file >= 0) d.platform.CloseFile(d.file);
  d.file = -1;
}

void AllocatePageTable(Document& d) {
  if constexpr (!kPageTableHeld) {
    d.pageTableEntries = static_cast<int32_t>(d.trailer.pageCount) + 1;
    d.stretchFirst = 0;
    d.stretchCount = 0;
    return;
  }
  if (d.pageTableBlock >= 0) return;
  d.pageTableEntries = static_cast<int32_t>(d.trailer.pageCount) + 1;
  d.pageTableBlock = d.platform.AllocateBlock(static_cast<uint32_t>(d.pageTableEntries) * kPageRecordSize);
  if (d.pageTableBlock < 0) d.pageTableEntries = 0;
}

void ReadPageTable(Document& d) {
  // The table always has room for the pages the trailer names.
  AllocatePageTable(d);
  if constexpr (!kPageTableHeld) return;
  int32_t count = std::min<int32_t>(d.trailer.pageCount, d.pageTableEntries - 1);
  if (d.file < 0 || d.trailer.indexPosition < 1 || count < 1) return;
  if (!d.platform.SeekFile(d.file, static_cast<int32_t>(d.trailer.indexPosition - 1))) return;
  // Straight into entries 1 on; records that the read does not reach
  // stay empty.
  ReadFullyToBlock(d.platform, d.file, d.pageTableBlock, kPageRecordSize,
                   static_cast<uint16_t>(count * kPageRecordSize));
}

uint32_t LargestStoredPageInFile(Document& d) {
  uint32_t largest = 0;
  int32_t left = d.trailer.pageCount;
  if (d.file < 0 || d.trailer.indexPosition < 1 || left < 1) return 0;
  if (!d.platform.SeekFile(d.file, static_cast<int32_t>(d.trailer.indexPosition - 1))) return 0;
  uint8_t records[32 * kPageRecordSize];
  while (left > 0) {
    const int32_t want = std::min<int32_t>(left, 32) * kPageRecordSize;
    const int32_t got = ReadFully(d.platform, d.file, records, want);
    for (int32_t at = 0; at + kPageRecordSize <= got; at += kPageRecordSize) {
      const PageRecord r = ParsePageRecord(std::span<const uint8_t, kPageRecordSize>(records + at, kPageRecordSize));
      largest = std::max<uint32_t>(largest, r.storedLength);
    }
    if (got < want) break;
    left -= want / kPageRecordSize;
  }
  return largest;
}

namespace {

// Reads the stretch of records that holds `page`'s into the document's
// cache; records the read does not reach stay zero, as in a table held in
// memory.
void ReadStretch(const Document& d, int32_t page) {
  d.stretchFirst = (page - 1) / kRecordStretch * kRecordStretch + 1;
  d.stretchCount = std::min<int32_t>(kRecordStretch, d.pageTableEntries - d.stretchFirst);
  std::fill(d.stretch.begin(), d.stretch.end(), uint8_t{0});
  const int32_t count = std::min<int32_t>(d.stretchCount, d.trailer.pageCount - d.stretchFirst + 1);
  if (d.file < 0 || d.trailer.indexPosition < 1 || count < 1) return;
  const int64_t at = static_cast<int64_t>(d.trailer.indexPosition) - 1 +
                     static_cast<int64_t>(d.stretchFirst - 1) * kPageRecordSize;
  if (!d.platform.SeekFile(d.file, static_cast<int32_t>(at))) return;
  ReadFully(d.platform, d.file, d.stretch.data(), count * kPageRecordSize);
}

}  // namespace

PageRecord PageRecordOf(const Document& d, int32_t page) {
  if (page < 1 || page >= d.pageTableEntries) return PageRecord{};
  uint8_t bytes[kPageRecordSize];
  if constexpr (kPageTableHeld) {
    d.platform.ReadBlock(d.pageTableBlock, static_cast<uint16_t>(page * kPageRecordSize), bytes,
                         kPageRecordSize);
  } else {
    if (page < d.stretchFirst || page >= d.stretchFirst + d.stretchCount) ReadStretch(d, page);
    std::copy_n(d.stretch.data() + static_cast<size_t>(page - d.stretchFirst) * kPageRecordSize, kPageRecordSize,
                bytes);
  }
  return ParsePageRecord(std::span<const uint8_t, kPageRecordSize>(bytes, kPageRecordSize));
}

uint16_t ReadPageBytes(Document& d, int16_t block, int16_t page) {
  PageRecord r = PageRecordOf(d, page);
  // A record that points outside the file reads as an empty page.
  if (block < 0 || RecordOutsideFile(d, r)) return 0;
  // A page that cannot be reached reads as empty, and one read only in
  // part as the bytes that were read.
  if (!d.platform.SeekFile(d.file, static_cast<int32_t>(r.position - 1))) return 0;
  return static_cast<uint16_t>(ReadFullyToBlock(d.platform, d.file, block, 0, r.storedLength));
}

namespace {

void MapOnce(Document& d, PageBlockReader& reader) {
  if (reader.mapAsked) return;
  reader.mapAsked = true;
  reader.mapped = d.platform.MapFile(d.file);
  if (!reader.mapped.empty()) {
    reader.mappedFrom = &d.platform;
    reader.mappedFile = d.file;
  }
}

// Whether the mapping holds the record's bytes.
bool Mapped(const PageBlockReader& reader, const PageRecord& r) {
  return static_cast<uint64_t>(r.position) - 1 + r.storedLength <= reader.mapped.size();
}

}  // namespace

std::string_view MappedPagesView(Document& d, PageBlockReader& reader, int16_t first, int16_t most,
                                 uint32_t budget, int16_t& last) {
  last = first;
  PageRecord r = PageRecordOf(d, first);
  if (RecordOutsideFile(d, r)) return std::string_view();
  MapOnce(d, reader);
  if (!Mapped(reader, r)) return std::string_view();
  const uint32_t start = r.position - 1;
  uint32_t end = start + r.storedLength;
  while (last < most) {
    const PageRecord next = PageRecordOf(d, last + 1);
    if (next.position - 1 != end || RecordOutsideFile(d, next) || !Mapped(reader, next) ||
        end + next.storedLength - start > budget) {
      break;
    }
    end += next.storedLength;
    ++last;
  }
  return std::string_view(reinterpret_cast<const char*>(reader.mapped.data()) + start, end - start);
}

std::string_view ReadPageView(Document& d, PageBlockReader& reader, int16_t page) {
  // Bytes read ahead at a time. Pages are written one after another, so a
  // block holds the next pages too. Machines with a small address space
  // get a smaller block.
  constexpr int32_t kBlockBytes = sizeof(size_t) >= 8 ? 64 * 1024 : 8 * 1024;
  const PageRecord r = PageRecordOf(d, page);
  if (RecordOutsideFile(d, r)) return std::string_view();
  const int32_t offset = static_cast<int32_t>(r.position - 1);
  const int32_t length = r.storedLength;
  MapOnce(d, reader);
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) <= reader.mapped.size()) {
    return std::string_view(reinterpret_cast<const char*>(reader.mapped.data()) + offset,
                            static_cast<size_t>(length));
  }
  const auto held = [&] {
    return reader.blockStart >= 0 && offset >= reader.blockStart &&
           static_cast<int64_t>(offset) + length <= static_cast<int64_t>(reader.blockStart) +
                                                       static_cast<int64_t>(reader.block.size());
  };
  if (!held()) {
    reader.blockStart = -1;
    const int32_t want = std::min<int32_t>(std::max(kBlockBytes, length), d.fileLength - offset);
    reader.block.resize(static_cast<size_t>(want));
    if (d.platform.SeekFile(d.file, offset)) {
      const int32_t got = ReadFully(d.platform, d.file, reinterpret_cast<uint8_t*>(reader.block.data()), want);
      reader.block.resize(static_cast<size_t>(std::max<int32_t>(got, 0)));
      reader.blockStart = offset;
    }
  }
  if (held()) {
    return std::string_view(reader.block).substr(static_cast<size_t>(offset - reader.blockStart),
                                                 static_cast<size_t>(length));
  }
  // The block could not be read whole: the page as a read of its own gives
  // it, as far as it can be read.
  reader.blockStart = -1;
  reader.single.clear();
  if (!d.platform.SeekFile(d.file, offset)) return std::string_view();
  reader.single.resize(static_cast<size_t>(length));
  const int32_t got = ReadFully(d.platform, d.file, reinterpret_cast<uint8_t*>(reader.single.data()), length);
  reader.single.resize(static_cast<size_t>(std::max<int32_t>(got, 0)));
  return reader.single;
}

int32_t PageStride(const Document& d) {
  return static_cast<int32_t>(d.trailer.linesPerPage) + d.trailer.pageSeparator;
}

}  // namespace tl
