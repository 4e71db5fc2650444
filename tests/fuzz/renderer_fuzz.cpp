// Whatever frames follow one another, on a screen of any size and with any
// of the terminal's shortcuts, what the renderer writes, played into the
// shadow screen's terminal model, shows every frame: each character, its
// colours (a blank by its background alone, as an erase leaves it), and
// the cursor where it is shown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/resident/shadow_screen.h"
#include "platform/posix/terminal/pc_colours.h"
#include "platform/posix/terminal/terminal_renderer.h"
#include "screen/cp437.h"

namespace {

// Hands out the fuzz input one byte at a time. Past the end Next gives 0 for as long as it is
// asked, so a frame begun near the end is still finished, with zeros for its remaining choices.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

// The low three bits are looked up because the PC and ANSI number their colours in different
// orders; bit 3, the bright one, is kept. For 12 the table's entry 4 is taken and 8 is put back.
uint32_t Ansi(int pc) { return tl::kColourAnsi | static_cast<uint32_t>(tl::kAnsiOfPc[pc & 7] | (pc & 8)); }

// A cell holds its character in the low byte and its attribute in the high one, background above
// foreground: 0x1F41 is 'A' with background 1 and foreground 15. The first difference aborts.
void Check(const tl::ShadowScreen& terminal, const std::vector<uint16_t>& cells, int rows, int columns,
           tl::CursorState cursor) {
  const tl::VtModel& model = terminal.Model();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const uint16_t cell = cells[static_cast<size_t>(r * columns + c)];
      const tl::VtCell& shown = model.At(r, c);
      const uint8_t ch = static_cast<uint8_t>(cell);
      const int attr = cell >> 8;
      const bool blank = ch == 0 || ch == ' ';
      const char32_t want = blank ? U' ' : tl::Cp437ToUnicode(ch);
      if (shown.chars[0] != want || shown.pen.bg != Ansi(attr >> 4)) abort();
      if (!blank && shown.pen.fg != Ansi(attr & 15)) abort();
    }
  }
  // The row is the high byte of the position and the column the low byte. A cursor that the
  // renderer counts as not visible may stand anywhere.
  if (tl::TerminalRenderer::CursorVisible(cursor, rows, columns) &&
      (model.CursorRow() != cursor.position >> 8 || model.CursorColumn() != (cursor.position & 0xFF))) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const int rows = 2 + in.Next() % 40;
  const int columns = 1 + in.Next() % 100;
  const uint8_t flags = in.Next();
  tl::RenderStyle style;
  style.rows = rows;
  style.columns = columns;
  if (flags & 1) {
    style.scrollRegion = true;
    style.scrollUp = "\n";
    style.scrollDown = "\x1bM";
    style.scrollLines = (flags & 2) != 0;
  }
  if (flags & 4) style.eraseToEnd = "\x1b[K";
  style.autoWrap = (flags & 8) != 0;
  style.terminalColumns = flags & 16 ? columns : columns + 1;
  const bool lineFeedReturns = (flags & 32) != 0;
  tl::TerminalRenderer renderer(style);
  renderer.SetLineFeedReturns(lineFeedReturns);
  tl::ShadowScreen terminal(rows, columns);

  std::vector<uint16_t> cells(static_cast<size_t>(rows * columns), tl::MakeCell(' ', 0x1F));
  // Renderer and terminal live through all the frames, so what one frame leaves wrong also shows
  // in later ones. Each frame makes one to four changes.
  for (int frame = 0; frame < 64 && !in.Done(); ++frame) {
    // A few changes: rows moved by some lines, runs of cells, rows cut short.
    for (int changes = in.Next() % 4; changes >= 0; --changes) {
      const uint8_t kind = in.Next();
      const int a = in.Next() % rows;
      const int b = in.Next() % rows;
      const uint16_t cell = static_cast<uint16_t>(in.Next() | (in.Next() << 8));
      if (kind % 3 == 0) {
        const int top = std::min(a, b), bottom = std::max(a, b);
        // The shift runs from 1 to the height of the block. With kind 9 and rows 2 to 5 it is 1 +
        // 3 % 4 = 4, so no old row stays and the whole block is filled with the new cell.
        const int shift = 1 + kind / 3 % std::max(1, bottom - top + 1);
        // Rows are read from the old cells and written to a copy; moved in place, some would be
        // overwritten before they were read.
        std::vector<uint16_t> moved(cells);
        for (int r = top; r <= bottom; ++r) {
          const int from = kind & 1 ? r + shift : r - shift;
          for (int c = 0; c < columns; ++c) {
            moved[static_cast<size_t>(r * columns + c)] =
                from >= top && from <= bottom ? cells[static_cast<size_t>(from * columns + c)] : cell;
          }
        }
        cells.swap(moved);
      } else if (kind % 3 == 1) {
        const int start = a * columns + in.Next() % columns;
        const int length = in.Next();
        for (int i = start; i < std::min(start + length, rows * columns); ++i) {
          // The sum may carry into the attribute: 0x1FFF + 1 is 0x2000, a zero character in other
          // colours.
          cells[static_cast<size_t>(i)] = static_cast<uint16_t>(cell + (kind & 4 ? i % 7 : 0));
        }
      } else {
        const int from = in.Next() % columns;
        for (int c = from; c < columns; ++c) {
          cells[static_cast<size_t>(a * columns + c)] = static_cast<uint16_t>((cell & 0xFF00) | (kind & 8 ? 0 : ' '));
        }
      }
    }
    // Both parts may lie one past the last row or column, so positions off the screen are tried
    // too.
    const uint16_t position = static_cast<uint16_t>((in.Next() % (rows + 1)) << 8 | in.Next() % (columns + 1));
    const tl::CursorState cursor{static_cast<uint16_t>(in.Next() & 1 ? 0x0607 : 0x2607), position};
    std::string out;
    renderer.Render(cells.data(), cursor, out);
    // Stands in for a terminal line that turns each line feed into a return and a line feed. The
    // renderer was told to count on that, so the model must get the added returns.
    if (lineFeedReturns) {
      std::string returned;
      for (const char c : out) {
        if (c == '\n') returned += '\r';
        returned += c;
      }
      out.swap(returned);
    }
    terminal.Write(out);
    Check(terminal, cells, rows, columns, cursor);
  }
  return 0;
}
