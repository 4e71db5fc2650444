#include "platform/posix/resident/shadow_screen.h"
#include "platform/posix/resident/shadow_cell.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <cstring>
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
uint8_t PcColour(const VTermState* state, VTermColor colour, uint8_t fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return PcColourOfIndex(colour.indexed.idx);
  vterm_state_convert_color_to_rgb(state, &colour);
  return NearestPc(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

uint32_t PackColour(const VTermColor& c) {
  uint32_t type = static_cast<uint32_t>(c.type) << 24;
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return type & (0x06u << 24);
  if (VTERM_COLOR_IS_INDEXED(&c)) return type | c.indexed.idx;
  return type | (static_cast<uint32_t>(c.rgb.red) << 16) | (static_cast<uint32_t>(c.rgb.green) << 8) | c.rgb.blue;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void AppendColour(std::string& out, const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return;
  out += ';';
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    int i = c.indexed.idx;
    if (i < 8) {
      AppendNumber(out, (foreground ? 30 : 40) + i);
    } else if (i < 16) {
      AppendNumber(out, (foreground ? 90 : 100) + i - 8);
    } else {
      out += foreground ? "38;5;" : "48;5;";
      AppendNumber(out, i);
    }
    return;
  }
  out += foreground ? "38;2;" : "48;2;";
  AppendNumber(out, c.rgb.red);
  out += ';';
  AppendNumber(out, c.rgb.green);
  out += ';';
  AppendNumber(out, c.rgb.blue);
}

struct Pen {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = 0, font = 0;
  VTermColor fg{}, bg{};
};

// One SGR sequence that sets the whole pen from the reset state.
std::string SgrOf(const Pen& pen) {
  std::string out = "\x1b[0";
  if (pen.bold) out += ";1";
  if (pen.italic) out += ";3";
  if (pen.underline == VTERM_UNDERLINE_SINGLE) out += ";4";
  if (pen.underline == VTERM_UNDERLINE_DOUBLE) out += ";21";
  if (pen.underline == VTERM_UNDERLINE_CURLY) out += ";4:3";
  if (pen.blink) out += ";5";
  if (pen.reverse) out += ";7";
  if (pen.strike) out += ";9";
  if (pen.font > 0 && pen.font <= 9) {
    out += ';';
    AppendNumber(out, 10 + pen.font);
  }
  AppendColour(out, pen.fg, true);
  AppendColour(out, pen.bg, false);
  out += 'm';
  return out;
}

Pen PenOfCell(const VTermScreenCell& cell) {
  Pen pen;
  pen.bold = cell.attrs.bold;
  pen.italic = cell.attrs.italic;
  pen.blink = cell.attrs.blink;
  pen.reverse = cell.attrs.reverse;
  pen.strike = cell.attrs.strike;
  pen.underline = static_cast<int>(cell.attrs.underline);
  pen.font = static_cast<int>(cell.attrs.font);
  pen.fg = cell.fg;
  pen.bg = cell.bg;
  return pen;
}

void AppendCup(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, column + 1);
  out += 'H';
}

// libvterm keeps what it decoded from broken UTF-8 as it came, which may
// be no character at all; such a cell shows the replacement character.
uint32_t Shown(uint32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  const bool noCharacter = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
  return control || noCharacter ? 0xFFFD : c;
}

// libvterm marks the right half of a wide character with this.
constexpr uint32_t kWideTail = 0xFFFFFFFFu;

}  // namespace

uint8_t PcColourOfIndex(int ansiIndex) {
  int i = std::clamp(ansiIndex, 0, 15);
  return static_cast<uint8_t>(kAnsiOfPc[i & 7] + (i & 8));
}

// The cells of the screen, as the state layer paints them. Each buffer is a
// ring of rows: the usual scroll of the whole screen moves where the ring
// starts and blanks the rows that come in, so plain output that scrolls
// costs a row per line, not the whole screen.
struct ShadowScreen::Grid {
  // Columns of the last character put: a repeat of a character of width 0
  // (a combining mark with nothing before it) or of none at all never ends
  // in libvterm.
  int lastGlyphWidth = 0;
  std::string lastGlyph;  // its characters, in UTF-8
  struct Cell {
    uint32_t chars[VTERM_MAX_CHARS_PER_CELL];
    VTermScreenCellAttrs attrs;
    VTermColor fg, bg;
    bool protectedCell;
  };
  struct Buffer {
    std::vector<Cell> cells;
    int top = 0;  // the ring's first row
  };

  int rows = 0;
  int columns = 0;
  Buffer buffers[2];
  int active = 0;  // 1 on the alternate screen
  bool reverseScreen = false;
  Cell pen{};  // what erased cells take: the pen, no characters

  Cell* Row(Buffer& b, int row) { return &b.cells[static_cast<size_t>((b.top + row) % rows) * static_cast<size_t>(columns)]; }
  Cell* Row(int row) { return Row(buffers[active], row); }
  const Cell& At(int row, int column) const {
    const Buffer& b = buffers[active];
    return b.cells[static_cast<size_t>((b.top + row) % rows) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
  }

  void Blank(Cell* from, int count) const {
    for (int i = 0; i < count; ++i) from[i] = pen;
  }

  void Allocate(int newRows, int newColumns) {
    rows = newRows;
    columns = newColumns;
    for (Buffer& b : buffers) {
      b.cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), pen);
      b.top = 0;
    }
  }

  // What libvterm's own screen gives for a cell.
  VTermScreenCell Get(int row, int column) const {
    VTermScreenCell out{};
    const Cell& c = At(row, column);
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL; ++i) {
      out.chars[i] = c.chars[i];
      if (c.chars[i] == 0) break;
    }
    out.width = column < columns - 1 && At(row, column + 1).chars[0] == 0xFFFFFFFFu ? 2 : 1;
    out.attrs = c.attrs;
    if (reverseScreen) out.attrs.reverse = !out.attrs.reverse;
    out.fg = c.fg;
    out.bg = c.bg;
    return out;
  }

  static Grid& Of(void* user) { return *static_cast<ShadowScreen*>(user)->grid_; }

  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Grid& g = Of(user);
    g.lastGlyphWidth = info->width;
    g.lastGlyph.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) {
      if (info->chars[i] <= 0x10FFFF) AppendUtf8(g.lastGlyph, static_cast<char32_t>(info->chars[i]));
    }
    if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.columns) return 0;
    Cell* row = g.Row(pos.row);
    Cell& cell = row[pos.col];
    int i = 0;
    for (; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) cell.chars[i] = info->chars[i];
    if (i > 0) {
      cell.attrs = g.pen.attrs;
      cell.fg = g.pen.fg;
      cell.bg = g.pen.bg;
    }
    if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
    for (int col = 1; col < info->width && pos.col + col < g.columns; ++col) row[pos.col + col].chars[0] = 0xFFFFFFFFu;
    cell.protectedCell = info->protected_cell != 0;
    return 1;
  }

  static int ScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    Grid& g = Of(user);
    const bool whole = rect.start_row == 0 && rect.end_row == g.rows && rect.start_col == 0 && rect.end_col == g.columns;
    if (!whole || rightward != 0 || downward == 0) return 0;  // moved and erased cell by cell
    Buffer& b = g.buffers[g.active];
    const int n = std::min(std::abs(downward), g.rows);
    b.top = downward > 0 ? (b.top + n) % g.rows : (b.top - n + g.rows) % g.rows;
    // The rows that came in are blank.
    const int first = downward > 0 ? g.rows - n : 0;
    for (int r = first; r < first + n; ++r) g.Blank(g.Row(r), g.columns);
    return 1;
  }

  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    Grid& g = Of(user);
    const int height = dest.end_row - dest.start_row;
    const int width = dest.end_col - dest.start_col;
    const bool up = dest.start_row <= src.start_row;
    for (int i = 0; i < height; ++i) {
      const int k = up ? i : height - 1 - i;
      std::memmove(g.Row(dest.start_row + k) + dest.start_col, g.Row(src.start_row + k) + src.start_col,
                   static_cast<size_t>(width) * sizeof(Cell));
    }
    return 1;
  }

  static int Erase(VTermRect rect, int selective, void* user) {
    Grid& g = Of(user);
    for (int r = std::max(rect.start_row, 0); r < rect.end_row && r < g.rows; ++r) {
      Cell* row = g.Row(r);
      for (int c = std::max(rect.start_col, 0); c < rect.end_col && c < g.columns; ++c) {
        if (selective && row[c].protectedCell) continue;
        row[c] = g.pen;
      }
    }
    return 1;
  }

  static int InitPen(void* user) {
    Grid& g = Of(user);
    VTermColor fg = g.pen.fg, bg = g.pen.bg;
    g.pen = Cell{};
    g.pen.fg = fg;
    g.pen.bg = bg;
    return 1;
  }

  static int SetPenAttr(VTermAttr attr, VTermValue* value, void* user) {
    Cell& pen = Of(user).pen;
    switch (attr) {
      case VTERM_ATTR_BOLD: pen.attrs.bold = value->boolean != 0; break;
      case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number) & 3u; break;
      case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean != 0; break;
      case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean != 0; break;
      case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean != 0; break;
      case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean != 0; break;
      case VTERM_ATTR_FONT: pen.attrs.font = static_cast<unsigned>(value->number) & 15u; break;
      case VTERM_ATTR_FOREGROUND: pen.fg = value->color; break;
      case VTERM_ATTR_BACKGROUND: pen.bg = value->color; break;
      default: return 0;
    }
    return 1;
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    Grid& g = Of(user);
    if (prop == VTERM_PROP_ALTSCREEN) g.active = value->boolean ? 1 : 0;
    if (prop == VTERM_PROP_REVERSE) g.reverseScreen = value->boolean != 0;
    return OnTermProp(static_cast<int>(prop), value, user);
  }

  // A line that turns double width shows only its left half; the rest is
  // blanked.
  static int SetLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
    Grid& g = Of(user);
    if (row < 0 || row >= g.rows || !now->doublewidth || before->doublewidth) return 1;
    Cell* cells = g.Row(row);
    for (int c = g.columns / 2; c < g.columns; ++c) cells[c] = g.pen;
    return 1;
  }

  static int Resize(int newRows, int newColumns, VTermPos* delta, void* user) {
    Grid& g = Of(user);
    // Fewer rows: blank rows below the cursor go first, then rows leave at
    // the top, so that the cursor's row stays on the screen.
    int shift = 0;
    if (newRows < g.rows) {
      VTermPos cursor;
      vterm_state_get_cursorpos(static_cast<ShadowScreen*>(user)->state_, &cursor);
      int last = g.rows - 1;
      for (; last >= newRows; --last) {
        if (last == cursor.row) break;
        const Cell* row = g.Row(last);
        bool blank = true;
        for (int c = 0; c < g.columns && blank; ++c) blank = row[c].chars[0] == 0;
        if (!blank) break;
      }
      shift = std::max(0, last + 1 - newRows);
    }
    Buffer old[2] = {std::move(g.buffers[0]), std::move(g.buffers[1])};
    const int oldRows = g.rows, oldColumns = g.columns;
    g.Allocate(newRows, newColumns);
    for (int b = 0; b < 2; ++b) {
      const int from = b == g.active ? shift : 0;
      for (int r = 0; r < newRows && r + from < oldRows; ++r) {
        const Cell* src = &old[b].cells[static_cast<size_t>((old[b].top + r + from) % oldRows) * static_cast<size_t>(oldColumns)];
        std::memcpy(g.Row(g.buffers[b], r), src, static_cast<size_t>(std::min(oldColumns, newColumns)) * sizeof(Cell));
      }
    }
    delta->row -= shift;
    return 1;
  }
};

// libvterm 0.1.4 writes out of bounds when a wide character meets a screen
// of one or two columns, so the model is never narrower than four.
constexpr int kMinColumns = 4;

ShadowScreen::ShadowScreen(int rows, int columns)
    : grid_(std::make_unique<Grid>()), rows_(std::max(rows, 1)), columns_(std::max(columns, kMinColumns)) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  // Answers to queries would go to the shell's side; the real terminal
  // gives those itself.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  state_ = vterm_obtain_state(vt_);
  grid_->Allocate(rows_, columns_);
  static const VTermStateCallbacks callbacks = [] {
    VTermStateCallbacks c{};
    c.putglyph = &Grid::PutGlyph;
    c.scrollrect = &Grid::ScrollRect;
    c.moverect = &Grid::MoveRect;
    c.erase = &Grid::Erase;
    c.initpen = &Grid::InitPen;
    c.setpenattr = &Grid::SetPenAttr;
    c.settermprop = &Grid::SetTermProp;
    c.resize = &Grid::Resize;
    c.setlineinfo = &Grid::SetLineInfo;
    return c;
  }();
  vterm_state_set_callbacks(state_, &callbacks, this);
  vterm_state_reset(state_, 1);
}

ShadowScreen::~ShadowScreen() {
  vterm_free(vt_);
  if (probe_ != nullptr) vterm_free(probe_);
}

int ShadowScreen::Advance(uint32_t c) const {
  if (c < 0x300) return 1;
  // libvterm itself tells how far a character moves the cursor: 0 for one
  // that combines with the cell before it, 2 for a wide one.
  if (probe_ == nullptr) {
    probe_ = vterm_new(1, 4);
    vterm_set_utf8(probe_, 1);
    vterm_output_set_callback(
        probe_, [](const char*, size_t, void*) {}, nullptr);
    vterm_state_reset(vterm_obtain_state(probe_), 1);
  }
  std::string bytes = "\x1b[Ha";
  AppendUtf8(bytes, static_cast<char32_t>(c));
  vterm_input_write(probe_, bytes.data(), bytes.size());
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(probe_), &pos);
  return pos.col - 1;
}

std::array<uint32_t, 6> ShadowScreen::PaintedForm(int row, int column, int* width) const {
  VTermScreenCell cell;
  cell = grid_->Get(row, column);
  *width = 1;
  std::array<uint32_t, 6> chars{};
  chars[0] = ' ';
  if (cell.chars[0] == kWideTail) {
    // The right half of a wide character is painted by its left half,
    // unless that one shows as a blank.
    int headWidth = 1;
    if (column > 0 && PaintedForm(row, column - 1, &headWidth)[0] != ' ' && headWidth == 2) chars[0] = kWideTail;
    return chars;
  }
  if (cell.chars[0] == 0) return chars;
  const uint32_t first = Shown(cell.chars[0]);
  const int advance = Advance(first);
  // A character whose width does not match its cell (a wide one whose
  // right half was written over, broken UTF-8 kept in a wide cell), or one
  // that would not fit before the right edge, shows as a blank.
  if ((advance == 0 ? cell.width != 1 : advance != cell.width) || column + cell.width > columns_) return chars;
  size_t n = 0;
  // A combining character that came with nothing to combine with is kept
  // as a cell of its own; written again it would join the cell before it,
  // so it is written after a blank.
  if (advance == 0) chars[n++] = ' ';
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 && n < chars.size(); ++i) {
    chars[n++] = Shown(cell.chars[i]);
  }
  *width = cell.width == 2 ? 2 : 1;
  return chars;
}

int ShadowScreen::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<ShadowScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = static_cast<VTermValue*>(value)->boolean != 0;
  return 1;
}

void ShadowScreen::Write(std::string_view bytes) {
  // Bytes outside an escape sequence go on in one piece; an escape
  // sequence is held until it is complete and goes on whole, so that
  // libvterm never sees one that this filter did not. A repeat never
  // reaches libvterm, which can loop on it for ever: the model repeats the
  // last character itself.
  constexpr size_t kLongestHeld = 4096;
  size_t plainFrom = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (pendingCsi_.empty()) {
      if (b != '\x1b') continue;
      Feed(bytes.data() + plainFrom, i - plainFrom);
      pendingCsi_ = b;
      plainFrom = i + 1;
      continue;
    }
    plainFrom = i + 1;
    const auto u = static_cast<unsigned char>(b);
    const bool csi = pendingCsi_.size() > 1 && pendingCsi_[1] == '[';
    if (u == 0x1B) {
      // A new escape sequence replaces the unfinished one.
      pendingCsi_.assign(1, b);
      overlongCsi_ = false;
    } else if (u == 0x18 || u == 0x1A) {
      // CAN and SUB end the sequence unfinished.
      pendingCsi_.clear();
      overlongCsi_ = false;
    } else if (u < 0x20) {
      // A control inside a sequence acts at once; the sequence goes on.
      Feed(&b, 1);
    } else if (u == 0x7F) {
      // Ignored inside a sequence.
    } else if (u >= 0x80) {
      // No escape sequence goes on with such a byte: the sequence is
      // dropped and the byte read again as an ordinary one.
      pendingCsi_.clear();
      overlongCsi_ = false;
      plainFrom = i;
      --i;
    } else if (pendingCsi_.size() == 1 && b == '[') {
      pendingCsi_ += b;
    } else if (csi ? u <= 0x3F : u <= 0x2F) {
      // Parameters and intermediates. A sequence longer than any terminal
      // takes is dropped whole.
      if (pendingCsi_.size() < kLongestHeld) {
        pendingCsi_ += b;
      } else {
        overlongCsi_ = true;
      }
    } else {
      pendingCsi_ += b;
      // An escape sequence with intermediates never ends in '[': libvterm
      // would read it as the start of a CSI sequence this filter did not see.
      if (!csi && b == '[') overlongCsi_ = true;
      // libvterm keeps sixteen parameters and writes past them.
      if (csi && std::count_if(pendingCsi_.begin(), pendingCsi_.end(), [](char p) { return p == ';' || p == ':'; }) >= 16) {
        overlongCsi_ = true;
      }
      if (!overlongCsi_) {
        if (csi && b == 'b') {
          Repeat(pendingCsi_);
        } else {
          Feed(pendingCsi_.data(), pendingCsi_.size());
        }
      }
      pendingCsi_.clear();
      overlongCsi_ = false;
    }
  }
  Feed(bytes.data() + plainFrom, bytes.size() - plainFrom);
}

void ShadowScreen::Feed(const char* bytes, size_t count) {
  if (count > 0) vterm_input_write(vt_, bytes, count);
}

void ShadowScreen::Repeat(std::string_view sequence) {
  // ESC [ count b, with no private marker and no intermediate byte; any
  // other form is ignored, as terminals ignore a sequence they do not know.
  const std::string_view params = sequence.substr(2, sequence.size() - 3);
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return;
  const Grid& g = *grid_;
  if (g.lastGlyphWidth <= 0 || g.lastGlyph.empty()) return;
  long count = 0;
  for (char d : params) {
    if (d == ';') break;
    count = std::min<long>(count * 10 + (d - '0'), 1L << 20);
  }
  count = std::clamp<long>(count, 1, static_cast<long>(rows_) * columns_);
  std::string glyphs;
  const std::string glyph = g.lastGlyph;
  for (long n = 0; n < count; ++n) glyphs += glyph;
  Feed(glyphs.data(), glyphs.size());
}

void ShadowScreen::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, kMinColumns);
  vterm_set_size(vt_, rows_, columns_);
}

ShadowScreen::Cursor ShadowScreen::GetCursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  Cursor c;
  c.row = std::clamp(pos.row, 0, rows_ - 1);
  c.column = std::clamp(pos.col, 0, columns_ - 1);
  c.visible = cursorVisible_;
  return c;
}

void ShadowScreen::FillCells(std::span<uint16_t> cells, int rows, int columns) const {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      size_t index = static_cast<size_t>(r * columns + c);
      if (index >= cells.size()) return;
      if (r >= rows_ || c >= columns_) {
        cells[index] = MakeCell(' ', 0x07);
        continue;
      }
      VTermScreenCell cell;
      cell = grid_->Get(r, c);
      uint8_t fg = PcColour(state_, cell.fg, 7);
      uint8_t bg = PcColour(state_, cell.bg, 0);
      // Bold shows the bright form of the eight plain colours, as on the
      // terminals that draw it so.
      if (cell.attrs.bold && fg < 8) fg = static_cast<uint8_t>(fg + 8);
      if (cell.attrs.reverse) std::swap(fg, bg);
      int ch = ' ';
      uint32_t u = cell.chars[0];
      if (u != 0 && u != kWideTail) {
        ch = UnicodeToCp437(static_cast<char32_t>(u));
        if (ch <= 0) ch = '?';
      }
      cells[index] = MakeCell(static_cast<uint8_t>(ch), static_cast<uint8_t>((bg << 4) | fg));
    }
  }
}

ShadowScreen::Cell ShadowScreen::CellAt(int row, int column) const {
  VTermScreenCell cell;
  cell = grid_->Get(row, column);
  Cell out;
  int width = 1;
  out.chars = PaintedForm(row, column, &width);
  out.width = width;
  // The right half of a wide character shows nothing of its own.
  if (out.chars[0] == kWideTail) return out;
  const VTermScreenCellAttrs& a = cell.attrs;
  out.attrs = static_cast<uint32_t>(a.bold) | static_cast<uint32_t>(a.underline) << 1 |
              static_cast<uint32_t>(a.italic) << 3 | static_cast<uint32_t>(a.blink) << 4 |
              static_cast<uint32_t>(a.reverse) << 5 | static_cast<uint32_t>(a.strike) << 6 |
              static_cast<uint32_t>(a.font) << 7;
  out.foreground = PackColour(cell.fg);
  out.background = PackColour(cell.bg);
  return out;
}

ShadowScreen::Cell StoredFormOf(const VTermScreenCell& cell) {
  ShadowScreen::Cell out;
  for (size_t i = 0; i < out.chars.size() && cell.chars[i] != 0; ++i) out.chars[i] = cell.chars[i];
  out.width = cell.width;
  const VTermScreenCellAttrs& a = cell.attrs;
  out.attrs = static_cast<uint32_t>(a.bold) | static_cast<uint32_t>(a.underline) << 1 |
              static_cast<uint32_t>(a.italic) << 3 | static_cast<uint32_t>(a.blink) << 4 |
              static_cast<uint32_t>(a.reverse) << 5 | static_cast<uint32_t>(a.strike) << 6 |
              static_cast<uint32_t>(a.font) << 7;
  out.foreground = PackColour(cell.fg);
  out.background = PackColour(cell.bg);
  return out;
}

ShadowScreen::Cell ShadowScreen::StoredCellAt(int row, int column) const {
  return StoredFormOf(grid_->Get(row, column));
}

std::string ShadowScreen::Repaint() const {
  std::string out = "\x1b[?25l";
  std::string current;
  for (int r = 0; r < rows_; ++r) {
    AppendCup(out, r, 0);
    for (int c = 0; c < columns_; ++c) {
      int width = 1;
      std::array<uint32_t, 6> chars = PaintedForm(r, c, &width);
      if (chars[0] == kWideTail) continue;
      VTermScreenCell cell;
      cell = grid_->Get(r, c);
      std::string sgr = SgrOf(PenOfCell(cell));
      if (sgr != current) {
        out += sgr;
        current = sgr;
      }
      for (uint32_t ch : chars) {
        if (ch == 0) break;
        AppendUtf8(out, static_cast<char32_t>(ch));
      }
      c += width - 1;
    }
  }
  // The pen the shell's side writes with next.
  Pen pen;
  VTermValue v;
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &v);
  pen.bold = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &v);
  pen.underline = v.number;
  vterm_state_get_penattr(state_, VTERM_ATTR_ITALIC, &v);
  pen.italic = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &v);
  pen.blink = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &v);
  pen.reverse = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_STRIKE, &v);
  pen.strike = v.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &v);
  pen.font = v.number;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
  pen.fg = v.color;
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
  pen.bg = v.color;
  out += SgrOf(pen);
  Cursor cursor = GetCursor();
  AppendCup(out, cursor.row, cursor.column);
  if (cursor.visible) out += "\x1b[?25h";
  return out;
}

}  // namespace tl
