// The text screen and keyboard layer: cells written straight into the
// 80x25 cell array, boxes and frames, the hardware cursor, the whole-screen
// save and restore, the bell and the keyboard.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tl {

struct Program;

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
// Not a key: the screen's height changed while a screen waited for a key
// with WaitKeyOrResize, and the screen must be laid out afresh.
inline constexpr KeyCode kResized = -512;
}  // namespace key

// Frame styles: 1 single, 2 double, 3 double horizontal with single
// vertical, 4 single horizontal with double vertical; any other value v
// frames with character v.
using FrameStyle = int16_t;

// The program-wide state of the screen layer.
struct ScreenState {
  // The saved screen: 2000 cells used of 2001, character low byte.
  std::vector<uint16_t> screenBuffer;
  KeyCode lastKey = 0;
  int16_t displayType = 0;  // 0 until probed
  // Rows of the screen taken over (24 or 25): the last one is the key bar
  // and message row. Taken when the screen is saved, and again whenever
  // a screen that lays itself out afresh waits for a key.
  int16_t rows = kScreenRows;
};

// The last row of the screen: the key bar and messages.
int16_t BottomRow(const Program& prog);

// Writes the bytes of text into consecutive cells from (row, column); a text
// passing column 80 goes on in column 1 of the next row. Cells past the end
// of the screen are not written. The cursor does not move.
void PrintAt(Program& prog, std::string_view text, int16_t row, int16_t column, TextAttr attr);
void ClearBox(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right, TextAttr attr);
void DrawFrame(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right,
               FrameStyle style, TextAttr attr);
void DrawWindow(Program& prog, int16_t top, int16_t left, int16_t bottom, int16_t right,
                FrameStyle style, TextAttr attr);
void SaveScreen(Program& prog);
void RestoreScreen(Program& prog);
void MoveCursor(Program& prog, int16_t row, int16_t column);
void ShowCursor(Program& prog);
void HideCursor(Program& prog);
CursorState GetCursorState(Program& prog);
void SetCursorState(Program& prog, const CursorState& state);
void Beep(Program& prog);
// Does not wait: the next key, or 0.
KeyCode ReadKey(Program& prog);
// Waits for a key, stores it in lastKey and returns it.
KeyCode WaitKey(Program& prog);
// WaitKey for a screen that can draw itself again at another height: when
// the screen's rows change meanwhile, BottomRow follows and the result is
// key::kResized (lastKey is left alone).
KeyCode WaitKeyOrResize(Program& prog);
int16_t GetDisplayType(Program& prog);

// The cell at (row, column), both 1-based.
uint16_t CellAt(Program& prog, int16_t row, int16_t column);

}  // namespace tl
