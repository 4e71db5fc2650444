// The page window: the decoded lines of a page and the page after it, and
// the one numbering of lines through the whole document, in which every
// page occupies pageStride numbers (its text lines, then its separator
// line when separators are shown).
//
// The window normally holds two pages. For documents with very short pages
// (fewer than 22 line numbers a page) it holds as many pages as the 23 text
// rows of the viewer need, so the screen never reaches past it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace tl {

inline constexpr int32_t kNoLine = -999;
// The separator line that follows every page when separators are shown.
inline constexpr int kSeparatorLength = 136;
inline constexpr int kMaxDecodedLineCopy = 160;
// A page slot holds the stored bytes of a page, at most this many.
inline constexpr uint32_t kMaxSlotBytes = 0xFFFF;

// Where a window line is: its `length` stored bytes at `offset` in the
// block of page slot `slot`, or the separator line.
struct WindowLineRef {
  static constexpr uint8_t kSeparatorSlot = 0xFF;
  uint16_t offset = 0;
  uint8_t length = 0;
  uint8_t slot = 0;
};

// A window's pages live in memory blocks, one per page slot (slot k holds
// page windowPage + k), as the file stores them: a page is read straight
// into its slot, which is as large as the largest stored page of the
// document, and the window keeps where each stored line is. A line is
// decoded when WindowLine is asked for it, which costs little next to
// drawing it, and keeps the decoded text, up to five times as large as
// the stored bytes, out of memory.
struct PageWindow {
  explicit PageWindow(Document& d) : document(d) {}
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  Document& document;
  std::vector<WindowLineRef> lineWindow;
  std::vector<int16_t> slotBlocks;
  // The slots' bytes where the platform lets them be addressed directly.
  std::vector<const uint8_t*> slotBytes;
  uint32_t slotSize = 0;
  // The last line asked for, decoded.
  mutable std::array<char, kMaxDecodedLineCopy> lineCopy{};
  int16_t windowPage = 0;
  // The page in the window's first slot (the others hold the pages after
  // it), 0 for none.
  int16_t firstPage = 0;
  int32_t windowFirstLine = kNoLine;
  int16_t windowPages = 2;  // pages the window holds
  int32_t pagesRead = 0;    // pages loaded so far, for measurements
};

// Allocates the window for the document's page size (all lines empty).
void AllocateLineWindow(PageWindow& window);
// Makes the window hold page windowPage and the pages after it.
void LoadPageWindow(PageWindow& window);
// Decodes one page into the window at base + 1 .. base + linesPerPage.
void LoadPage(PageWindow& window, int16_t page, int32_t base);
void InvalidateWindow(PageWindow& window);

// The window line at an index; the empty line for an index it does not
// have. The text stays valid until the next WindowLine or page load.
std::string_view WindowLine(const PageWindow& window, int32_t index);
// Page slots for the document's page size.
int32_t WindowSlots(const Document& document);
// The stored bytes of the largest page in the page table.
uint32_t LargestStoredPage(const Document& document);
// True when the window holds a page (its first line number is real).
inline bool WindowHoldsLines(const PageWindow& w) { return w.windowFirstLine >= 1; }
// Line numbers the window covers from windowFirstLine on.
int32_t WindowSpan(const PageWindow& window);
// True when the window holds document line `line`.
bool WindowHoldsLine(const PageWindow& window, int32_t line);
// Loads the window with the page of `line` and the pages after it, or with
// the last pages when that page is too near the end to fill the window.
void LoadWindowFor(PageWindow& window, int32_t line);
// The page that LoadWindowFor asks for.
int16_t WindowPageFor(const PageWindow& window, int32_t line);

// The first line of a page, and the page of a line.
int32_t FirstLineOfPage(const Document& document, int32_t page);
int32_t PageOfLine(const Document& document, int32_t line);
// The document's last line: the separator line after the last page when
// separators are shown.
int32_t LastLineOfDocument(const Document& document);

}  // namespace tl
