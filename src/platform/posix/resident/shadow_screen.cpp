#include "platform/posix/resident/shadow_screen.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/terminal/pc_colours.h"
#include "screen/cp437.h"

namespace tl {
namespace {

uint8_t NearestPc(int r, int g, int b) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = r - RedOf(kCgaPalette[i]), dg = g - GreenOf(kCgaPalette[i]), db = b - BlueOf(kCgaPalette[i]);
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// PC colour number of a cell colour; `fallback` for the default colour.
uint8_t PcColour(uint32_t colour, uint8_t fallback) {
  const uint32_t kind = ColourKind(colour);
  const int value = static_cast<int>(colour & 0xFFFFFFu);
  if (kind == kColourAnsi) return PcColourOfIndex(value);
  if (kind == kColourPalette) {
    if (value < 16) return PcColourOfIndex(value);
    if (value < 232) {
      // The 6x6x6 cube.
      constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
      const int i = value - 16;
      return NearestPc(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (value - 232);
    return NearestPc(grey, grey, grey);
  }
  if (kind == kColourRgb) return NearestPc(value >> 16, (value >> 8) & 0xFF, value & 0xFF);
  return fallback;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void AppendColour(std::string& out, uint32_t colour, int base) {
  const uint32_t kind = ColourKind(colour);
  const int value = static_cast<int>(colour & 0xFFFFFFu);
  if (kind == kColourDefault) return;
  out += ';';
  if (kind == kColourAnsi && base != 58) {
    AppendNumber(out, value < 8 ? base + value : base + 60 + value - 8);
    return;
  }
  AppendNumber(out, base == 58 ? 58 : base + 8);
  if (kind == kColourRgb) {
    out += ";2;";
    AppendNumber(out, value >> 16);
    out += ';';
    AppendNumber(out, (value >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, value & 0xFF);
  } else {
    out += ";5;";
    AppendNumber(out, value);
  }
}

// One SGR sequence that sets the whole pen from the reset state.
std::string SgrOf(const VtPen& pen) {
  std::string out = "\x1b[0";
  const uint16_t a = pen.attrs;
  if (a & vtattr::kBold) out += ";1";
  if (a & vtattr::kDim) out += ";2";
  if (a & vtattr::kItalic) out += ";3";
  const int underline = (a & vtattr::kUnderlineMask) >> vtattr::kUnderlineShift;
  if (underline == 1) out += ";4";
  if (underline > 1) {
    out += ";4:";
    AppendNumber(out, underline);
  }
  if (a & vtattr::kBlink) out += ";5";
  if (a & vtattr::kReverse) out += ";7";
  if (a & vtattr::kConceal) out += ";8";
  if (a & vtattr::kStrike) out += ";9";
  if (a & vtattr::kOverline) out += ";53";
  // Each colour in a sequence of its own: a terminal keeps no more than
  // sixteen parameters of one.
  const std::pair<uint32_t, int> colours[] = {{pen.fg, 30}, {pen.bg, 40}, {pen.underline, 58}};
  for (const auto& [colour, base] : colours) {
    if (colour == kColourDefault) continue;
    out += "m\x1b[";
    const size_t at = out.size();
    AppendColour(out, colour, base);
    out.erase(at, 1);  // the separator before it
  }
  out += 'm';
  return out;
}

void AppendCup(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

void AppendMode(std::string& out, const char* prefix, int mode, bool on) {
  out += "\x1b[";
  out += prefix;
  AppendNumber(out, mode);
  out += on ? 'h' : 'l';
}

void AppendCharsets(std::string& out, const VtCharsets& sets) {
  out += "\x1b(";
  out += sets.g[0];
  out += "\x1b)";
  out += sets.g[1];
  out += sets.shift ? '\x0e' : '\x0f';
}

void AppendCell(std::string& out, const VtCell& cell) {
  for (char32_t c : cell.chars) {
    if (c == 0) break;
    AppendUtf8(out, c);
  }
}

// The columns a cluster covers at some point while the terminal writes it
// at `column`: its first character goes in alone, and each character
// joined to it may make it wider before the last makes it narrower.
int Reach(const VtModel& m, std::u32string_view chars, int column) {
  int reach = std::min(VtCharWidth(chars[0]), m.Columns() - column);
  for (size_t n = 1; n <= chars.size(); ++n) reach = std::max(reach, m.WrittenWidth(chars.substr(0, n), column));
  return reach;
}

// The clusters at the end of a row that are written last, as a run: the
// last one is in doubt and given fewer columns than its first character
// takes alone, so that written where it is it would wrap; each one before
// it covers the next for a while when it is written.
struct NarrowRun {
  int row = -1;
  int start = 0;  // the run's first column
  int shift = 0;  // how far left of its place the run is written
};

NarrowRun NarrowRunOf(const VtModel& m, int r, int end) {
  const int columns = m.Columns();
  int head = columns - 1;
  while (head > 0 && m.At(r, head).width == 0) --head;
  const VtCell& last = m.At(r, head);
  const int first = VtCharWidth(last.chars[0]);
  const int shift = head + first - columns;
  if (shift <= 0 || head - shift < 0 || head >= end ||
      m.WrittenWidth(VtModel::Chars(last), head - shift) != last.width) {
    return {};
  }
  NarrowRun run{r, head, shift};
  // A cluster before the run joins it if written where it is it would
  // blank the run's first cell, and written `shift` columns to the left
  // it comes out as wide as it is.
  while (run.start - 1 - run.shift >= 0) {
    int c = run.start - 1;
    while (c > 0 && m.At(r, c).width == 0) --c;
    const VtCell& cell = m.At(r, c);
    const std::u32string_view chars = VtModel::Chars(cell);
    if (chars.empty() || Reach(m, chars, c) <= cell.width || c - run.shift < 0 ||
        c - run.shift + VtCharWidth(chars[0]) > columns || m.WrittenWidth(chars, c - run.shift) != cell.width) {
      break;
    }
    run.start = c;
  }
  return run;
}

}  // namespace

uint8_t PcColourOfIndex(int ansiIndex) {
  int i = std::clamp(ansiIndex, 0, 15);
  return static_cast<uint8_t>(kAnsiOfPc[i & 7] + (i & 8));
}

ShadowScreen::ShadowScreen(int rows, int columns, VtWidthSource* widths) : model_(rows, columns, widths) {}

void ShadowScreen::Write(std::string_view bytes) { parser_.Parse(bytes, model_); }

void ShadowScreen::Resize(int rows, int columns) { model_.Resize(rows, columns); }

ShadowScreen::Cursor ShadowScreen::GetCursor() const {
  Cursor c;
  c.row = model_.CursorRow();
  c.column = model_.CursorColumn();
  c.visible = model_.Modes().cursorVisible;
  return c;
}

void ShadowScreen::FillCells(std::span<uint16_t> cells, int rows, int columns) const {
  const bool reverseScreen = model_.Modes().reverseScreen;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      size_t index = static_cast<size_t>(r * columns + c);
      if (index >= cells.size()) return;
      if (r >= Rows() || c >= Columns()) {
        cells[index] = MakeCell(' ', 0x07);
        continue;
      }
      const VtCell& cell = model_.At(r, c);
      uint8_t fg = PcColour(cell.pen.fg, 7);
      uint8_t bg = PcColour(cell.pen.bg, 0);
      // Bold shows the bright form of the eight plain colours, as on the
      // terminals that draw it so.
      if ((cell.pen.attrs & vtattr::kBold) && fg < 8) fg = static_cast<uint8_t>(fg + 8);
      if (((cell.pen.attrs & vtattr::kReverse) != 0) != reverseScreen) std::swap(fg, bg);
      int ch = ' ';
      const char32_t u = cell.chars[0];
      if (cell.width != 0 && (cell.pen.attrs & vtattr::kConceal) == 0) {
        ch = UnicodeToCp437(u);
        if (ch <= 0) ch = '?';
      }
      cells[index] = MakeCell(static_cast<uint8_t>(ch), static_cast<uint8_t>((bg << 4) | fg));
    }
  }
}

ShadowScreen::Cell ShadowScreen::CellAt(int row, int column) const {
  const VtCell& cell = model_.At(row, column);
  Cell out;
  for (int i = 0; i < VtCell::kMaxChars; ++i) out.chars[static_cast<size_t>(i)] = cell.chars[i];
  if (cell.width == 0) out.chars = {kWideTail};
  out.width = cell.width;
  out.attrs = cell.pen.attrs;
  out.foreground = cell.pen.fg;
  out.background = cell.pen.bg;
  out.underline = cell.pen.underline;
  return out;
}

std::string ShadowScreen::Repaint() const {
  const VtModel& m = model_;
  const int rows = m.Rows(), columns = m.Columns();
  // From a known state: no region, no origin mode, wrapping on, no
  // inserting, ASCII, the plain pen.
  std::string out = "\x1b[?25l\x1b[0m\x1b[r\x1b[?6l\x1b[?7h\x1b[4l\x1b[20l\x1b(B\x1b)B\x0f";
  std::string current = "\x1b[0m";
  auto pen = [&](const VtPen& p) {
    std::string sgr = SgrOf(p);
    if (sgr != current) {
      out += sgr;
      current = std::move(sgr);
    }
  };
  std::u32string_view previous;  // the cluster written last
  std::vector<NarrowRun> narrowAtTheEnd;  // the runs put last
  // Every row erased first, so that no row stays joined to the next
  // where the terminal had them joined.
  for (int r = 0; r < rows; ++r) {
    AppendCup(out, r, 0);
    out += "\x1b[2K";
  }
  for (int r = 0; r < rows; ++r) {
    // A row the one before wrapped into is reached by that wrap, so that
    // the terminal keeps the two joined.
    if (r == 0 || !m.Wrapped(r - 1)) {
      AppendCup(out, r, 0);
      previous = {};
    }
    // Plain blanks at the end of a row that does not wrap are erased.
    int end = columns;
    if (!m.Wrapped(r)) {
      const VtCell& last = m.At(r, columns - 1);
      const VtPen blankPen{0, kColourDefault, last.pen.bg, kColourDefault};
      while (end > 0) {
        const VtCell& c = m.At(r, end - 1);
        if (!(c.chars[0] == U' ' && c.chars[1] == 0 && c.width == 1 && c.pen == blankPen)) break;
        --end;
      }
    }
    // A row reached by a wrap is reached by writing its first cell.
    if (r > 0 && m.Wrapped(r - 1)) end = std::max(end, 1);
    // Blanks left for a cluster that went on in the next row are left to
    // the terminal, which wraps that cluster itself.
    if (m.Wrapped(r) && r + 1 < rows) end = std::min(end, columns - m.WrapPad(r));
    // A cluster in doubt at the end of the row that the terminal gives
    // fewer columns than its first character takes alone would wrap if it
    // were written where it is: blanks hold its place and that of the run
    // it ends (and the row's wrap), and the run is put there once the
    // screen is written.
    const NarrowRun run = NarrowRunOf(m, r, end);
    if (run.row >= 0) narrowAtTheEnd.push_back(run);
    for (int c = 0; c < end; ++c) {
      const VtCell& cell = m.At(r, c);
      if (cell.width == 0) continue;
      if (run.row >= 0 && c >= run.start) {
        pen(cell.pen);
        out.append(cell.width, ' ');
        previous = {};
        continue;
      }
      pen(cell.pen);
      // Two cells that would run together into one cluster (a regional
      // indicator after a lone one, an emoji after a joiner) are kept
      // apart by a sequence between them.
      if (VtContinuesCluster(previous, cell.chars[0])) out += current;
      const int pad = c == 0 && r > 0 && m.Wrapped(r - 1) ? m.WrapPad(r - 1) : 0;
      const VtPen padPen = pad > 0 ? m.At(r - 1, columns - pad).pen : VtPen{};
      if (pad > 0 && padPen.bg != cell.pen.bg && padPen == VtPen{0, kColourDefault, padPen.bg, kColourDefault}) {
        // The terminal blanks the columns a cluster leaves at the end of
        // a row in the colour it writes the cluster in: the cluster goes
        // first in the colour of those blanks, then again in its own.
        pen(padPen);
        AppendCell(out, cell);
        AppendCup(out, r, 0);
        pen(cell.pen);
      }
      const std::u32string_view chars = VtModel::Chars(cell);
      const int whole = m.WrittenWidth(chars, c);
      if (whole > cell.width && cell.width >= VtCharWidth(cell.chars[0]) && columns - cell.width > c && pad == 0 &&
          !(c == 0 && r > 0 && m.Wrapped(r - 1))) {
        // A cluster in doubt that the end of a row held narrower than the
        // terminal gives it, and that was moved left since: it is written
        // where the end of the row holds it as narrow, and moved back by
        // deleting the columns before it.
        AppendCup(out, r, columns - cell.width);
        AppendCell(out, cell);
        AppendCup(out, r, c);
        out += "\x1b[";
        AppendNumber(out, columns - cell.width - c);
        out += 'P';
        AppendCup(out, r, c + cell.width);
      } else {
        AppendCell(out, cell);
      }
      previous = chars;
    }
    if (end < columns) {
      pen(VtPen{0, kColourDefault, m.At(r, columns - 1).pen.bg, kColourDefault});
      out += "\x1b[K";
    }
  }
  // Each such run is written left of its place, where the last first
  // character fits, and moved into place by inserting columns before it;
  // what the insert moved is written again.
  for (const NarrowRun& run : narrowAtTheEnd) {
    const int r = run.row;
    // The cells from `from` to `to`, the first at column `at`.
    auto write = [&](int from, int to, int at) {
      AppendCup(out, r, at);
      previous = {};
      for (int c = from; c < to; ++c) {
        const VtCell& cell = m.At(r, c);
        if (cell.width == 0) continue;
        pen(cell.pen);
        if (VtContinuesCluster(previous, cell.chars[0])) out += current;
        AppendCell(out, cell);
        previous = VtModel::Chars(cell);
      }
    };
    const int at = run.start - run.shift;
    write(run.start, columns, at);
    AppendCup(out, r, at);
    out += "\x1b[";
    AppendNumber(out, run.shift);
    out += '@';
    int from = at;
    while (from > 0 && m.At(r, from).width == 0) --from;
    write(from, run.start, from);
  }
  // The tab stops, whatever the terminal had.
  out += "\x1b[3g";
  for (int c = 0; c < columns; ++c) {
    if (!m.TabStop(c)) continue;
    AppendCup(out, 0, c);
    out += "\x1bH";
  }
  const VtSavedCursor& saved = m.Saved();
  if (saved.set) {
    if (saved.origin) out += "\x1b[?6h";
    // The region is still the whole screen: the place is the same in
    // origin mode.
    AppendCup(out, saved.row, saved.column);
    pen(saved.pen);
    AppendCharsets(out, saved.charsets);
    out += "\x1b" "7";
    if (saved.origin) out += "\x1b[?6l";
    AppendCharsets(out, VtCharsets{});
  }
  if (m.Top() != 0 || m.Bottom() != rows - 1) {
    out += "\x1b[";
    AppendNumber(out, m.Top() + 1);
    out += ';';
    AppendNumber(out, m.Bottom() + 1);
    out += 'r';
  }
  const VtModes& modes = m.Modes();
  if (modes.origin) out += "\x1b[?6h";
  const int originTop = modes.origin ? m.Top() : 0;
  if (m.PendingWrap()) {
    // The last cell written again leaves the cursor waiting to wrap.
    int c = columns - 1;
    while (m.At(m.CursorRow(), c).width == 0 && c > 0) --c;
    AppendCup(out, m.CursorRow() - originTop, c);
    const VtCell& cell = m.At(m.CursorRow(), c);
    pen(cell.pen);
    AppendCell(out, cell);
  } else {
    AppendCup(out, m.CursorRow() - originTop, m.CursorColumn());
  }
  pen(m.Pen());
  AppendCharsets(out, m.Charsets());
  if (!modes.autowrap) out += "\x1b[?7l";
  if (modes.insert) out += "\x1b[4h";
  if (modes.newline) out += "\x1b[20h";
  AppendMode(out, "?", 1, modes.cursorKeys);
  AppendMode(out, "?", 5, modes.reverseScreen);
  AppendMode(out, "?", 1004, modes.focusEvents);
  AppendMode(out, "?", 2004, modes.bracketedPaste);
  for (size_t bit = 0; bit < std::size(kMouseModes); ++bit) {
    AppendMode(out, "?", kMouseModes[bit], ((modes.mouse >> bit) & 1u) != 0);
  }
  out += modes.keypad ? "\x1b=" : "\x1b>";
  out += "\x1b[";
  AppendNumber(out, modes.cursorShape);
  out += " q";
  if (modes.cursorVisible) out += "\x1b[?25h";
  return out;
}

}  // namespace tl
