#include "screen/screen.h"

#include <algorithm>

namespace tl {
namespace {

// The brace lists in FrameCharsOf rely on this member order.
struct FrameChars {
  uint8_t horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
};

FrameChars FrameCharsOf(FrameStyle style) {
  switch (style) {
    case 1: return {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
    case 2: return {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
    case 3: return {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE};
    case 4: return {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD};
    default: {
      // The style number itself becomes the character, cut to its low byte: style 0xDB draws all
      // six pieces with byte 0xDB.
      auto v = static_cast<uint8_t>(style);
      return {v, v, v, v, v, v};
    }
  }
}

}  // namespace

bool Screen::OnScreen(int row, int column) const {
  return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

void Screen::PutCell(int row, int column, uint8_t ch, TextAttr attr) {
  if (!OnScreen(row, column)) return;
  platform_.VideoCells()[static_cast<int32_t>(row - 1) * columns_ + (column - 1)] = MakeCell(ch, attr);
}

void Screen::PrintAt(std::string_view text, int16_t row, int16_t column, TextAttr attr) {
  if (row < 1 || column < 1 || column > columns_) return;
  int32_t start = static_cast<int32_t>(row - 1) * columns_ + (column - 1);
  if (start >= Cells()) return;
  int32_t count = std::min<int32_t>(static_cast<int32_t>(text.size()), Cells() - start);
  uint16_t* cells = platform_.VideoCells() + start;
  for (int32_t i = 0; i < count; ++i) {
    cells[i] = MakeCell(static_cast<uint8_t>(text[static_cast<size_t>(i)]), attr);
  }
}

void Screen::ClearBox(int16_t top, int16_t left, int16_t bottom, int16_t right, TextAttr attr) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) PutCell(row, column, ' ', attr);
  }
}

void Screen::DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, FrameStyle style,
                       TextAttr attr) {
  FrameChars f = FrameCharsOf(style);
  PutCell(top, left, f.topLeft, attr);
  for (int column = left + 1; column < right; ++column) PutCell(top, column, f.horizontal, attr);
  PutCell(top, right, f.topRight, attr);
  for (int row = top + 1; row < bottom; ++row) {
    PutCell(row, left, f.vertical, attr);
    PutCell(row, right, f.vertical, attr);
  }
  PutCell(bottom, left, f.bottomLeft, attr);
  for (int column = left + 1; column < right; ++column) PutCell(bottom, column, f.horizontal, attr);
  PutCell(bottom, right, f.bottomRight, attr);
}

void Screen::DrawWindow(int16_t top, int16_t left, int16_t bottom, int16_t right, FrameStyle style,
                        TextAttr attr) {
  ClearBox(top, left, bottom, right, attr);
  DrawFrame(top, left, bottom, right, style, attr);
}

void Screen::Save() {
  Measure();
  savedCursor_ = platform_.GetCursor();
  savedRows_ = rows_;
  savedColumns_ = columns_;
  saved_.resize(static_cast<size_t>(Cells()));
  const uint16_t* cells = platform_.VideoCells();
  std::copy(cells, cells + Cells(), saved_.begin());
  platform_.ScreenSaved();
  // The platform may learn its size only once it has the screen.
  Measure();
  platform_.ScreenLaidOut(rows_);
}

bool Screen::Measure() {
  // A size not known reads as 25 rows; a terminal too small for 80x24 is
  // the platform's to refuse, and gets the 24-row layout meanwhile.
  const int16_t reportedRows = platform_.ScreenRows();
  int16_t rows = reportedRows <= 0 ? static_cast<int16_t>(kScreenRows) : reportedRows;
  rows = std::clamp<int16_t>(rows, kScreenRows - 1, kMaxScreenRows);
  const int16_t columns = std::clamp<int16_t>(platform_.ScreenColumns(), kScreenColumns, kMaxScreenColumns);
  const bool changed = rows != rows_ || columns != columns_;
  if (changed) platform_.SetScreenSize(rows, columns);
  rows_ = rows;
  columns_ = columns;
  rowOffset_ = static_cast<int16_t>(rows_ > kScreenRows ? (rows_ - kScreenRows) / 2 : 0);
  columnOffset_ = static_cast<int16_t>((columns_ - kScreenColumns) / 2);
  if (changed) platform_.ScreenLaidOut(rows_);
  return changed;
}

void Screen::Restore() {
  // The kept screen goes back at the size it was kept at, where the screen
  // still has room for it; a screen that has shrunk meanwhile is the
  // platform's to put back.
  const bool fits = savedRows_ <= std::max<int16_t>(platform_.ScreenRows(), kScreenRows) &&
                    savedColumns_ <= std::max<int16_t>(platform_.ScreenColumns(), kScreenColumns);
  if (saved_.size() == static_cast<size_t>(savedRows_) * static_cast<size_t>(savedColumns_) && fits) {
    if (savedRows_ != rows_ || savedColumns_ != columns_) {
      platform_.SetScreenSize(savedRows_, savedColumns_);
      rows_ = savedRows_;
      columns_ = savedColumns_;
    }
    std::copy(saved_.begin(), saved_.end(), platform_.VideoCells());
  }
  platform_.ScreenRestored();
  SetCursorState(savedCursor_);
}

void Screen::MoveCursor(int16_t row, int16_t column) {
  auto position = static_cast<uint16_t>(((row - 1) & 0xFF) << 8 | ((column - 1) & 0xFF));
  platform_.SetCursorPosition(position);
}

void Screen::ShowCursor() {
  uint16_t shape = platform_.GetCursor().shape;
  platform_.SetCursorShape(static_cast<uint16_t>(shape & 0x1FFF));
}

void Screen::HideCursor() {
  uint16_t shape = platform_.GetCursor().shape;
  platform_.SetCursorShape(static_cast<uint16_t>(shape | 0x2000));
}

void Screen::SetCursorShape(uint16_t shape) { platform_.SetCursorShape(shape); }

CursorState Screen::GetCursorState() { return platform_.GetCursor(); }

void Screen::SetCursorState(const CursorState& state) {
  platform_.SetCursorPosition(state.position);
  platform_.SetCursorShape(state.shape);
}

bool Screen::MonochromeSegment() { return platform_.MonochromeSegment(); }

void Screen::Beep() { platform_.Beep(); }

KeyCode Screen::ReadKey() { return platform_.ReadKey(); }

KeyCode Screen::WaitKey() {
  KeyCode key;
  while ((key = platform_.ReadKey()) == 0) platform_.WaitForInput();
  return key;
}

KeyCode Screen::WaitKeyOrResize() {
  for (;;) {
    if (Measure()) return key::kResized;
    const KeyCode key = platform_.ReadKey();
    if (key != 0) return key;
    platform_.WaitForInput();
  }
}

int16_t Screen::DisplayType() {
  if (displayType_ == 0) displayType_ = platform_.DisplayType();
  return displayType_;
}

uint16_t Screen::CellAt(int16_t row, int16_t column) {
  if (!OnScreen(row, column)) return 0;
  return platform_.VideoCells()[static_cast<int32_t>(row - 1) * columns_ + (column - 1)];
}

}  // namespace tl
