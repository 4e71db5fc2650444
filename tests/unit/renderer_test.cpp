// The terminal renderer: what it writes for a frame, checked byte for byte
// where the bytes matter and through a small terminal model where the
// result on screen matters.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "screen/cp437.h"
#include "platform/posix/terminal/terminal_renderer.h"

namespace tl {
namespace {

using Cells = std::array<uint16_t, kScreenCells>;

constexpr CursorState kHidden{0x2607, 0};

// Takes one-based rows and columns, as CUP does, so a test can use the same numbers in a cell
// index and in the expected bytes. With 80 columns, row 11, column 41 is cell 10 * 80 + 40 = 840.
// Nothing checks the range.
int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }

// Just enough of a terminal to replay what the renderer writes: CUP, CHA,
// SGR with the sixteen ANSI colours, DECTCEM, DECSCUSR, UTF-8 text, CR, EL
// filling with the current colours (bce), and a scroll region (DECSTBM) with line feed and reverse index. A line that
// scrolls in is filled with stray cells, as a terminal's own erase colour
// would leave it: what the renderer leaves there shows.
class TerminalModel {
 public:
  TerminalModel() {
    // The reverse of the renderer's glyph lookup. Code 0 is left out because it shows as a blank,
    // and a blank has to read back as 0x20.
    for (int code = 1; code < 256; ++code) glyphs_[Cp437ToUnicode(static_cast<uint8_t>(code))] = code;
    // Set last, so that a blank reads back as 0x20 whatever the loop stored for it.
    glyphs_[0x20] = 0x20;
  }

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == '\n') {
        ASSERT_GE(row_, 0) << "line feed at an unknown position";
        if (lineFeedReturns) {
          column_ = 0;
          pending_ = false;
        }
        ASSERT_FALSE(pending_) << "line feed after the last column";
        if (row_ == bottom_) {
          Scroll(true);
          ++scrolls_;
        } else if (row_ + 1 < kScreenRows) {
          ++row_;
        }
        ++i;
        continue;
      }
      if (b == '\r') {
        ASSERT_GE(row_, 0) << "carriage return at an unknown row";
        column_ = 0;
        pending_ = false;
        ++i;
        continue;
      }

      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == 'M') {
        ASSERT_GE(row_, 0) << "reverse index at an unknown position";
        if (row_ == top_) {
          Scroll(false);
          ++scrolls_;
        } else if (row_ > 0) {
          --row_;
        }
        i += 2;
        continue;
      }
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        ASSERT_LT(end, bytes.size());
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      char32_t ch = b;
      int length = 1;
      if (b >= 0xF0) { ch = b & 0x07; length = 4; }
      else if (b >= 0xE0) { ch = b & 0x0F; length = 3; }
      else if (b >= 0xC0) { ch = b & 0x1F; length = 2; }
      for (int k = 1; k < length; ++k) ch = (ch << 6) | (bytes[i + k] & 0x3F);
      i += length;
      ASSERT_TRUE(glyphs_.count(ch)) << "not a code page 437 glyph: " << static_cast<uint32_t>(ch);
      if (pending_) {
        // Automatic margins: the character goes to the next row.
        ASSERT_LT(row_ + 1, kScreenRows) << "a wrap that would scroll the screen";
        ++row_;
        column_ = 0;
        pending_ = false;
      }
      ASSERT_TRUE(row_ >= 0 && row_ < kScreenRows && column_ >= 0 && column_ < kScreenColumns)
          << "text written at an unknown position";
      screen_[row_ * kScreenColumns + column_] =
          static_cast<uint16_t>(glyphs_[ch] | (Attribute() << 8));
      if (++column_ == kScreenColumns) {
        if (autoWrap) {
          column_ = kScreenColumns - 1;
          pending_ = true;
        } else {
          column_ = -1;  // terminals differ here: unknown
        }
      }
    }
  }

  // How the terminal behaves: a line feed that returns the carriage too
  // (the line discipline's ONLCR), automatic margins with the cursor
  // waiting after the last column (am, xenl), lines scrolled in blank in
  // the current colours (bce).
  bool lineFeedReturns = false;
  bool autoWrap = false;
  bool bce = false;

  const Cells& screen() const { return screen_; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorShown() const { return cursorShown_; }
  int cursorStyle() const { return cursorStyle_; }
  int scrolls() const { return scrolls_; }
  // True for a new model as well, since the region starts as the whole screen.
  bool regionReset() const { return top_ == 0 && bottom_ == kScreenRows - 1; }

 private:
  void Scroll(bool up) {
    const int first = top_ * kScreenColumns, last = (bottom_ + 1) * kScreenColumns;
    if (up) {
      std::copy(screen_.begin() + first + kScreenColumns, screen_.begin() + last, screen_.begin() + first);
    } else {
      std::copy_backward(screen_.begin() + first, screen_.begin() + last - kScreenColumns, screen_.begin() + last);
    }
    const int incoming = up ? bottom_ : top_;
    const uint16_t fill = bce ? static_cast<uint16_t>(' ' | (Attribute() << 8)) : static_cast<uint16_t>(0x4E00 | '~');
    for (int c = 0; c < kScreenColumns; ++c) screen_[incoming * kScreenColumns + c] = fill;
  }

  // Returns field n, counted from 0. A missing field and an empty one both give the fallback, so
  // "24" followed by H means row 24, column 1.
  static int Param(const std::string& s, size_t n, int fallback) {
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
      start = s.find(';', start);
      if (start == std::string::npos) return fallback;
      ++start;
    }
    const size_t end = s.find(';', start);
    const std::string field = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return field.empty() ? fallback : std::stoi(field);
  }

  void Csi(const std::string& params, char command) {
    if (command == 'H') {
      row_ = Param(params, 0, 1) - 1;
      column_ = Param(params, 1, 1) - 1;
      pending_ = false;
    } else if (command == 'G') {
      ASSERT_GE(row_, 0) << "CHA at an unknown row";
      column_ = Param(params, 0, 1) - 1;
      pending_ = false;
    } else if (command == 'C') {
      ASSERT_TRUE(row_ >= 0 && column_ >= 0 && !pending_) << "CUF from an unknown position";
      column_ = std::min(column_ + Param(params, 0, 1), kScreenColumns - 1);
    } else if (command == 'S' || command == 'T') {
      for (int n = Param(params, 0, 1); n > 0; --n) Scroll(command == 'S');
      ++scrolls_;
    } else if (command == 'm') {
      for (size_t n = 0;; ++n) {
        const int v = Param(params, n, -1);
        if (v < 0) break;
        if (v >= 30 && v <= 37) fg_ = v - 30;
        else if (v >= 90 && v <= 97) fg_ = v - 90 + 8;
        else if (v >= 40 && v <= 47) bg_ = v - 40;
        else if (v >= 100 && v <= 107) bg_ = v - 100 + 8;
        else ADD_FAILURE() << "unexpected SGR " << v;
      }
    } else if (params == "?25" && (command == 'h' || command == 'l')) {
      cursorShown_ = command == 'h';
    } else if (command == 'q') {
      cursorStyle_ = Param(params, 0, 0);
    } else if (command == 'K' && params.empty()) {
      // Erase to the end of the line, with the current background (bce).
      ASSERT_TRUE(row_ >= 0 && column_ >= 0 && !pending_) << "erase at an unknown position";
      for (int c = column_; c < kScreenColumns; ++c) {
        screen_[row_ * kScreenColumns + c] = static_cast<uint16_t>(' ' | (Attribute() << 8));
      }
    } else if (command == 'r') {
      top_ = Param(params, 0, 1) - 1;
      bottom_ = Param(params, 1, kScreenRows) - 1;
      ASSERT_LT(top_, bottom_);
      row_ = 0;
      column_ = 0;
      pending_ = false;
    } else {
      ADD_FAILURE() << "unexpected sequence " << params << command;
    }
  }

  int Attribute() const {
    // ANSI counts red as 1 and blue as 4, the PC the other way round, so bits 0 and 2 change
    // places and bit 3 stays as the bright bit. For 97;44 the foreground is 15 and stays 15, the
    // background 4 becomes 1, and the attribute is 0x1F.
    static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. With
    // a colour still at -1 the mask gives 7, so the table index stays in range.
    EXPECT_GE(fg_, 0) << "text written before its colours were set";
    EXPECT_GE(bg_, 0) << "text written before its colours were set";
    const int fg = kPcOfAnsi[fg_ & 7] | (fg_ & 8);
    const int bg = kPcOfAnsi[bg_ & 7] | (bg_ & 8);
    return bg << 4 | fg;
  }

  std::map<char32_t, int> glyphs_;
  Cells screen_{};
  int row_ = -1, column_ = -1, fg_ = -1, bg_ = -1;
  bool pending_ = false;
  bool cursorShown_ = false;
  int cursorStyle_ = -1;
  // Zero-based, and both ends belong to the region.
  int top_ = 0, bottom_ = kScreenRows - 1;
  int scrolls_ = 0;
};

// Cell 0 shows as a blank, like cell 0x20.
Cells Shown(Cells cells) {
  // The frame came in by value, so the caller's cells keep their zeros. The attribute is kept:
  // 0x1F00 becomes 0x1F20, the form in which the model reads a blank back.
  for (uint16_t& cell : cells) {
    if ((cell & 0xFF) == 0) cell = static_cast<uint16_t>(cell | 0x20);
  }
  return cells;
}

Cells RandomCells(std::mt19937& random) {
  Cells cells;
  // The cast keeps the low 16 bits, so glyph 0 and bright backgrounds can turn up as well. The
  // generators have fixed seeds, so a failing frame comes back on the next run.
  for (uint16_t& cell : cells) cell = static_cast<uint16_t>(random());
  return cells;
}

TEST(TerminalRenderer, FirstFrameWritesEveryCell) {
  std::mt19937 random(7);
  const Cells cells = RandomCells(random);
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(cells.data(), kHidden, out);
  TerminalModel terminal;
  terminal.Feed(out);
  // The model starts with cells of 0, and Shown leaves no cell with a zero glyph, so a cell the
  // renderer skipped shows up as a difference.
  EXPECT_EQ(terminal.screen(), Shown(cells));
  EXPECT_FALSE(terminal.cursorShown());
}

TEST(TerminalRenderer, ChangesReplayToTheNewFrame) {
  std::mt19937 random(11);
  Cells cells = RandomCells(random);
  TerminalRenderer renderer;
  // One model lives through all the rounds, as a real screen would. A cell missed in one round
  // stays wrong, so ASSERT stops at the first bad frame.
  TerminalModel terminal;
  std::string out;
  renderer.Render(cells.data(), kHidden, out);
  terminal.Feed(out);
  for (int round = 0; round < 50; ++round) {
    // Runs of changes, some of them a few cells apart on one row.
    const int changes = static_cast<int>(random() % 40);
    for (int k = 0; k < changes; ++k) {
      const int at = static_cast<int>(random() % kScreenCells);
      const int length = static_cast<int>(random() % 6);
      // A run has 0 to 5 cells, may go on into the next row and is cut off at the end of the
      // screen.
      for (int j = at; j < std::min(at + length, kScreenCells); ++j) {
        // Half of the changes keep the attribute and set only the glyph, so runs with and without
        // a colour change get mixed. A cell that already held 'x' may stay the same.
        cells[j] = random() % 2 ? static_cast<uint16_t>(random()) : static_cast<uint16_t>((cells[j] & 0xFF00) | 'x');
      }
    }
    out.clear();
    renderer.Render(cells.data(), kHidden, out);
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << "round " << round;
  }
}

TEST(TerminalRenderer, UnchangedFrameWritesNothing) {
  Cells cells;
  cells.fill(MakeCell('A', 0x1F));
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(cells.data(), CursorState{0x0607, 0x0A05}, out);
  out.clear();
  // The cursor is visible here, so an unchanged cursor must cost no bytes either.
  renderer.Render(cells.data(), CursorState{0x0607, 0x0A05}, out);
  EXPECT_EQ(out, "");
}

TEST(TerminalRenderer, OneChangedCellIsOneMoveAndOneGlyph) {
  Cells cells;
  cells.fill(MakeCell(' ', 0x1F));
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(cells.data(), kHidden, out);
  cells[Index(11, 41)] = MakeCell('X', 0x1F);
  out.clear();
  renderer.Render(cells.data(), kHidden, out);
  // The whole first frame was 0x1F, so the colours are already set and only the move and the glyph
  // are left.
  EXPECT_EQ(out, "\x1b[11;41HX");
  // A colour change costs only the colour that changed.
  cells[Index(11, 42)] = MakeCell('Y', 0x1E);
  out.clear();
  renderer.Render(cells.data(), kHidden, out);
  // No move is needed, since writing X left the cursor at column 42. From 0x1F to 0x1E only the
  // foreground changes: PC colour 14 is ANSI bright yellow, 93.
  EXPECT_EQ(out, "\x1b[93mY");
}

TEST(TerminalRenderer, CodePage437GlyphsAndBlankForZero) {
  const std::pair<uint8_t, const char*> glyphs[] = {
      {0x00, " "}, {0x01, "\u263A"}, {0x1F, "\u25BC"}, {0x7F, "\u2302"}, {0x80, "\u00C7"},
      {0x82, "\u00E9"}, {0xB3, "\u2502"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xFF, "\u00A0"}, {'A', "A"}};
  for (const auto& [code, utf8] : glyphs) {
    Cells cells;
    cells.fill(MakeCell('.', 0x07));
    TerminalRenderer renderer;
    std::string out;
    renderer.Render(cells.data(), kHidden, out);
    cells[Index(5, 10)] = MakeCell(code, 0x07);
    out.clear();
    renderer.Render(cells.data(), kHidden, out);
    EXPECT_EQ(out, std::string("\x1b[5;10H") + utf8) << "code " << int(code);
  }
}

// Gives the first colour sequence of a frame in a single attribute. It relies on the frame
// starting with a move directly followed by the colours: the search from position 1 skips the
// move, and the cut ends with the first 'm'.
std::string ColoursOf(uint8_t attr, RenderStyle style = {}) {
  Cells cells;
  cells.fill(MakeCell(' ', attr));
  TerminalRenderer renderer(style);
  std::string out;
  renderer.Render(cells.data(), kHidden, out);
  const size_t start = out.find("\x1b[", 1);  // after the first move
  return out.substr(start, out.find('m', start) - start + 1);
}

TEST(TerminalRenderer, PcColoursMapToAnsi) {
  EXPECT_EQ(ColoursOf(0x07), "\x1b[37;40m");
  EXPECT_EQ(ColoursOf(0x70), "\x1b[30;47m");
  EXPECT_EQ(ColoursOf(0x1F), "\x1b[97;44m");
  // Foreground 6 is ANSI 3 and gives 33; background 3 is ANSI 6 and gives 46. Colours whose
  // numbers differ between the two orders would show a missing swap.
  EXPECT_EQ(ColoursOf(0x36), "\x1b[33;46m");   // brown on cyan
  EXPECT_EQ(ColoursOf(0x52), "\x1b[32;45m");   // green on magenta
  EXPECT_EQ(ColoursOf(0x4E), "\x1b[93;41m");   // yellow on red
  EXPECT_EQ(ColoursOf(0xC9), "\x1b[94;101m");  // bright background, no blink
  EXPECT_EQ(ColoursOf(0xF8), "\x1b[90;107m");
}

TEST(TerminalRenderer, TrueColourUsesTheCgaPalette) {
  RenderStyle style;
  style.trueColour = true;
  // Colour 6 is brown, with green at 85 rather than 170.
  EXPECT_EQ(ColoursOf(0x16, style), "\x1b[38;2;170;85;0;48;2;0;0;170m");
  EXPECT_EQ(ColoursOf(0xE9, style), "\x1b[38;2;85;85;255;48;2;255;255;85m");
}

TEST(TerminalRenderer, MonochromeUsesReverseAndBold) {
  RenderStyle style;
  style.monochrome = true;
  EXPECT_EQ(ColoursOf(0x07, style), "\x1b[0m");
  // Each sequence starts with 0, because bold and reverse stay on until they are reset.
  EXPECT_EQ(ColoursOf(0x0F, style), "\x1b[0;1m");
  EXPECT_EQ(ColoursOf(0x70, style), "\x1b[0;7m");
  // A blue foreground on 0x70's background gives the same reverse as black; the colour itself is
  // lost.
  EXPECT_EQ(ColoursOf(0x71, style), "\x1b[0;7m");
}

TEST(TerminalRenderer, CursorVisibilityPositionAndShape) {
  Cells cells;
  cells.fill(MakeCell(' ', 0x07));
  TerminalRenderer renderer;
  std::string out;
  renderer.Render(cells.data(), kHidden, out);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);

  // Overwrite cursor (scan lines 6-7) at row 3, column 20: underline.
  out.clear();
  renderer.Render(cells.data(), CursorState{0x0607, 0x0213}, out);
  // Shape, then position, then visibility, so the cursor appears only once it is right. The
  // position word holds the row in its high byte and the column in its low one, both from zero:
  // 0x0213 is row 2, column 19, sent as 3;20.
  EXPECT_EQ(out, "\x1b[4 q\x1b[3;20H\x1b[?25h");
  // Insert cursor (0-7): block, nothing else changes.
  out.clear();
  renderer.Render(cells.data(), CursorState{0x0007, 0x0213}, out);
  EXPECT_EQ(out, "\x1b[2 q");
  // The monochrome adapter's shapes: 11-12 thin, 5-12 block.
  EXPECT_TRUE(TerminalRenderer::UnderlineCursor(0x0B0C));
  EXPECT_FALSE(TerminalRenderer::UnderlineCursor(0x050C));
  // Bit 5 of the start line hides it; clearing the bit shows it again.
  out.clear();
  renderer.Render(cells.data(), CursorState{0x2007, 0x0213}, out);
  EXPECT_EQ(out, "\x1b[?25l");
  out.clear();
  renderer.Render(cells.data(), CursorState{0x0007, 0x0213}, out);
  // Shape and position are those last sent, so showing the cursor again takes only the one
  // sequence.
  EXPECT_EQ(out, "\x1b[?25h");
  // A cursor parked off the screen is not shown.
  EXPECT_FALSE(TerminalRenderer::CursorVisible(CursorState{0x0607, 0x1900}));
}

TEST(TerminalRenderer, LinuxConsoleCursorShape) {
  RenderStyle style;
  style.linuxCursor = true;
  Cells cells;
  cells.fill(MakeCell(' ', 0x07));
  TerminalRenderer renderer(style);
  std::string out;
  renderer.Render(cells.data(), CursorState{0x0607, 0}, out);
  EXPECT_NE(out.find("\x1b[?2c"), std::string::npos);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  EXPECT_EQ(renderer.ResetSequence(), "\x1b[0m\x1b[?25h\x1b[?0c");
}

TEST(TerminalRenderer, InvalidateWritesEverythingAgain) {
  std::mt19937 random(3);
  const Cells cells = RandomCells(random);
  TerminalRenderer renderer;
  std::string first;
  renderer.Render(cells.data(), kHidden, first);
  renderer.Invalidate();
  std::string second;
  renderer.Render(cells.data(), kHidden, second);
  // Equal bytes, not just an equal screen: the renderer also has to forget its colours, position
  // and cursor state.
  EXPECT_EQ(first, second);
}


// A screen like the viewer's: a title row, 23 text rows, a key bar.
Cells ViewerLikeFrame(int top) {
  Cells cells;
  cells.fill(MakeCell(' ', 0x1F));
  for (int c = 1; c <= 80; ++c) {
    cells[Index(1, c)] = MakeCell('T', 0x70);
    cells[Index(25, c)] = MakeCell('K', 0x70);
  }
  for (int row = 2; row <= 24; ++row) {
    const std::string text = "line " + std::to_string(top + row - 2) + " of the document";
    for (size_t c = 0; c < text.size(); ++c) {
      cells[Index(row, static_cast<int>(c) + 1)] = MakeCell(static_cast<uint8_t>(text[c]), 0x1F);
    }
  }
  return cells;
}

RenderStyle Scrolling() {
  RenderStyle style;
  style.scrollRegion = true;
  // Line feed on the region's last row and reverse index on its first are the two scrolls the
  // model knows.
  style.scrollUp = "\n";
  style.scrollDown = "\x1bM";
  return style;
}

TEST(RendererScroll, OneLineMovesScrollAndWriteOnlyTheNewRow) {
  TerminalRenderer renderer(Scrolling());
  TerminalModel terminal;
  std::string out;
  int top = 1;
  renderer.Render(ViewerLikeFrame(top).data(), kHidden, out);
  terminal.Feed(out);
  for (int step : {1, 1, 1, -1, -1, 1, -1, -1}) {
    top += step;
    const Cells cells = ViewerLikeFrame(top);
    out.clear();
    renderer.Render(cells.data(), kHidden, out);
    const int scrolls = terminal.scrolls();
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << "top " << top;
    EXPECT_EQ(terminal.scrolls(), scrolls + 1);
    EXPECT_TRUE(terminal.regionReset());
    // The region of the text rows, the scroll, and one row of 80 cells.
    EXPECT_NE(out.find("\x1b[2;24r"), std::string::npos);
    // The scroll works only from the region's edge: row 24 for a step down the document, row 2 for
    // a step back.
    EXPECT_NE(out.find(step > 0 ? "\x1b[24H\n" : "\x1b[2H\x1bM"), std::string::npos);
    // The new row takes 80 bytes, which leaves fewer than 30 for the region, the scroll, the moves
    // and the reset.
    EXPECT_LT(out.size(), 110u) << out;
  }
}

TEST(RendererScroll, WithoutTheTerminalsScrollEveryChangedCellIsWritten) {
  TerminalRenderer renderer;
  TerminalModel terminal;
  std::string out;
  renderer.Render(ViewerLikeFrame(1).data(), kHidden, out);
  terminal.Feed(out);
  out.clear();
  const Cells cells = ViewerLikeFrame(2);
  renderer.Render(cells.data(), kHidden, out);
  terminal.Feed(out);
  EXPECT_EQ(terminal.screen(), Shown(cells));
  EXPECT_EQ(terminal.scrolls(), 0);
  EXPECT_EQ(out.find("\x1b[2;24r"), std::string::npos);
}

TEST(RendererErase, BlanksToTheEndOfARowAreErasedWhereTheTerminalHasBce) {
  // Page steps through rows of text of any length, some blank, in a few
  // colours, and rows whose blanks are 0 or blank: the erasing terminal
  // shows each frame, in fewer bytes than one that writes every blank.
  std::mt19937 random(7);
  RenderStyle erasing = Scrolling();
  erasing.eraseToEnd = "\x1b[K";
  TerminalRenderer renderer(erasing), plain(Scrolling());
  TerminalModel terminal;
  terminal.bce = true;
  size_t bytes = 0, plainBytes = 0;
  for (int frame = 0; frame < 60; ++frame) {
    Cells cells;
    const uint8_t attr = frame % 7 == 6 ? 0x70 : 0x1F;
    for (int row = 1; row <= 25; ++row) {
      const int length = random() % 4 == 0 ? 0 : static_cast<int>(random() % 81);
      const uint8_t blank = random() % 5 == 0 ? 0 : ' ';
      const uint8_t rowAttr = row == 1 || row == 25 ? 0x70 : attr;
      for (int c = 1; c <= 80; ++c) {
        cells[Index(row, c)] = MakeCell(c <= length ? static_cast<uint8_t>('a' + random() % 26) : blank, rowAttr);
      }
    }
    std::string out, plainOut;
    renderer.Render(cells.data(), kHidden, out);
    plain.Render(cells.data(), kHidden, plainOut);
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << "frame " << frame;
    bytes += out.size();
    plainBytes += plainOut.size();
  }
  EXPECT_LT(bytes * 10, plainBytes * 8);
  // Without bce nothing is erased.
  std::string out;
  plain.Invalidate();
  plain.Render(ViewerLikeFrame(1).data(), kHidden, out);
  EXPECT_EQ(out.find("\x1b[K"), std::string::npos);
}

TEST(RendererScroll, RandomMovesOfRandomBlocksReplayToTheNewFrame) {
  std::mt19937 random(99);
  for (int rows : {25, 24}) {
    RenderStyle style = Scrolling();
    style.rows = rows;
    TerminalRenderer renderer(style);
    TerminalModel terminal;
    Cells cells = RandomCells(random);
    std::string out;
    renderer.Render(cells.data(), kHidden, out);
    terminal.Feed(out);
    int scrolled = 0;
    for (int round = 0; round < 200; ++round) {
      // A block of rows moved by one, up or down, the row that comes in
      // new; now and then a few other cells changed too.
      const int top = static_cast<int>(random() % static_cast<uint32_t>(rows - 1));
      // Zero-based, with at least two rows. For 24 rows top is at most 22, so the divisor is at
      // least 1 and bottom at most 23.
      const int bottom = top + 1 + static_cast<int>(random() % static_cast<uint32_t>(rows - 1 - top));
      uint16_t* base = cells.data();
      if (random() % 2 == 0) {
        std::copy(base + (top + 1) * kScreenColumns, base + (bottom + 1) * kScreenColumns, base + top * kScreenColumns);
        for (int c = 0; c < kScreenColumns; ++c) base[bottom * kScreenColumns + c] = static_cast<uint16_t>(random());
      } else {
        std::copy_backward(base + top * kScreenColumns, base + bottom * kScreenColumns,
                           base + (bottom + 1) * kScreenColumns);
        for (int c = 0; c < kScreenColumns; ++c) base[top * kScreenColumns + c] = static_cast<uint16_t>(random());
      }
      for (int k = static_cast<int>(random() % 4); k > 0; --k) cells[random() % kScreenCells] = static_cast<uint16_t>(random());
      out.clear();
      const int before = terminal.scrolls();
      renderer.Render(cells.data(), kHidden, out);
      terminal.Feed(out);
      scrolled += terminal.scrolls() - before;
      Cells expected = Shown(cells);
      // Rows below the style's height are never sent, so they take the model's own content and
      // drop out of the comparison. At 25 rows the loop does nothing.
      for (int i = rows * kScreenColumns; i < kScreenCells; ++i) expected[i] = terminal.screen()[i];
      ASSERT_EQ(terminal.screen(), expected) << "round " << round;
      ASSERT_TRUE(terminal.regionReset());
    }
    // No single round has to scroll, but without this a renderer that rewrote every changed cell
    // would pass too.
    EXPECT_GT(scrolled, 50);
  }
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

// A screen of 24 rows: row 25 of the cells never reaches the terminal,
// nor a cursor placed on it; glyphs come from the charset's table.
TEST(RendererRows, TwentyFourRowsAndTheCharsetsGlyphs) {
  Cells cells;
  cells.fill(MakeCell('x', 0x07));
  cells[Index(25, 1)] = MakeCell('Z', 0x07);
  cells[Index(24, 1)] = MakeCell(0xC4, 0x07);
  RenderStyle style;
  style.rows = 24;
  TerminalRenderer renderer(style);
  std::array<std::string, 256> glyphs;
  // Each code stands for its own single byte, so the output can be searched for plain letters.
  // Only 0xC4 is changed, to show that the table is used.
  for (int b = 0; b < 256; ++b) glyphs[static_cast<size_t>(b)] = std::string(1, static_cast<char>(b));
  glyphs[0xC4] = "-";
  renderer.SetGlyphs(glyphs);
  std::string out;
  renderer.Render(cells.data(), CursorState{0x0607, static_cast<uint16_t>(24 << 8)}, out);
  EXPECT_EQ(out.find('Z'), std::string::npos);
  // This finds a move to row 25 but not the cursor visibility sequence, which has a '?' before its
  // 25.
  EXPECT_EQ(out.find("\x1b[25"), std::string::npos);
  EXPECT_NE(out.find("\x1b[24H-"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);  // the cursor stays hidden
  // At 25 rows the last row and the cursor on it are drawn.
  renderer.SetStyle(RenderStyle{});
  out.clear();
  renderer.Render(cells.data(), CursorState{0x0607, static_cast<uint16_t>(24 << 8)}, out);
  // The cells are the same as before, so 'Z' can come only from the change of style, which makes
  // the renderer write the last row.
  EXPECT_NE(out.find('Z'), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}


}  // namespace
}  // namespace tl

namespace tl {
namespace {

// The renderer as it runs on xterm: erasing in the current colours (bce),
// scrolling by n lines, automatic margins and a line discipline that
// turns LF into CR LF.
RenderStyle Xterm() {
  RenderStyle style = Scrolling();
  style.eraseToEnd = "\x1b[K";
  style.scrollLines = true;
  style.autoWrap = true;
  style.terminalColumns = kScreenColumns;
  return style;
}

TerminalModel XtermModel() {
  TerminalModel terminal;
  terminal.bce = true;
  terminal.autoWrap = true;
  terminal.lineFeedReturns = true;
  return terminal;
}

// A viewer's screen over lines of any length up to past the last column,
// some of them indented, some blank.
Cells PageOfText(int top) {
  Cells cells = ViewerLikeFrame(top);
  std::mt19937 random(0);
  for (int row = 2; row <= 24; ++row) {
    random.seed(static_cast<uint32_t>(top + row));
    const int indent = random() % 3 == 0 ? 6 : 0;
    const int length = random() % 5 == 0 ? 0 : static_cast<int>(random() % 90);
    for (int c = 1; c <= 80; ++c) {
      const bool text = c > indent && c <= length && random() % 6 != 0;
      cells[Index(row, c)] = MakeCell(text ? static_cast<uint8_t>('a' + random() % 26) : ' ', 0x1F);
    }
  }
  return cells;
}

TEST(RendererXterm, PageStepsScrollTheTextRowsAndWriteWhatComesIn) {
  // Page steps of 22 lines both ways, one-line moves and jumps: each frame
  // shows exactly, and a page step scrolls the text rows, in fewer bytes
  // than drawing them in place.
  TerminalRenderer renderer(Xterm());
  renderer.SetLineFeedReturns(true);
  RenderStyle inPlaceStyle = Xterm();
  inPlaceStyle.scrollRegion = false;
  TerminalRenderer inPlace(inPlaceStyle);
  inPlace.SetLineFeedReturns(true);
  TerminalModel terminal = XtermModel();
  size_t bytes = 0, inPlaceBytes = 0;
  int top = 1;
  for (int step : {0, 22, 22, 22, -22, 1, 1, -1, 22, 300, -22, 22}) {
    top += step;
    const Cells cells = PageOfText(top);
    std::string out, plain;
    renderer.Render(cells.data(), kHidden, out);
    inPlace.Render(cells.data(), kHidden, plain);
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << "top " << top;
    EXPECT_TRUE(terminal.regionReset());
    EXPECT_EQ(out.find("\r\n"), std::string::npos) << "a line feed returns by itself";
    if (step == 22 || step == -22) {
      EXPECT_TRUE(out.find("S\x1b[r") != std::string::npos || out.find("T\x1b[r") != std::string::npos)
          << "top " << top;
    }
    if (step != 0) {
      bytes += out.size();
      inPlaceBytes += plain.size();
    }
  }
  EXPECT_LT(bytes * 100, inPlaceBytes * 90);
}

TEST(RendererXterm, AFullRowRunsOnIntoTheNextWithoutAMove) {
  struct Case {
    int terminalColumns;
    bool autoWrap;
    bool runsOn;
  };
  // Only where the cursor waits after the last column, and the terminal
  // is as wide as the screen drawn.
  for (const Case c : {Case{80, true, true}, Case{132, true, false}, Case{0, true, false}, Case{80, false, false}}) {
    RenderStyle style = Xterm();
    style.terminalColumns = c.terminalColumns;
    style.autoWrap = c.autoWrap;
    TerminalRenderer renderer(style);
    TerminalModel terminal = XtermModel();
    terminal.autoWrap = c.autoWrap;
    Cells cells;
    cells.fill(MakeCell('.', 0x1F));
    std::string out;
    renderer.Render(cells.data(), kHidden, out);
    terminal.Feed(out);
    for (int col = 1; col <= 80; ++col) {
      cells[Index(7, col)] = MakeCell('x', 0x1F);
      cells[Index(8, col)] = MakeCell('y', 0x1F);
    }
    cells[Index(25, 80)] = MakeCell('z', 0x1F);  // the last cell: no wrap may follow it
    out.clear();
    renderer.Render(cells.data(), CursorState{0x0607, 0x0A05}, out);
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << c.terminalColumns;
    EXPECT_EQ(out.find(std::string(80, 'x') + std::string(80, 'y')) != std::string::npos, c.runsOn)
        << c.terminalColumns << " " << c.autoWrap;
    EXPECT_EQ(terminal.row(), 10);
    EXPECT_EQ(terminal.column(), 5);
  }
}

TEST(RendererXterm, RandomFramesShowExactlyWithEveryShortcut) {
  // Random page steps, moves, edits and full rows, in two colours: the
  // model terminal shows every frame, and cursor moves of every kind occur.
  std::mt19937 random(5);
  TerminalRenderer renderer(Xterm());
  renderer.SetLineFeedReturns(true);
  TerminalModel terminal = XtermModel();
  int top = 1;
  std::string all;
  for (int round = 0; round < 300; ++round) {
    const int kind = static_cast<int>(random() % 4);
    top += kind == 0 ? 22 : kind == 1 ? -22 : kind == 2 ? static_cast<int>(random() % 3) - 1 : 0;
    Cells cells = PageOfText(top);
    for (int k = static_cast<int>(random() % 6); k > 0; --k) {
      const int at = static_cast<int>(random() % kScreenCells);
      const uint8_t attr = random() % 2 ? 0x1F : 0x70;
      for (int j = at; j < std::min(at + static_cast<int>(random() % 100), kScreenCells); ++j) {
        cells[j] = MakeCell(random() % 3 ? static_cast<uint8_t>('A' + random() % 26) : ' ', attr);
      }
    }
    std::string out;
    const CursorState cursor = random() % 2 ? kHidden : CursorState{0x0607, static_cast<uint16_t>(random() % 0x1950)};
    renderer.Render(cells.data(), cursor, out);
    terminal.Feed(out);
    ASSERT_EQ(terminal.screen(), Shown(cells)) << "round " << round;
    if (TerminalRenderer::CursorVisible(cursor)) {
      ASSERT_EQ(terminal.row(), cursor.position >> 8) << "round " << round;
      ASSERT_EQ(terminal.column(), cursor.position & 0xFF) << "round " << round;
    }
    all += out;
  }
  for (const char* move : {"S\x1b[r", "T\x1b[r", "C", "G", "\n"}) {
    EXPECT_NE(all.find(move), std::string::npos) << move;
  }
}

}  // namespace
}  // namespace tl
