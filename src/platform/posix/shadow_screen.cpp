#include "platform/posix/shadow_screen.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>

#include "platform/platform.h"
#include "screen/cp437.h"

namespace tl {
namespace {

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, light grey).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The CGA palette, by PC colour number.
constexpr uint8_t kCga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

uint8_t NearestPc(int r, int g, int b) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = r - kCga[i][0], dg = g - kCga[i][1], db = b - kCga[i][2];
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// PC colour number of a cell colour; `fallback` for the default colour.
uint8_t PcColour(const VTermScreen* screen, VTermColor colour, uint8_t fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return PcColourOfIndex(colour.indexed.idx);
  vterm_screen_convert_color_to_rgb(screen, &colour);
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
  return static_cast<uint8_t>(kAnsiToPc[i & 7] + (i & 8));
}

// libvterm 0.1.4 writes out of bounds when a wide character meets a screen
// of one or two columns, so the model is never narrower than four.
constexpr int kMinColumns = 4;

ShadowScreen::ShadowScreen(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, kMinColumns)) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  // Answers to queries would go to the shell's side; the real terminal
  // gives those itself.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return OnTermProp(static_cast<int>(prop), value, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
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
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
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
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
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
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      uint8_t fg = PcColour(screen_, cell.fg, 7);
      uint8_t bg = PcColour(screen_, cell.bg, 0);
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
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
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
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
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
