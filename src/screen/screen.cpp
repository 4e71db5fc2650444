#include "screen/screen.h"

#include <algorithm>

#include "app/program.h"

namespace tl {
namespace {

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
      auto v = static_cast<uint8_t>(style);
      return {v, v, v, v, v, v};
    }
  }
}

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

void PutCell(Program& prog, int row, int column, uint8_t ch, TextAttr attr) {
  if (!OnScreen(row, column)) return;
  prog.platform.VideoCells()[(row - 1) * kScreenColumns + (column - 1)] = MakeCell(ch, attr);
}

}  // namespace

void PrintAt(Program& prog, std::string_view text, int16_t row, int16_t column, TextAttr attr) {
  if (row < 1 || column < 1 || column > kScreenColumns) return;
  int32_t start = (row - 1) * kScreenColumns + (column - 1);
  if (start >= kScreenCells) return;
  int32_t count = std::min<int32_t>(static_cast<int32_t>(text.size()), kScreenCells - start);
  uint16_t* cells = prog.platform.VideoCells() + start;
  for (int32_t i = 0; i < count; ++i) {
    cells[i] = MakeCell(static_cast<uint8_t>(text[static_cast<size_t>(i)]), attr);
  }
}

void ClearBox(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right, TextAttr attr) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) PutCell(prog, row, column, ' ', attr);
  }
}

void DrawFrame(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right,
               FrameStyle style, TextAttr attr) {
  FrameChars f = FrameCharsOf(style);
  PutCell(prog, top, left, f.topLeft, attr);
  for (int column = left + 1; column < right; ++column) PutCell(prog, top, column, f.horizontal, attr);
  PutCell(prog, top, right, f.topRight, attr);
  for (int row = top + 1; row < bottom; ++row) {
    PutCell(prog, row, left, f.vertical, attr);
    PutCell(prog, row, right, f.vertical, attr);
  }
  PutCell(prog, bottom, left, f.bottomLeft, attr);
  for (int column = left + 1; column < right; ++column) PutCell(prog, bottom, column, f.horizontal, attr);
  PutCell(prog, bottom, right, f.bottomRight, attr);
}

void DrawWindow(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right,
                FrameStyle style, TextAttr attr) {
  ClearBox(prog, top, left, bottom, right, attr);
  DrawFrame(prog, top, left, bottom, right, style, attr);
}

namespace {

int16_t RowsOfPlatform(Platform& platform) {
  return platform.ScreenRows() == kScreenRows - 1 ? kScreenRows - 1 : kScreenRows;
}

}  // namespace

void SaveScreen(Program& prog) {
  std::vector<uint16_t>& buffer = prog.screen.screenBuffer;
  if (buffer.size() < static_cast<size_t>(kScreenCells)) buffer.resize(kScreenCells + 1, 0);
  const uint16_t* cells = prog.platform.VideoCells();
  std::copy(cells, cells + kScreenCells, buffer.begin());
  prog.platform.ScreenSaved();
  prog.screen.rows = RowsOfPlatform(prog.platform);
  prog.platform.ScreenLaidOut(prog.screen.rows);
}

int16_t BottomRow(const Program& prog) { return prog.screen.rows; }

void RestoreScreen(Program& prog) {
  const std::vector<uint16_t>& buffer = prog.screen.screenBuffer;
  if (buffer.size() >= static_cast<size_t>(kScreenCells)) {
    std::copy(buffer.begin(), buffer.begin() + kScreenCells, prog.platform.VideoCells());
  }
  prog.platform.ScreenRestored();
}

void MoveCursor(Program& prog, int16_t row, int16_t column) {
  auto position = static_cast<uint16_t>(((row - 1) & 0xFF) << 8 | ((column - 1) & 0xFF));
  prog.platform.SetCursorPosition(position);
}

void ShowCursor(Program& prog) {
  uint16_t shape = prog.platform.GetCursor().shape;
  prog.platform.SetCursorShape(static_cast<uint16_t>(shape & 0x1FFF));
}

void HideCursor(Program& prog) {
  uint16_t shape = prog.platform.GetCursor().shape;
  prog.platform.SetCursorShape(static_cast<uint16_t>(shape | 0x2000));
}

CursorState GetCursorState(Program& prog) { return prog.platform.GetCursor(); }

void SetCursorState(Program& prog, const CursorState& state) {
  prog.platform.SetCursorPosition(state.position);
  prog.platform.SetCursorShape(state.shape);
}

void Beep(Program& prog) { prog.platform.Beep(); }

KeyCode ReadKey(Program& prog) { return prog.platform.ReadKey(); }

KeyCode WaitKey(Program& prog) {
  KeyCode key;
  while ((key = prog.platform.ReadKey()) == 0) prog.platform.WaitForInput();
  prog.screen.lastKey = key;
  return key;
}

KeyCode WaitKeyOrResize(Program& prog) {
  for (;;) {
    const int16_t rows = RowsOfPlatform(prog.platform);
    if (rows != prog.screen.rows) {
      prog.screen.rows = rows;
      prog.platform.ScreenLaidOut(rows);
      return key::kResized;
    }
    const KeyCode key = prog.platform.ReadKey();
    if (key != 0) {
      prog.screen.lastKey = key;
      return key;
    }
    prog.platform.WaitForInput();
  }
}

int16_t GetDisplayType(Program& prog) {
  if (prog.screen.displayType == 0) prog.screen.displayType = prog.platform.DisplayType();
  return prog.screen.displayType;
}

uint16_t CellAt(Program& prog, int16_t row, int16_t column) {
  if (!OnScreen(row, column)) return 0;
  return prog.platform.VideoCells()[(row - 1) * kScreenColumns + (column - 1)];
}

}  // namespace tl
