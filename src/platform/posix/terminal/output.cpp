/*
 * Appends to a byte string what the terminal needs to show the current frame. Resized and
 * SetLayout both end in SetShownRows, which gives the renderer the visible size and marks the next
 * frame fresh. Frame then clears the terminal if needed and takes one of three paths: the whole
 * cell array to the renderer, a clipped copy of it, or a centred notice that bypasses the
 * renderer.
 */
#include "platform/posix/terminal/output.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace tl {
namespace {

// Colours are reset before the erase because many terminals fill erased cells with the current
// background.
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

}  // namespace

int TerminalOutput::RowsFor(TerminalSize size) {
  return size.rows > 0 ? std::clamp(size.rows, kScreenRows - 1, kMaxScreenRows) : kScreenRows;
}

int TerminalOutput::ColumnsFor(TerminalSize size) {
  return size.columns > 0 ? std::clamp(size.columns, kScreenColumns, kMaxScreenColumns) : kScreenColumns;
}

// A layout of 50 rows on a terminal of 30 shows 30; an unknown size shows the whole layout.
int TerminalOutput::ShownRows() const {
  return size_.rows > 0 && size_.rows < rows_ ? std::max(size_.rows, kScreenRows - 1) : rows_;
}

int TerminalOutput::ShownColumns() const {
  return size_.columns > 0 && size_.columns < columns_ ? std::max(size_.columns, kScreenColumns) : columns_;
}

void TerminalOutput::SetShownRows() {
  RenderStyle style = renderer_.Style();
  style.rows = ShownRows();
  style.columns = ShownColumns();
  style.terminalColumns = size_.columns;
  renderer_.SetStyle(style);
  fresh_ = true;
}

void TerminalOutput::SetLayout(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  SetShownRows();
}

void TerminalOutput::Resized(TerminalSize size) {
  size_ = size;
  // A size the terminal does not tell is taken to fit.
  tooSmall_ = size.columns > 0 && size.rows > 0 && (size.columns < kScreenColumns || size.rows < kScreenRows - 1);
  SetShownRows();
}

std::string TerminalOutput::Notice(int rows, TerminalSize size) {
  return "Tomelark Viewer needs a terminal of at least " + std::to_string(kScreenColumns) +
         " columns and " + std::to_string(rows) + " rows; this one has " +
         std::to_string(size.columns) + " columns and " + std::to_string(size.rows) + " rows.";
}

void TerminalOutput::Frame(const uint16_t* cells, CursorState cursor, std::string& out) {
  if (fresh_) {
    fresh_ = false;
    out += kClear;
    // The renderer's record of sent cells no longer matches the cleared screen, so every cell must
    // be written again.
    renderer_.Invalidate();
    noticeShown_ = false;
  }
  if (!tooSmall_) {
    const int shown = ShownRows();
    const int width = ShownColumns();
    if (shown >= rows_ && width >= columns_) {
      renderer_.Render(cells, cursor, out);
      return;
    }
    // What fits of the screen, its last row in place of the last row shown.
    clipped_.resize(static_cast<size_t>(shown) * static_cast<size_t>(width));
    for (int r = 0; r < shown; ++r) {
      // With 25 rows laid out and 24 shown, rows 0 to 22 stay, row 23 is dropped and row 24 takes
      // its place.
      const int from = r == shown - 1 ? rows_ - 1 : r;
      std::copy_n(cells + static_cast<ptrdiff_t>(from) * columns_, width,
                  clipped_.begin() + static_cast<ptrdiff_t>(r) * width);
    }
    CursorState moved = cursor;
    const int cursorRow = cursor.position >> 8;
    // The cursor follows the same mapping: in that example row 24 becomes 23, and a cursor on the
    // dropped row 23 is hidden by the shape bit that CursorVisible tests.
    if (cursorRow == rows_ - 1) {
      moved.position = static_cast<uint16_t>(((shown - 1) << 8) | (cursor.position & 0xFF));
    } else if (cursorRow >= shown - 1) {
      moved.shape = static_cast<uint16_t>(cursor.shape | 0x2000);  // on the row not shown
    }
    if ((cursor.position & 0xFF) >= width) moved.shape = static_cast<uint16_t>(cursor.shape | 0x2000);
    renderer_.Render(clipped_.data(), moved, out);
    return;
  }
  // The notice is written once and stays until a resize or new layout sets fresh_ again.
  if (noticeShown_) return;
  noticeShown_ = true;
  // The notice, broken at blanks to the terminal's width and centred.
  const std::string text = Notice(kScreenRows - 1, size_);
  const auto width = static_cast<size_t>(std::max(1, size_.columns));
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < static_cast<size_t>(std::max(1, size_.rows))) {
    size_t take = rest.size();
    if (take > width) {
      // The search includes index width, so a word ending exactly at the edge still fits: at width
      // 15 the first line is "Tomelark Viewer". A word longer than the line is cut.
      const size_t blank = rest.rfind(' ', width);
      take = blank == std::string_view::npos || blank == 0 ? width : blank;
    }
    lines.push_back(rest.substr(0, take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  out += "\x1b[?25l";
  const int count = static_cast<int>(lines.size());
  // Terminal positions count from 1: three lines on 10 rows start at row 4.
  const int top = std::max(1, (size_.rows - count) / 2 + 1);
  for (int i = 0; i < count; ++i) {
    const std::string_view line = lines[static_cast<size_t>(i)];
    const int length = static_cast<int>(line.size());
    const int column = size_.columns > length ? (size_.columns - length) / 2 + 1 : 1;
    out += "\x1b[" + std::to_string(top + i) + ";" + std::to_string(column) + "H";
    out += line;
  }
}

}  // namespace tl
