// Output to the terminal: what a frame holds and when one is drawn. The
// screen is the cell array, laid out on the terminal's size (80x24 at
// least); a terminal smaller than 80x24 gets a notice instead, naming the
// size needed and the size found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/terminal/terminal_renderer.h"

namespace tl {

// How often a long operation that polls the keyboard shows the screen (ms).
inline constexpr int64_t kDrawInterval = 50;

struct TerminalSize {
  int columns = 0;  // 0: not known
  int rows = 0;
};

class TerminalOutput {
 public:
  TerminalRenderer& Renderer() { return renderer_; }

  // The rows of the screen for a terminal of `size`: its rows, 24 at
  // least, 25 when it does not tell; the columns: its columns, 80 at least.
  // Both at most 255.
  static int RowsFor(TerminalSize size);
  static int ColumnsFor(TerminalSize size);
  // The rows and columns the program lays its screen out in.
  void SetRows(int rows) { SetLayout(rows, columns_); }
  void SetLayout(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  // A new size (after a resize, or at the start): everything is drawn
  // afresh, the notice if the terminal is smaller than 80x24. Until the
  // program has laid its screen out again for a terminal of 24 rows, its
  // last row (the key bar and messages) shows on the terminal's last row.
  void Resized(TerminalSize size);
  bool TooSmall() const { return tooSmall_; }

  // Appends the bytes that bring the terminal up to date.
  void Frame(const uint16_t* cells, CursorState cursor, std::string& out);

  // The drawing schedule of a long operation.
  bool DrawDue(int64_t now) const { return now - lastDrawn_ >= kDrawInterval; }
  void Drawn(int64_t now) { lastDrawn_ = now; }

  // The notice for a terminal of `size` that needs `rows` rows.
  static std::string Notice(int rows, TerminalSize size);

 private:
  // The rows and columns drawn: the program's, or fewer on a terminal that
  // has fewer.
  int ShownRows() const;
  int ShownColumns() const;
  void SetShownRows();

  TerminalRenderer renderer_;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  TerminalSize size_;
  std::vector<uint16_t> clipped_;
  bool tooSmall_ = false;
  bool fresh_ = true;  // the next frame clears the terminal first
  bool noticeShown_ = false;
  int64_t lastDrawn_ = 0;
};

}  // namespace tl
