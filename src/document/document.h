// The document appended to the program file: finding the file, opening it
// and checking its trailer, the page table and the stored bytes of a page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/trailer.h"
#include "platform/platform.h"

namespace tl {

// Where the address space is small (DOS), the page table is read whole
// into a memory block of its own at start, so that a pop-up reads none of
// it. Elsewhere it stays in the file and its records are read as they are
// needed, a stretch of them at a time: the table of a large document is
// 64 KiB that a viewer at its first page has no use for.
inline constexpr bool kPageTableHeld = sizeof(size_t) < 8;
inline constexpr int32_t kRecordStretch = 1024;

// The document in the program file: the file, its trailer and its page
// table. Reads go through the platform's files and memory blocks.
struct Document {
  explicit Document(Platform& p) : platform(p) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Platform& platform;
  DocTrailer trailer;
  // The page table in a memory block of its own: the 8-byte records of
  // entries 0 to pageTableEntries - 1 as the file stores them; entry 0 is
  // never used.
  int16_t pageTableBlock = -1;
  int32_t pageTableEntries = 0;
  // Where the table stays in the file: the records of pages stretchFirst
  // to stretchFirst + stretchCount - 1 as the file stores them, those that
  // could not be read as zeros. A cache, so filled by PageRecordOf; set
  // empty by AllocatePageTable (left as they are where the table is held,
  // which has no use for them).
  mutable std::array<uint8_t, kPageTableHeld ? 1 : kRecordStretch * kPageRecordSize> stretch;
  mutable int32_t stretchFirst;
  mutable int32_t stretchCount;
  std::string programPath;
  int16_t file = -1;
  int32_t fileLength = 0;
};

// Opens the program file for reading and reads and checks the trailer.
// Returns false, with the file closed, when the file cannot be opened or
// holds no document; the caller tells the user.
[[nodiscard]] bool OpenDocument(Document& document);
void CloseDocument(Document& document);
// Allocates the page table for entries 0 to pageCount, all zero (where
// the table is held in memory).
void AllocatePageTable(Document& document);
// Reads the page table (where it is held), or forgets the records read so
// far (where it stays in the file).
void ReadPageTable(Document& document);
// Reads the stored bytes of a page into memory block `block`; returns
// their count: 0 when the record points outside the file or the page
// cannot be reached, fewer where a read fails.
uint16_t ReadPageBytes(Document& document, int16_t block, int16_t page);

// Reads pages for a walk through the document from page to page: from the
// file mapped into memory where the platform maps it, else in large
// blocks, one read for many pages, as they lie one after another in the
// file. A page the mapping does not hold is read.
struct PageBlockReader {
  PageBlockReader() = default;
  PageBlockReader(const PageBlockReader&) = delete;
  PageBlockReader& operator=(const PageBlockReader&) = delete;
  ~PageBlockReader() {
    if (mappedFrom != nullptr) mappedFrom->UnmapFile(mappedFile);
  }

  std::string block;       // file bytes from blockStart on
  int32_t blockStart = -1;  // file offset of the block's first byte
  std::string single;      // a page read on its own
  bool mapAsked = false;
  std::span<const uint8_t> mapped;  // the file's first bytes, or empty
  Platform* mappedFrom = nullptr;   // unmapped when the reader goes
  int16_t mappedFile = -1;
};
// The bytes ReadPageBytes reads, valid until the next call with this
// reader.
std::string_view ReadPageView(Document& document, PageBlockReader& reader, int16_t page);

// The stored bytes of page `first` and of the pages after it, up to page
// `most`, that lie one after another in the file mapped into memory, as
// many as `budget` bytes hold (the first page always), with `last` set to
// the last page they hold; empty when the mapping does not hold the first
// page.
std::string_view MappedPagesView(Document& document, PageBlockReader& reader, int16_t first, int16_t most,
                                 uint32_t budget, int16_t& last);

// The page's record, or an empty record for a page the table does not hold
// or whose record cannot be read. Where the table stays in the file this
// may read the file, and so move its position.
PageRecord PageRecordOf(const Document& document, int32_t page);

// The memory blocks the document needs beyond the data segment: the page
// table where it is held, and the page window's slots, each as large as
// the largest stored page.
uint32_t DocumentMemoryNeeded(const Document& document, uint32_t largestStoredPage);
// The stored bytes of the largest page, from the page table in the open
// file, read in small pieces; 0 where the table cannot be read.
uint32_t LargestStoredPageInFile(Document& document);

// linesPerPage plus one when separator lines are shown.
int32_t PageStride(const Document& document);

}  // namespace tl
