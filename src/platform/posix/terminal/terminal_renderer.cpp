#include "platform/posix/terminal/terminal_renderer.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/posix/terminal/pc_colours.h"
#include "screen/cp437.h"

namespace tl {
namespace {


// A scroll pays when at least this many rows move and change.
constexpr int kMinScrolledRows = 3;

void AppendNumber(std::string& out, int value) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

}  // namespace

TerminalRenderer::TerminalRenderer(RenderStyle style) : style_(style) {
  sent_.assign(static_cast<size_t>(Rows()) * static_cast<size_t>(Columns()), 0);
  for (int b = 0; b < 256; ++b) {
    AppendCp437Glyph(glyphs_[static_cast<size_t>(b)], static_cast<uint8_t>(b));
  }
}

void TerminalRenderer::SetGlyphs(const std::array<std::string, 256>& glyphs) {
  glyphs_ = glyphs;
  Invalidate();
}

void TerminalRenderer::SetStyle(RenderStyle style) {
  style_ = style;
  sent_.assign(static_cast<size_t>(Rows()) * static_cast<size_t>(Columns()), 0);
  Invalidate();
}

void TerminalRenderer::Invalidate() {
  valid_ = false;
  attr_ = -1;
  row_ = -1;
  column_ = -1;
  cursorShown_ = -1;
  shape_ = Shape::kUnknown;
}

bool TerminalRenderer::CursorVisible(CursorState cursor, int rows, int columns) {
  if ((cursor.shape >> 8) & 0x20) return false;
  const int row = cursor.position >> 8;
  const int column = cursor.position & 0xFF;
  return row < rows && column < columns;
}

bool TerminalRenderer::UnderlineCursor(uint16_t shape) {
  const int start = (shape >> 8) & 0x1F;
  const int end = shape & 0x1F;
  return end >= start && end - start <= 2;
}

size_t TerminalRenderer::Cost(const std::string& bytes) const {
  if (!lineFeedReturns_) return bytes.size();
  return bytes.size() + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

void TerminalRenderer::MoveTo(int row, int column, bool glyphNext, std::string& out) {
  const int columns = Columns();
  std::string best = "\x1b[";
  if (row > 0 || column > 0) AppendNumber(best, row + 1);
  if (column > 0) {
    best += ';';
    AppendNumber(best, column + 1);
  }
  best += 'H';
  const auto consider = [&](std::string candidate) {
    if (Cost(candidate) < Cost(best)) best = std::move(candidate);
  };
  const auto forward = [](int count) {
    std::string move = "\x1b[";
    if (count > 1) AppendNumber(move, count);
    return move + 'C';
  };
  // The cells from `from` up to `to` on `row` written again as they are,
  // where they are plain ASCII in the colours in effect.
  const auto rewrite = [&](const std::string& prefix, int from, int to) {
    if (!valid_ || to - from > 8) return;
    std::string move = prefix;
    for (int c = from; c < to; ++c) {
      const uint16_t old = sent_[static_cast<size_t>(row * columns + c)];
      const std::string& glyph = glyphs_[static_cast<uint8_t>(old)];
      if ((old >> 8) != attr_ || glyph.size() != 1 || glyph[0] < 0x20 || glyph[0] >= 0x7F) return;
      move += glyph;
    }
    consider(std::move(move));
  };
  const bool known = row_ >= 0 && column_ >= 0;
  const bool waiting = known && column_ >= columns;  // after the last column
  if (known && row == row_) {
    if (column == 0) consider("\r");
    std::string absolute = "\x1b[";
    if (column > 0) AppendNumber(absolute, column + 1);
    consider(absolute + 'G');
    if (!waiting && column > column_) {
      consider(forward(column - column_));
      rewrite("", column_, column);
    }
  }
  // A row or a few further down by line ends; never past the last row,
  // where a line feed would scroll.
  if (known && row > row_ && row - row_ <= 3 && row < Rows()) {
    if (waiting && row == row_ + 1 && column == 0 && glyphNext && Wraps()) consider("");
    std::string end;
    for (int r = row_; r < row; ++r) end += LineEnd();
    if (column == 0) {
      consider(end);
    } else {
      consider(end + forward(column));
      rewrite(end, 0, column);
    }
  }
  out += best;
  row_ = row;
  column_ = column;
}

void TerminalRenderer::SetScrollRegion(int top, int bottom, std::string& out) {
  out += "\x1b[";
  AppendNumber(out, top + 1);
  out += ';';
  AppendNumber(out, bottom + 1);
  out += 'r';
  row_ = -1;
  column_ = -1;
}

int TerminalRenderer::MonoRendition(uint8_t attr) const {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool reverse = bg > (fg & 0x07);
  const bool bold = (fg & 0x08) != 0;
  return (reverse ? 2 : 0) | (bold ? 1 : 0);
}

void TerminalRenderer::AppendColour(int colour, bool background, std::string& out) const {
  if (style_.trueColour) {
    const uint32_t rgb = kCgaPalette[colour];
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, static_cast<int>(rgb >> 16));
    out += ';';
    AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(rgb & 0xFF));
    return;
  }
  int base = background ? 40 : 30;
  if (colour >= 8) base += 60;  // bright colours; a bright background never blinks
  AppendNumber(out, base + kAnsiOfPc[colour & 7]);
}

void TerminalRenderer::SetAttribute(uint8_t attr, std::string& out) {
  if (attr_ == attr) return;
  if (style_.monochrome) {
    const int want = MonoRendition(attr);
    if (attr_ < 0 || MonoRendition(static_cast<uint8_t>(attr_)) != want) {
      out += "\x1b[0";
      if (want & 1) out += ";1";
      if (want & 2) out += ";7";
      out += 'm';
    }
    attr_ = attr;
    return;
  }
  const int fg = attr & 0x0F;
  const int bg = attr >> 4;
  out += "\x1b[";
  bool first = true;
  if (attr_ < 0 || (attr_ & 0x0F) != fg) {
    AppendColour(fg, false, out);
    first = false;
  }
  if (attr_ < 0 || (attr_ >> 4) != bg) {
    if (!first) out += ';';
    AppendColour(bg, true, out);
  }
  out += 'm';
  attr_ = attr;
}

void TerminalRenderer::ScrollMovedRows(const uint16_t* cells, std::string& out) {
  const int rows = Rows();
  const int columns = Columns();
  const uint16_t* sent = sent_.data();
  // The longest block of rows that moved up (row r now shows what row r + 1
  // showed) and the longest that moved down (row r + 1 now shows row r).
  int upTop = 0, upLength = 0, downTop = 0, downLength = 0;
  for (int direction = 0; direction < 2; ++direction) {
    int runStart = 0, run = 0;
    for (int r = 0; r + 1 < rows; ++r) {
      const bool moved = direction == 0 ? SameRow(cells + r * columns, sent + (r + 1) * columns)
                                        : SameRow(cells + (r + 1) * columns, sent + r * columns);
      run = moved ? run + 1 : 0;
      if (run == 1) runStart = r;
      int& bestTop = direction == 0 ? upTop : downTop;
      int& bestLength = direction == 0 ? upLength : downLength;
      if (run > bestLength) {
        bestLength = run;
        bestTop = runStart;
      }
    }
  }
  const bool up = upLength >= downLength;
  const int top = up ? upTop : downTop;
  const int length = up ? upLength : downLength;
  // The region: the moved rows and the row that comes in.
  const int bottom = top + length;
  if (length < kMinScrolledRows) return;
  int changed = 0;
  for (int r = top; r <= bottom; ++r) {
    if (!SameRow(cells + r * columns, sent + r * columns)) ++changed;
  }
  if (changed < kMinScrolledRows) return;

  SetScrollRegion(top, bottom, out);
  MoveTo(up ? bottom : top, 0, false, out);
  out += up ? style_.scrollUp : style_.scrollDown;
  out += "\x1b[r";
  row_ = -1;
  column_ = -1;

  uint16_t* rowsSent = sent_.data();
  const int incoming = up ? bottom : top;
  if (up) {
    std::copy(rowsSent + (top + 1) * columns, rowsSent + (bottom + 1) * columns, rowsSent + top * columns);
  } else {
    std::copy_backward(rowsSent + top * columns, rowsSent + bottom * columns, rowsSent + (bottom + 1) * columns);
  }
  // What the terminal shows on the row that came in is blank in its own
  // erase colour: mark every cell of it as different, so that all of them
  // are written.
  for (int c = 0; c < columns; ++c) {
    const int i = incoming * columns + c;
    rowsSent[i] = static_cast<uint16_t>(~cells[i]);
  }
}

void TerminalRenderer::Render(const uint16_t* cells, CursorState cursor, std::string& out) {
  const bool scrolls = style_.scrollRegion && !style_.scrollUp.empty() && !style_.scrollDown.empty();
  if (!valid_ || !scrolls || style_.eraseToEnd.empty() || style_.monochrome) {
    Draw(cells, cursor, scrolls, out);
    return;
  }
  // Drawn both ways, in place and over a block scrolled with blank rows
  // coming in, and the shorter is sent.
  std::optional<TerminalRenderer> best;
  std::string bestBytes;
  for (const bool mostlyChanged : {true, false}) {
    TerminalRenderer shifted(*this);
    std::string bytes;
    if (!shifted.ShiftRows(cells, mostlyChanged, bytes)) continue;
    shifted.Draw(cells, cursor, false, bytes);
    if (!best || shifted.Cost(bytes) < shifted.Cost(bestBytes)) {
      best = std::move(shifted);
      bestBytes = std::move(bytes);
    }
  }
  std::string inPlace;
  Draw(cells, cursor, true, inPlace);
  if (best && Cost(bestBytes) < Cost(inPlace)) {
    *this = std::move(*best);
    out += bestBytes;
    return;
  }
  out += inPlace;
}

bool TerminalRenderer::ShiftRows(const uint16_t* cells, bool mostlyChanged, std::string& out) {
  const int rows = Rows();
  const int columns = Columns();
  const uint16_t* sent = sent_.data();
  // The longest block of rows of which at least a quarter changed (or
  // any part, unless `mostlyChanged`), or that are blank now, with two
  // changed rows at least.
  int top = 0, length = 0;
  for (int r = 0, run = 0, changedRows = 0; r < rows; ++r) {
    int changed = 0;
    bool blank = true;
    for (int c = 0; c < columns; ++c) {
      const uint16_t cell = cells[r * columns + c];
      if (!SameLook(cell, sent[r * columns + c])) ++changed;
      if (!SameLook(cell, static_cast<uint16_t>((cells[r * columns] & 0xFF00) | ' '))) blank = false;
    }
    const bool heavy = changed > 0 && (changed * 4 >= columns || !mostlyChanged);
    if (heavy || blank) {
      ++run;
      changedRows += heavy ? 1 : 0;
    } else {
      run = 0;
      changedRows = 0;
    }
    if (run > length && changedRows >= 2) {
      length = run;
      top = r - run + 1;
    }
  }
  if (length < 2) return false;
  const int bottom = top + length - 1;
  // Rows compared by a hash first; a blank row is worth nothing kept.
  std::vector<uint64_t> now(static_cast<size_t>(length)), then(static_cast<size_t>(length));
  std::vector<bool> blankNow(static_cast<size_t>(length));
  for (int r = 0; r < length; ++r) {
    const uint16_t* row = cells + (top + r) * columns;
    blankNow[static_cast<size_t>(r)] = std::all_of(row, row + columns, [row](uint16_t c) {
      return SameLook(c, static_cast<uint16_t>((row[0] & 0xFF00) | ' '));
    });
    uint64_t a = 1469598103934665603ull, b = a;
    for (int c = 0; c < columns; ++c) {
      a = (a ^ cells[(top + r) * columns + c]) * 1099511628211ull;
      b = (b ^ sent[(top + r) * columns + c]) * 1099511628211ull;
    }
    now[static_cast<size_t>(r)] = a;
    then[static_cast<size_t>(r)] = b;
  }
  // The shift that keeps the most rows: row r shows what row r + shift
  // showed (up) or row r - shift (down); with none kept, every line.
  int shift = length, kept = 0;
  bool up = true;
  for (int k = 1; k < length; ++k) {
    for (int direction = 0; direction < 2; ++direction) {
      int same = 0;
      for (int r = 0; r + k < length; ++r) {
        const int to = direction == 0 ? r : r + k;
        const int from = direction == 0 ? r + k : r;
        if (!blankNow[static_cast<size_t>(to)] && now[static_cast<size_t>(to)] == then[static_cast<size_t>(from)] &&
            SameRow(cells + (top + to) * columns, sent + (top + from) * columns)) {
          ++same;
        }
      }
      if (same > kept) {
        kept = same;
        shift = k;
        up = direction == 0;
      }
    }
  }
  // The rows that come in take the block's commonest colours.
  std::array<int, 256> uses{};
  for (int i = top * columns; i < (bottom + 1) * columns; ++i) ++uses[static_cast<size_t>(cells[i] >> 8)];
  const auto commonest = std::max_element(uses.begin(), uses.end()) - uses.begin();
  SetAttribute(static_cast<uint8_t>(commonest), out);
  SetScrollRegion(top, bottom, out);
  if (style_.scrollLines) {
    out += "\x1b[";
    if (shift > 1) AppendNumber(out, shift);
    out += up ? 'S' : 'T';
  } else {
    MoveTo(up ? bottom : top, 0, false, out);
    for (int k = 0; k < shift; ++k) out += up ? style_.scrollUp : style_.scrollDown;
  }
  out += "\x1b[r";
  row_ = -1;
  column_ = -1;

  uint16_t* block = sent_.data() + top * columns;
  const int moved = (length - shift) * columns;
  if (up) {
    std::copy(block + shift * columns, block + length * columns, block);
  } else {
    std::copy_backward(block, block + moved, block + length * columns);
  }
  const uint16_t blank = static_cast<uint16_t>(' ' | (commonest << 8));
  std::fill_n(up ? block + moved : block, shift * columns, blank);
  return true;
}

void TerminalRenderer::Draw(const uint16_t* cells, CursorState cursor, bool scroll, std::string& out) {
  const int columns = Columns();
  const int shown = Rows() * columns;
  if (valid_ && scroll && style_.scrollRegion && !style_.scrollUp.empty() && !style_.scrollDown.empty()) {
    ScrollMovedRows(cells, out);
  }
  // Where each row's blanks up to its end are erased instead of written:
  // from the first of them that changed, when that saves bytes.
  std::array<int, kMaxScreenRows> eraseFrom;
  eraseFrom.fill(-1);
  if (!style_.eraseToEnd.empty() && !style_.monochrome) {
    for (int row = 0; row * columns < shown; ++row) {
      const int end = (row + 1) * columns;
      const uint16_t last = cells[end - 1];
      const auto blank = [&](uint16_t c) {
        return (c >> 8) == (last >> 8) && ((c & 0xFF) == ' ' || (c & 0xFF) == 0);
      };
      if (!blank(last)) continue;
      int from = end - 1;
      while (from > row * columns && blank(cells[from - 1])) --from;
      while (from < end && valid_ && SameLook(sent_[static_cast<size_t>(from)], cells[from])) ++from;
      if (end - from > static_cast<int>(style_.eraseToEnd.size()) + 1) eraseFrom[static_cast<size_t>(row)] = from;
    }
  }
  for (int i = 0; i < shown; ++i) {
    const uint16_t cell = cells[i];
    if (valid_ && SameLook(sent_[static_cast<size_t>(i)], cell)) continue;
    const int row = i / columns;
    const int column = i % columns;
    const bool erase = i == eraseFrom[static_cast<size_t>(row)];
    if (row != row_ || column != column_) MoveTo(row, column, !erase, out);
    SetAttribute(static_cast<uint8_t>(cell >> 8), out);
    if (erase) {
      out += style_.eraseToEnd;
      const int end = (row + 1) * columns;
      for (; i < end; ++i) sent_[static_cast<size_t>(i)] = cells[i];
      --i;
      continue;  // the cursor stays where the erasing began
    }
    out += glyphs_[static_cast<uint8_t>(cell)];
    sent_[static_cast<size_t>(i)] = cell;
    if (column + 1 < columns) {
      column_ = column + 1;
    } else if (Wraps()) {
      column_ = columns;  // waits after the last column
    } else {
      // After the last column terminals differ: the position counts as
      // unknown until the next move.
      row_ = -1;
      column_ = -1;
    }
  }
  valid_ = true;

  if (CursorVisible(cursor, Rows(), Columns())) {
    const Shape want = UnderlineCursor(cursor.shape) ? Shape::kUnderline : Shape::kBlock;
    if (shape_ != want) {
      if (style_.linuxCursor) {
        out += want == Shape::kUnderline ? "\x1b[?2c" : "\x1b[?6c";
      } else {
        out += want == Shape::kUnderline ? "\x1b[4 q" : "\x1b[2 q";
      }
      shape_ = want;
    }
    const int row = cursor.position >> 8;
    const int column = cursor.position & 0xFF;
    if (row != row_ || column != column_) MoveTo(row, column, false, out);
    if (cursorShown_ != 1) {
      out += "\x1b[?25h";
      cursorShown_ = 1;
    }
  } else if (cursorShown_ != 0) {
    out += "\x1b[?25l";
    cursorShown_ = 0;
  }
}

std::string TerminalRenderer::ResetSequence() const {
  std::string out = "\x1b[0m\x1b[?25h";
  out += style_.linuxCursor ? "\x1b[?0c" : "\x1b[0 q";
  return out;
}

}  // namespace tl
