// The text screen and keyboard layer: cells written straight into the
// 80x25 cell array, boxes and frames, the hardware cursor, the whole-screen
// save and restore, the bell and the keyboard.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tl {

using TextAttr = uint8_t;

// Attribute of frames, bars and prompts: black on light grey.
inline constexpr TextAttr kBarAttr = 0x70;

// Key codes the system reacts to.
namespace key {
inline constexpr KeyCode kBackspace = 8;
inline constexpr KeyCode kTab = 9;
inline constexpr KeyCode kEnter = 13;
inline constexpr KeyCode kEsc = 27;
inline constexpr KeyCode kSpace = 32;
inline constexpr KeyCode kShiftTab = -15;
inline constexpr KeyCode kF1 = -59;
inline constexpr KeyCode kF2 = -60;
inline constexpr KeyCode kF3 = -61;
inline constexpr KeyCode kF4 = -62;
inline constexpr KeyCode kF10 = -68;
inline constexpr KeyCode kHome = -71;
inline constexpr KeyCode kUp = -72;
inline constexpr KeyCode kPgUp = -73;
inline constexpr KeyCode kLeft = -75;
inline constexpr KeyCode kRight = -77;
inline constexpr KeyCode kEnd = -79;
inline constexpr KeyCode kDown = -80;
inline constexpr KeyCode kPgDn = -81;
inline constexpr KeyCode kIns = -82;
inline constexpr KeyCode kDel = -83;
inline constexpr KeyCode kCtrlLeft = -115;
inline constexpr KeyCode kCtrlRight = -116;
// Not a key: the terminal's size changed while a screen waited for a key
// with WaitKeyOrResize, and the screen must be laid out afresh.
inline constexpr KeyCode kResized = -512;
}  // namespace key

// Frame styles: 1 single, 2 double, 3 double horizontal with single
// vertical, 4 single horizontal with double vertical; any other value v
// frames with character v.
using FrameStyle = int16_t;

// The text screen and keyboard: cells written into the platform's cell
// array, boxes and frames, the hardware cursor, the bell and the keys. It
// keeps the screen it took over, to put back when the program leaves, and
// the size of the screen it lays itself out on: 80x25 or larger, or 80x24
// on a terminal of fewer than 25 rows.
class Screen {
 public:
  explicit Screen(Platform& platform) : platform_(platform) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Writes the bytes of text into consecutive cells from (row, column); a
  // text passing the last column goes on in column 1 of the next row. Cells past
  // the end of the screen are not written. The cursor does not move.
  void PrintAt(std::string_view text, int16_t row, int16_t column, TextAttr attr);
  void ClearBox(int16_t top, int16_t left, int16_t bottom, int16_t right, TextAttr attr);
  void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, FrameStyle style, TextAttr attr);
  void DrawWindow(int16_t top, int16_t left, int16_t bottom, int16_t right, FrameStyle style, TextAttr attr);
  // Asks the platform for the size it has now, then keeps the screen as
  // it stands, with the cursor.
  void Save();
  // Puts the kept screen and cursor back, at the size it was kept at.
  void Restore();
  // Asks the platform for its rows and columns and lays the cell array
  // out on them; whether they changed.
  bool Measure();
  // The rows laid out on: 24 or more. The last one holds the key bar and
  // the messages.
  int16_t Rows() const { return rows_; }
  int16_t BottomRow() const { return rows_; }
  // The columns laid out on: 80 or more.
  int16_t Columns() const { return columns_; }
  // Where a row or column of a box laid out for the 80x25 screen goes:
  // boxes keep their size and are centred as a block.
  int16_t BoxRow(int row) const { return static_cast<int16_t>(row + rowOffset_); }
  int16_t BoxColumn(int column) const { return static_cast<int16_t>(column + columnOffset_); }
  // Where a column counted from the right end of the 80-column bars goes.
  int16_t RightColumn(int column) const { return static_cast<int16_t>(column + columns_ - kScreenColumns); }

  void MoveCursor(int16_t row, int16_t column);
  void ShowCursor();
  void HideCursor();
  // Start scan line high byte, end scan line low byte; bit 5 of the start
  // line hides the cursor.
  void SetCursorShape(uint16_t shape);
  CursorState GetCursorState();
  void SetCursorState(const CursorState& state);
  // True when the text screen would sit at the monochrome segment (B000h).
  bool MonochromeSegment();
  void Beep();
  // Does not wait: the next key, or 0.
  KeyCode ReadKey();
  // Waits for a key and returns it.
  KeyCode WaitKey();
  // WaitKey for a screen that can draw itself again at another size: when
  // the terminal's rows or columns change meanwhile, Rows and Columns
  // follow and the result is key::kResized.
  KeyCode WaitKeyOrResize();
  // The display adapter, probed once.
  int16_t DisplayType();
  // The cell at (row, column), both 1-based.
  uint16_t CellAt(int16_t row, int16_t column);

 private:
  void PutCell(int row, int column, uint8_t ch, TextAttr attr);
  bool OnScreen(int row, int column) const;
  int32_t Cells() const { return static_cast<int32_t>(rows_) * columns_; }

  Platform& platform_;
  // The screen taken over, one word per cell.
  std::vector<uint16_t> saved_;
  CursorState savedCursor_;
  int16_t savedRows_ = kScreenRows;
  int16_t savedColumns_ = kScreenColumns;
  int16_t rows_ = kScreenRows;
  int16_t columns_ = kScreenColumns;
  int16_t rowOffset_ = 0;
  int16_t columnOffset_ = 0;
  int16_t displayType_ = 0;  // 0 until probed
};

}  // namespace tl
