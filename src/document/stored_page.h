// A page's stored bytes: a length table of one byte per stored line
// (lineCount bytes, fewer where the page bytes are shorter), then the
// stored lines one after another. Each line runs from the end of the one
// before it for as many bytes as its length says, cut at the end of the
// page bytes; a line whose bytes begin past the end is empty. Only the
// first linesPerPage lines are shown; lines the table does not name are
// empty.
#pragma once

#include <cstdint>

namespace tl {

// Where a stored line lies in its page's bytes.
struct StoredLine {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Cuts a page into its stored lines, one after another, from the bytes of
// its length table.
class StoredPageCutter {
 public:
  StoredPageCutter(uint32_t pageSize, int32_t lineCount, int32_t linesPerPage);

  // The bytes of the length table, and the lines that have a length in it
  // and are shown (at most linesPerPage).
  uint32_t TableLength() const { return table_; }
  int32_t Lines() const { return lines_; }
  // The next line (the first one first), given its length byte, which is
  // byte `line index` of the table.
  StoredLine Next(uint8_t length) {
    const uint32_t offset = cursor_ < size_ ? cursor_ : size_;
    const uint32_t room = size_ - offset;
    cursor_ += length;
    return StoredLine{offset, length < room ? length : room};
  }
  // Where the next line begins, not cut at the end of the page bytes.
  uint32_t Cursor() const { return cursor_; }

 private:
  uint32_t size_;
  uint32_t table_;
  int32_t lines_;
  uint32_t cursor_;
};

}  // namespace tl
