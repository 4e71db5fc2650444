/*
 * Keeps a run of consecutive pages in memory as stored bytes, one block per slot, with a table of
 * line references into them, and expands a line only when it is asked for. AllocateLineWindow has
 * to run first, since it sizes the table and takes the blocks. After that LoadWindowFor picks the
 * first page for a line, LoadPageWindow reuses the slots that still serve and has LoadPage read
 * the others, and WindowLine decodes from the result. Page k of the window, counted from 0, has
 * its lines at k * stride + 1 onwards; entry k * stride is where a separator goes.
 */
#include "document/window.h"

#include <algorithm>

#include "document/codec.h"
#include "document/stored_page.h"

namespace tl {
namespace {

constexpr std::array<char, kSeparatorLength> kSeparator = [] {
  std::array<char, kSeparatorLength> line{};
  line.fill('=');
  return line;
}();

bool HasIndex(const PageWindow& w, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < w.lineWindow.size();
}

WindowLineRef& Ref(PageWindow& w, int32_t index) { return w.lineWindow[static_cast<size_t>(index)]; }

void ClearSlot(PageWindow& w, int32_t base) {
  int32_t lpp = w.document.trailer.linesPerPage;
  for (int32_t i = 1; i <= lpp; ++i) {
    if (HasIndex(w, base + i)) Ref(w, base + i) = WindowLineRef{};
  }
}

// The length table of a page in its slot, read in pieces where the block
// cannot be addressed directly.
class LengthTable {
 public:
  LengthTable(Platform& platform, int16_t block, uint16_t size)
      : platform_(platform), block_(block), direct_(platform.BlockBytes(block)), size_(size) {}

  // The position has to lie below the table's size. Ascending calls read the block once per 64
  // bytes: in a page of 100 bytes, position 0 fetches bytes 0 to 63 and position 64 fetches the
  // remaining 36. The buffered length starts at 0, so the first call without a direct address is
  // sure to read.
  uint8_t Byte(uint16_t at) {
    if (direct_ != nullptr) return direct_[at];
    if (at < tableStart_ || at >= tableStart_ + tableLength_) {
      tableStart_ = at;
      tableLength_ = static_cast<uint16_t>(std::min<uint32_t>(sizeof table_, size_ - at));
      platform_.ReadBlock(block_, at, table_, tableLength_);
    }
    return table_[at - tableStart_];
  }

 private:
  Platform& platform_;
  int16_t block_;
  const uint8_t* direct_;
  uint16_t size_;
  uint8_t table_[64];
  uint16_t tableStart_ = 0, tableLength_ = 0;
};

}  // namespace

int32_t WindowSlots(const Document& d) {
  int32_t stride = PageStride(d);
  // Any top line's page and the pages after it must cover the 23 rows.
  int32_t pages = 1 + (22 + stride - 1) / stride;
  return std::max<int32_t>(2, pages);
}

uint32_t LargestStoredPage(const Document& d) {
  // Starts at 1 so that a document with no pages or only empty ones still asks for a block of
  // nonzero size.
  uint32_t largest = 1;
  for (int32_t p = 1; p <= d.trailer.pageCount; ++p) {
    largest = std::max<uint32_t>(largest, PageRecordOf(d, p).storedLength);
  }
  return std::min(largest, kMaxSlotBytes);
}

uint32_t DocumentMemoryNeeded(const Document& d, uint32_t largestStoredPage) {
  // Every block is taken in whole 16-byte paragraphs, and DOS puts one
  // more in front of it for its own bookkeeping.
  auto rounded = [](uint32_t bytes) { return ((bytes + 15) & ~uint32_t{15}) + 16; };
  // A slot of 100 bytes counts as 112 + 16 = 128.
  uint32_t table = 0;
  if constexpr (kPageTableHeld) {
    table = rounded((static_cast<uint32_t>(std::max<int16_t>(d.trailer.pageCount, 0)) + 1) * kPageRecordSize);
  }
  // The same bounds that LargestStoredPage keeps, so the estimate matches the slots that
  // AllocateLineWindow takes.
  const uint32_t slot = std::clamp<uint32_t>(largestStoredPage, 1, kMaxSlotBytes);
  return table + static_cast<uint32_t>(WindowSlots(d)) * rounded(slot);
}

void AllocateLineWindow(PageWindow& w) {
  int32_t lpp = w.document.trailer.linesPerPage;
  int32_t stride = PageStride(w.document);
  w.windowPages = static_cast<int16_t>(WindowSlots(w.document));
  // The extra entry is for the separator below the last page: two pages with a stride of 24 use
  // entries 0 to 48, which makes 49.
  size_t size = static_cast<size_t>(std::max<int32_t>(w.windowPages * stride + 1, 2 * lpp + 3));
  w.lineWindow.assign(size, WindowLineRef{});
  w.slotSize = LargestStoredPage(w.document);
  w.slotBlocks.assign(static_cast<size_t>(w.windowPages), -1);
  w.slotBytes.assign(static_cast<size_t>(w.windowPages), nullptr);
  for (size_t k = 0; k < w.slotBlocks.size(); ++k) {
    w.slotBlocks[k] = w.document.platform.AllocateBlock(w.slotSize);
    w.slotBytes[k] = w.document.platform.BlockBytes(w.slotBlocks[k]);
  }
}

int32_t WindowSpan(const PageWindow& w) { return w.windowPages * PageStride(w.document); }

// Decoded text lies in the window's single line buffer, so the view holds only until the next call
// that decodes a line; a caller that needs two lines at once has to copy the first.
std::string_view WindowLine(const PageWindow& w, int32_t index) {
  if (!HasIndex(w, index)) return std::string_view();
  const WindowLineRef& ref = w.lineWindow[static_cast<size_t>(index)];
  if (ref.length == 0) {
    if (ref.slot == WindowLineRef::kSeparatorSlot) return std::string_view(kSeparator.data(), kSeparator.size());
    return std::string_view();
  }
  const size_t slot = ref.slot;
  if (slot >= w.slotBlocks.size()) return std::string_view();
  static_assert(kMaxDecodedLineCopy >= kDecodeBufferSize);
  // LoadPage keeps a line's length in one byte, so 255 bytes take any stored line.
  uint8_t copy[255];
  const uint8_t* stored = w.slotBytes[slot];
  if (stored != nullptr) {
    stored += ref.offset;
  } else {
    w.document.platform.ReadBlock(w.slotBlocks[slot], ref.offset, copy, ref.length);
    stored = copy;
  }
  const size_t length = DecodeLineTo(std::string_view(reinterpret_cast<const char*>(stored), ref.length),
                                     w.lineCopy.data());
  return std::string_view(w.lineCopy.data(), length);
}

void LoadPage(PageWindow& w, int16_t page, int32_t base) {
  const int32_t lpp = w.document.trailer.linesPerPage;
  const int32_t stride = PageStride(w.document);
  if (base < 0 || !HasIndex(w, base + lpp) || stride <= 0) return;
  const auto slot = static_cast<size_t>(base / stride);
  if (slot >= w.slotBlocks.size() || base % stride != 0) return;
  // Cleared before anything can fail, so that a page that is too large or cannot be read shows
  // blank lines instead of references to the page held here before.
  ClearSlot(w, base);
  ++w.pagesRead;
  const PageRecord record = PageRecordOf(w.document, page);
  // The slots hold the largest page of the table as it was read; a page
  // that would not fit shows as empty.
  if (record.storedLength > w.slotSize) return;
  const int16_t block = w.slotBlocks[slot];
  const uint16_t size = ReadPageBytes(w.document, block, page);
  if (size == 0) return;

  LengthTable lengths(w.document.platform, block, size);
  StoredPageCutter cut(size, record.lineCount, lpp);
  for (int32_t i = 0; i < cut.Lines(); ++i) {
    // The cutter gets every length byte in order, those of empty lines too, because a line's place
    // follows from the lengths before it.
    const StoredLine line = cut.Next(lengths.Byte(static_cast<uint16_t>(i)));
    if (line.length == 0) continue;
    // The offset counts from the start of the block, length table included, so WindowLine can add
    // it to the block's address as it stands.
    Ref(w, base + 1 + i) = WindowLineRef{static_cast<uint16_t>(line.offset), static_cast<uint8_t>(line.length),
                                         static_cast<uint8_t>(slot)};
  }
}

// Blocks and references stay as they are; a first page of 0 only rules out the reuse in
// LoadPageWindow, so the next load reads every slot again.
void InvalidateWindow(PageWindow& w) {
  w.windowFirstLine = kNoLine;
  w.firstPage = 0;
}

namespace {

// Exchanges the decoded pages of two slots: their blocks and their lines.
void SwapSlots(PageWindow& w, int32_t a, int32_t b) {
  const int32_t stride = PageStride(w.document);
  const int32_t lpp = w.document.trailer.linesPerPage;
  std::swap(w.slotBlocks[static_cast<size_t>(a)], w.slotBlocks[static_cast<size_t>(b)]);
  std::swap(w.slotBytes[static_cast<size_t>(a)], w.slotBytes[static_cast<size_t>(b)]);
  for (int32_t i = 1; i <= lpp; ++i) {
    WindowLineRef& x = Ref(w, a * stride + i);
    WindowLineRef& y = Ref(w, b * stride + i);
    std::swap(x, y);
    // The bytes stay in their blocks and only the block handles change places, so each reference
    // has to name the slot its block has moved to.
    x.slot = static_cast<uint8_t>(a);
    y.slot = static_cast<uint8_t>(b);
  }
}

}  // namespace

void LoadPageWindow(PageWindow& w) {
  const int16_t pageCount = w.document.trailer.pageCount;
  const int32_t stride = PageStride(w.document);
  const int32_t slots = w.windowPages;
  const int16_t p = w.windowPage;
  // Which slots (pages p, p+1, ...) have to be read.
  bool need[64];
  int32_t n = std::min<int32_t>({slots, 64, static_cast<int32_t>(w.slotBlocks.size())});
  for (int32_t k = 0; k < n; ++k) need[k] = true;

  if (w.firstPage != 0 && p == w.firstPage) {
    for (int32_t k = 0; k < n; ++k) need[k] = false;
  } else if (w.firstPage != 0 && p == w.firstPage + 1) {
    // Moved forward by one page: every slot but the last moves down one.
    for (int32_t k = 0; k + 1 < n; ++k) {
      // With pages 5, 6, 7 held and page 6 wanted first, the swaps give 6, 5, 7 and then 6, 7, 5;
      // only the last slot is read, with page 8.
      SwapSlots(w, k, k + 1);
      need[k] = false;
    }
  } else if (w.firstPage != 0 && p + 1 == w.firstPage) {
    // Moved back by one page: every slot but the first moves up one.
    for (int32_t k = n - 1; k > 0; --k) {
      // Runs from the end down, so that 5, 6, 7 becomes 7, 5, 6 and only the first slot is read,
      // with page 4.
      SwapSlots(w, k, k - 1);
      need[k] = false;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    if (!need[k]) continue;
    int32_t page = p + k;
    if (page <= pageCount) {
      LoadPage(w, static_cast<int16_t>(page), k * stride);
    } else if (k >= 2 || pageCount > 1) {
      // Past the last page the slot shows nothing.
      ClearSlot(w, k * stride);
    }
  }
  w.windowFirstLine = FirstLineOfPage(w.document, p);
  w.firstPage = p;
  if (w.document.trailer.pageSeparator == 1) {
    // A separator line before the first page and after every page that
    // exists; past the last page there is nothing to show.
    for (int32_t k = 0; k <= slots; ++k) {
      if (!HasIndex(w, k * stride)) continue;
      WindowLineRef& line = Ref(w, k * stride);
      line = WindowLineRef{};
      // Entry k * stride closes page p + k - 1. With 10 pages, p = 9 and three slots, the entries
      // for k = 0 to 2 get a separator, and k = 3, which would close page 11, stays blank.
      if (k == 0 || p + k - 1 <= pageCount) line.slot = WindowLineRef::kSeparatorSlot;
    }
  }
}

bool WindowHoldsLine(const PageWindow& w, int32_t line) {
  return WindowHoldsLines(w) && line >= w.windowFirstLine && line < w.windowFirstLine + WindowSpan(w);
}

int16_t WindowPageFor(const PageWindow& w, int32_t line) {
  int32_t page = PageOfLine(w.document, line);
  // Keeps the window from running past the last page: with 10 pages and three slots, a line on
  // page 10 gives page 8. A document shorter than the window makes this 0 or less, so the lower
  // bound has to be applied last.
  int32_t highest = w.document.trailer.pageCount - w.windowPages + 1;
  if (page > highest) page = highest;
  if (page <= 0) page = 1;
  return static_cast<int16_t>(page);
}

void LoadWindowFor(PageWindow& w, int32_t line) {
  w.windowPage = WindowPageFor(w, line);
  LoadPageWindow(w);
}

int32_t FirstLineOfPage(const Document& d, int32_t page) { return (page - 1) * PageStride(d) + 1; }

int32_t PageOfLine(const Document& d, int32_t line) { return (line - 1) / PageStride(d) + 1; }

int32_t LastLineOfDocument(const Document& d) { return PageStride(d) * d.trailer.pageCount; }

}  // namespace tl
