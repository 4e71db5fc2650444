// Brings a terminal's screen up to date with the cell array (80x25, or
// the rows and columns of its style).
//
// The renderer keeps the frame it sent last and writes only what changed:
// cursor moves, colours (SGR), the UTF-8 glyphs of the code page 437
// characters, and the cursor's visibility (DECTCEM) and shape. Each move
// is the shortest of the forms that get there: CUP, CHA, CUF, CR, a
// line end, the unchanged cells written again, or nothing at all where a
// full row's last cell leaves the cursor to wrap onto the next row (am and
// xenl). Every cell is written out as a character, except that blanks up
// to the end of a row are erased (el) on a terminal that fills erased
// cells with the current background (bce), where that is shorter.
//
// A block of rows moved by one line, as a one-line move in the viewer
// leaves it, is scrolled by the terminal itself where it can, and only the
// row that comes in is written. On a terminal with bce a block of rows
// that nearly all change, as a page step leaves it, may instead be
// scrolled by any number of lines with the rows that come in blank; each
// frame is drawn both ways and the shorter is sent. The renderer produces
// bytes only and touches no terminal itself.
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
  // The scroll region scrolls by n lines in one sequence: SU (ESC [ n S)
  // and SD (ESC [ n T).
  bool scrollLines = false;
  // Automatic margins without the glitch of old (am and xenl): after the
  // last column the cursor waits there, and the next character goes to
  // the start of the next row. Used only where the columns are the
  // terminal's own: `terminalColumns`, its width (0 when not known).
  bool autoWrap = false;
  int terminalColumns = 0;
};

class TerminalRenderer {
 public:
  explicit TerminalRenderer(RenderStyle style = {});

  void SetStyle(RenderStyle style);
  // The bytes that show each code page 437 character (UTF-8 unless set).
  void SetGlyphs(const std::array<std::string, 256>& glyphs);
  // The line discipline turns a line feed into CR LF (OPOST and ONLCR):
  // a line end is then written as the line feed alone.
  void SetLineFeedReturns(bool returns) { lineFeedReturns_ = returns; }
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
  // When a block of rows nearly all changed: scrolls it by the number of
  // lines that keeps the most rows (or all of its lines), the rows that
  // come in erased with the block's commonest colours. False when there
  // is no such block.
  bool ShiftRows(const uint16_t* cells, bool mostlyChanged, std::string& out);
  // Writes the cells that differ, then the cursor.
  void Draw(const uint16_t* cells, CursorState cursor, bool scroll, std::string& out);
  // `glyphNext`: a character is written right after the move, so a
  // cursor waiting after the last column may wrap by itself.
  void MoveTo(int row, int column, bool glyphNext, std::string& out);
  // Sets the scroll region to rows top..bottom (from 0); the terminal puts
  // the cursor at the top left, so where it stands is no longer known.
  void SetScrollRegion(int top, int bottom, std::string& out);
  // What `bytes` cost on the wire.
  size_t Cost(const std::string& bytes) const;
  const char* LineEnd() const { return lineFeedReturns_ ? "\n" : "\r\n"; }
  // Cells that look the same: equal, or both blank (0 or a blank) in the
  // same colours.
  static bool SameLook(uint16_t a, uint16_t b) {
    const auto blank = [](uint16_t c) { return (c & 0xFF) == ' ' || (c & 0xFF) == 0; };
    return a == b || ((a >> 8) == (b >> 8) && blank(a) && blank(b));
  }
  void SetAttribute(uint8_t attr, std::string& out);
  void AppendColour(int colour, bool background, std::string& out) const;
  int MonoRendition(uint8_t attr) const;

  RenderStyle style_;
  std::array<std::string, 256> glyphs_;
  int Rows() const { return std::clamp(style_.rows, 1, kMaxScreenRows); }
  int Columns() const { return std::clamp(style_.columns, 1, kMaxScreenColumns); }
  bool Wraps() const { return style_.autoWrap && style_.terminalColumns == Columns(); }
  bool SameRow(const uint16_t* a, const uint16_t* b) const { return std::equal(a, a + Columns(), b); }

  std::vector<uint16_t> sent_ = std::vector<uint16_t>(kScreenCells);
  bool valid_ = false;      // sent_ is what the terminal shows
  int attr_ = -1;           // colours in effect, -1 unknown
  int row_ = -1;            // terminal cursor position, -1 unknown; a column
  int column_ = -1;         // of Columns() waits after the last (am, xenl)
  int cursorShown_ = -1;    // -1 unknown, 0 hidden, 1 shown
  Shape shape_ = Shape::kUnknown;
  bool lineFeedReturns_ = false;
};

}  // namespace tl
