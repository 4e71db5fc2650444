// Brings a terminal's screen up to date with the cell array (80x25, or
// the rows and columns of its style).
//
// The renderer keeps the frame it sent last and writes only what changed:
// cursor moves (CUP), colours (SGR), the UTF-8 glyphs of the code page 437
// characters, and the cursor's visibility (DECTCEM) and shape. Every cell
// is written out as a character, except that blanks up to the end of a row
// are erased (el) on a terminal that fills erased cells with the current
// background (bce), where that is shorter. A block of rows moved by one line, as a one-line move in the
// viewer leaves it, is scrolled by the terminal itself where it can, and
// only the row that comes in is written. The renderer produces bytes only
// and touches no terminal itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tl {

struct RenderStyle {
  // Colours as the exact CGA palette (SGR 38;2 and 48;2) instead of the
  // sixteen ANSI colours.
  bool trueColour = false;
  // A terminal without colours: light backgrounds show as reverse video,
  // bright foregrounds as bold.
  bool monochrome = false;
  // The Linux console's own cursor shape sequence (ESC [ ? n c) instead of
  // DECSCUSR, which it does not know.
  bool linuxCursor = false;
  // The rows and columns of the cell array, all of them shown.
  int rows = kScreenRows;
  int columns = kScreenColumns;
  // The terminal's own scrolling, where its terminfo entry has it: a scroll
  // region (DECSTBM), the sequence that scrolls the region up one line with
  // the cursor on its bottom row (ind, or indn of 1), and the one that
  // scrolls it down one line with the cursor on its top row (ri, or rin of
  // 1). Without all three every changed cell is written.
  bool scrollRegion = false;
  std::string scrollUp;
  std::string scrollDown;
  // Erase to the end of the line, on a terminal whose erased cells take
  // the current background (bce); empty to write blanks instead.
  std::string eraseToEnd;
};

class TerminalRenderer {
 public:
  explicit TerminalRenderer(RenderStyle style = {});

  void SetStyle(RenderStyle style);
  // The bytes that show each code page 437 character (UTF-8 unless set).
  void SetGlyphs(const std::array<std::string, 256>& glyphs);
  const RenderStyle& Style() const { return style_; }

  // Forgets what the terminal shows: the next Render writes every cell and
  // sets colours, cursor position, visibility and shape afresh.
  void Invalidate();

  // Appends to `out` the bytes that turn the last frame into `cells` (the
  // style's rows and columns of words, row after row, character in the low
  // byte, attribute in the high byte) with the cursor as `cursor`
  // describes it.
  void Render(const uint16_t* cells, CursorState cursor, std::string& out);

  // Puts the terminal's own settings back: cursor shown, default colours,
  // default cursor shape.
  std::string ResetSequence() const;

  // A cursor that is shown is drawn as an underline when it is thin (the
  // overwrite cursor, scan lines 6-7 or 11-12), otherwise as a block (the
  // insert cursor, 0-7 or 5-12 and up).
  static bool CursorVisible(CursorState cursor, int rows = kScreenRows, int columns = kScreenColumns);
  static bool UnderlineCursor(uint16_t shape);

 private:
  enum class Shape : int8_t { kUnknown, kUnderline, kBlock };

  // When the new frame is the last one with a block of rows moved up or
  // down by one (a one-line move), lets the terminal scroll the block and
  // leaves only the row that came in to be written, over its full width.
  void ScrollMovedRows(const uint16_t* cells, std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetAttribute(uint8_t attr, std::string& out);
  void AppendColour(int colour, bool background, std::string& out) const;
  int MonoRendition(uint8_t attr) const;

  RenderStyle style_;
  std::array<std::string, 256> glyphs_;
  int Rows() const { return std::clamp(style_.rows, 1, kMaxScreenRows); }
  int Columns() const { return std::clamp(style_.columns, 1, kMaxScreenColumns); }
  bool SameRow(const uint16_t* a, const uint16_t* b) const { return std::equal(a, a + Columns(), b); }

  std::vector<uint16_t> sent_ = std::vector<uint16_t>(kScreenCells);
  bool valid_ = false;      // sent_ is what the terminal shows
  int attr_ = -1;           // colours in effect, -1 unknown
  int row_ = -1;            // terminal cursor position, -1 unknown
  int column_ = -1;
  int cursorShown_ = -1;    // -1 unknown, 0 hidden, 1 shown
  Shape shape_ = Shape::kUnknown;
};

}  // namespace tl
