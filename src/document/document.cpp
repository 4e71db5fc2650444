#include "document/document.h"

#include <algorithm>

#include "app/program.h"
#include "screen/screen.h"

namespace tl {
namespace {

// A record that points outside the file, or at nothing, reads as an empty
// page.
bool RecordOutsideFile(const DocumentState& d, const PageRecord& r) {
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

std::string FindProgramPath(Program& prog) { return prog.platform.ProgramPath(); }

void OpenDocument(Program& prog) {
  DocumentState& d = prog.document;
  Platform& p = prog.platform;
  d.openFailed = 0;
  if (d.file >= 0) CloseDocument(prog);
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
  if (ok) return;

  d.openFailed = -1;
  CloseDocument(prog);
  prog.screen.Beep();
  prog.screen.Beep();
  if (!prog.resident.poppedUp) {
    p.WriteConsole("Unable to open document.  File may have been modified.\n");
    p.WriteConsole("Press Return ");
    prog.screen.WaitKey();
    p.WriteConsole("\n");
  }
}

void CloseDocument(Program& prog) {
  DocumentState& d = prog.document;
  if (d.file >= 0) prog.platform.CloseFile(d.file);
  d.file = -1;
}

void AllocatePageTable(Program& prog) {
  DocumentState& d = prog.document;
  if (d.pageTableBlock >= 0) return;
  d.pageTableEntries = static_cast<int32_t>(d.trailer.pageCount) + 1;
  d.pageTableBlock = prog.platform.AllocateBlock(static_cast<uint32_t>(d.pageTableEntries) * kPageRecordSize);
  if (d.pageTableBlock < 0) d.pageTableEntries = 0;
}

void ReadPageTable(Program& prog) {
  DocumentState& d = prog.document;
  // The table always has room for the pages the trailer names.
  AllocatePageTable(prog);
  int32_t count = std::min<int32_t>(d.trailer.pageCount, d.pageTableEntries - 1);
  if (d.file < 0 || d.trailer.indexPosition < 1 || count < 1) return;
  if (!prog.platform.SeekFile(d.file, static_cast<int32_t>(d.trailer.indexPosition - 1))) return;
  // Straight into entries 1 on; records that the read does not reach
  // stay empty.
  ReadFullyToBlock(prog.platform, d.file, d.pageTableBlock, kPageRecordSize,
                   static_cast<uint16_t>(count * kPageRecordSize));
}

PageRecord PageRecordOf(const Program& prog, int32_t page) {
  const DocumentState& d = prog.document;
  if (page < 1 || page >= d.pageTableEntries) return PageRecord{};
  uint8_t bytes[kPageRecordSize];
  prog.platform.ReadBlock(d.pageTableBlock, static_cast<uint16_t>(page * kPageRecordSize), bytes,
                          kPageRecordSize);
  return ParsePageRecord(std::span<const uint8_t, kPageRecordSize>(bytes, kPageRecordSize));
}

uint16_t ReadPageBytes(Program& prog, int16_t page) {
  DocumentState& d = prog.document;
  const int16_t block = prog.window.pageBlock;
  PageRecord r = PageRecordOf(prog, page);
  // A record that points outside the file reads as an empty page.
  if (block < 0 || RecordOutsideFile(d, r)) return 0;
  // A page that cannot be reached reads as empty, and one read only in
  // part as the bytes that were read.
  if (!prog.platform.SeekFile(d.file, static_cast<int32_t>(r.position - 1))) return 0;
  return static_cast<uint16_t>(ReadFullyToBlock(prog.platform, d.file, block, 0, r.storedLength));
}

std::string_view ReadPageView(Program& prog, PageBlockReader& reader, int16_t page) {
  // Bytes read ahead at a time. Pages are written one after another, so a
  // block holds the next pages too. Machines with a small address space
  // get a smaller block.
  constexpr int32_t kBlockBytes = sizeof(size_t) >= 8 ? 64 * 1024 : 8 * 1024;
  DocumentState& d = prog.document;
  const PageRecord r = PageRecordOf(prog, page);
  if (RecordOutsideFile(d, r)) return std::string_view();
  const int32_t offset = static_cast<int32_t>(r.position - 1);
  const int32_t length = r.storedLength;
  if (!reader.mapAsked) {
    reader.mapAsked = true;
    reader.mapped = prog.platform.MapFile(d.file);
    if (!reader.mapped.empty()) {
      reader.mappedFrom = &prog.platform;
      reader.mappedFile = d.file;
    }
  }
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
    if (prog.platform.SeekFile(d.file, offset)) {
      const int32_t got = ReadFully(prog.platform, d.file, reinterpret_cast<uint8_t*>(reader.block.data()), want);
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
  if (!prog.platform.SeekFile(d.file, offset)) return std::string_view();
  reader.single.resize(static_cast<size_t>(length));
  const int32_t got = ReadFully(prog.platform, d.file, reinterpret_cast<uint8_t*>(reader.single.data()), length);
  reader.single.resize(static_cast<size_t>(std::max<int32_t>(got, 0)));
  return reader.single;
}

int32_t PageStride(const Program& prog) {
  return static_cast<int32_t>(prog.document.trailer.linesPerPage) + prog.document.trailer.pageSeparator;
}

}  // namespace tl
