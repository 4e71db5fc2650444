#include "platform/posix/terminal/terminal_renderer.h"

#include <algorithm>
#include <charconv>

#include "platform/posix/terminal/pc_colours.h"
#include "screen/cp437.h"

namespace tl {
namespace {


// Up to this many unchanged ASCII cells in the colours in effect are
// written again instead of jumped over: that is shorter than a cursor move.
constexpr int kMaxRewrite = 3;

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

void TerminalRenderer::MoveTo(int row, int column, std::string& out) {
  // The start of the next row: carriage return and line feed, shorter than
  // CUP. Never from the last row, where a line feed would scroll.
  if (column == 0 && row_ >= 0 && column_ >= 0 && row == row_ + 1 && row < Rows()) {
    out += "\r\n";
    row_ = row;
    column_ = 0;
    return;
  }
  out += "\x1b[";
  if (row == row_) {
    // Same row: CHA, shorter than CUP.
    if (column > 0) AppendNumber(out, column + 1);
    out += 'G';
  } else {
    if (row > 0 || column > 0) AppendNumber(out, row + 1);
    if (column > 0) {
      out += ';';
      AppendNumber(out, column + 1);
    }
    out += 'H';
  }
  row_ = row;
  column_ = column;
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

  out += "\x1b[";
  AppendNumber(out, top + 1);
  out += ';';
  AppendNumber(out, bottom + 1);
  out += 'r';
  // Setting the region puts the cursor at the top left.
  row_ = -1;
  column_ = -1;
  MoveTo(up ? bottom : top, 0, out);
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
  const int columns = Columns();
  const int shown = Rows() * columns;
  if (valid_ && style_.scrollRegion && !style_.scrollUp.empty() && !style_.scrollDown.empty()) {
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
      while (from < end && valid_ && sent_[static_cast<size_t>(from)] == cells[from]) ++from;
      if (end - from > static_cast<int>(style_.eraseToEnd.size()) + 1) eraseFrom[static_cast<size_t>(row)] = from;
    }
  }
  for (int i = 0; i < shown; ++i) {
    const uint16_t cell = cells[i];
    if (valid_ && sent_[static_cast<size_t>(i)] == cell) continue;
    const int row = i / columns;
    const int column = i % columns;
    if (row != row_ || column != column_) {
      bool rewritten = false;
      if (valid_ && row == row_ && column_ >= 0 && column > column_ &&
          column - column_ <= kMaxRewrite) {
        const int from = row * columns + column_;
        rewritten = true;
        for (int j = from; j < i; ++j) {
          const uint16_t old = sent_[static_cast<size_t>(j)];
          const int ch = old & 0xFF;
          if ((old >> 8) != attr_ || ch < 0x20 || ch >= 0x7F) rewritten = false;
        }
        if (rewritten) {
          for (int j = from; j < i; ++j) out += glyphs_[static_cast<uint8_t>(sent_[static_cast<size_t>(j)])];
          column_ = column;
        }
      }
      if (!rewritten) MoveTo(row, column, out);
    }
    SetAttribute(static_cast<uint8_t>(cell >> 8), out);
    if (i == eraseFrom[static_cast<size_t>(row)]) {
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
    } else {
      // After the last column terminals differ (pending wrap): the
      // position counts as unknown until the next move.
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
    if (row != row_ || column != column_) MoveTo(row, column, out);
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
