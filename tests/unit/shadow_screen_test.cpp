#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "screen/cp437.h"
#include "platform/posix/resident/shadow_feeder.h"
#include "platform/posix/resident/shadow_screen.h"
#include "repaint_check.h"

namespace {

struct CellCase {
  const char* name;
  const char* bytes;
  int row, column;  // 0-based cell to look at
  // The expected character is a code page 437 byte. The attribute has the background in its high
  // four bits and the foreground in its low four.
  uint8_t ch, attr;
};

class ShadowCells : public ::testing::TestWithParam<CellCase> {};

// FillCells lays the screen out row by row, so the cell looked at is row * 12 + column. Each cell
// packs the attribute in the high byte and the character in the low byte, and the two are compared
// separately.
TEST_P(ShadowCells, BytesInCellsOut) {
  const CellCase& c = GetParam();
  tl::ShadowScreen shadow(4, 12);
  shadow.Write(c.bytes);
  std::vector<uint16_t> cells(4 * 12);
  shadow.FillCells(cells, 4, 12);
  uint16_t cell = cells[static_cast<size_t>(c.row * 12 + c.column)];
  EXPECT_EQ(cell & 0xFF, c.ch) << c.name;
  EXPECT_EQ(cell >> 8, c.attr) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowCells,
    ::testing::Values(CellCase{"Plain", "AB", 0, 1, 'B', 0x07},
                      CellCase{"Blank", "", 2, 5, ' ', 0x07},
                      CellCase{"RedOnBlue", "\x1b[31;44mX", 0, 0, 'X', 0x14},
                      CellCase{"BoldIsBright", "\x1b[1;32mG", 0, 0, 'G', 0x0A},
                      CellCase{"BrightYellow", "\x1b[93mY", 0, 0, 'Y', 0x0E},
                      CellCase{"BrightBackground", "\x1b[105mM", 0, 0, 'M', 0xD7},
                      CellCase{"Reverse", "\x1b[7mR", 0, 0, 'R', 0x70},
                      CellCase{"TrueColourBrown", "\x1b[38;2;170;85;0mB", 0, 0, 'B', 0x06},
                      CellCase{"Palette256Cyan", "\x1b[38;5;6mC", 0, 0, 'C', 0x03},
                      CellCase{"Placed", "\x1b[3;4HZ", 2, 3, 'Z', 0x07},
                      CellCase{"LatinToCp437", "\xc3\xa9", 0, 0, 0x82, 0x07},
                      CellCase{"BoxDrawing", "\xe2\x94\x80", 0, 0, 0xC4, 0x07},
                      CellCase{"NoCp437Form", "\xe2\x82\xac", 0, 0, '?', 0x07},
                      CellCase{"WrapsAtTheEdge", "0123456789abX", 1, 0, 'X', 0x07},
                      CellCase{"AlternateScreenLeft", "main\x1b[?1049h\x1b[2Jalt\x1b[?1049l", 0, 0, 'm', 0x07},
                      CellCase{"RepeatOfACharacter", "x\x1b[3bY", 0, 4, 'Y', 0x07},
                      CellCase{"RepeatFillsWithTheCharacter", "x\x1b[3b", 0, 3, 'x', 0x07},
                      CellCase{"Palette256IndexIsNotAnsi", "\x1b[38;5;9mC", 0, 0, 'C', 0x0C},
                      CellCase{"HiddenTextIsNotShown", "\x1b[8;31mS", 0, 0, ' ', 0x04},
                      CellCase{"LineDrawing", "\x1b(0q\x1b(Bq", 0, 0, 0xC4, 0x07},
                      CellCase{"LineDrawingByShift", "\x1b)0\x0eq\x0fq", 0, 1, 'q', 0x07},
                      CellCase{"ReverseScreen", "\x1b[?5hR", 0, 0, 'R', 0x70},
                      // The row erased in red, then its end in the plain pen:
                      // what lies before that end stays a red blank.
                      CellCase{"ErasedInTwoColours", "hello world\x1b[41m\x1b[2K\x1b[0m\x1b[1;8H\x1b[K", 0, 2, ' ', 0x47},
                      CellCase{"ErasedEndInThePlainPen", "hello world\x1b[41m\x1b[2K\x1b[0m\x1b[1;8H\x1b[K", 0, 9, ' ', 0x07}),
    [](const auto& info) { return std::string(info.param.name); });


std::string ScreenText(int rows, int columns, const std::vector<std::string>& pieces, tl::ShadowScreen* out = nullptr) {
  tl::ShadowScreen local(rows, columns);
  tl::ShadowScreen& shadow = out != nullptr ? *out : local;
  for (const std::string& piece : pieces) shadow.Write(piece);
  std::string text;
  for (int r = 0; r < shadow.Rows(); ++r) {
    for (int c = 0; c < shadow.Columns(); ++c) {
      const tl::VtCell& cell = shadow.Model().At(r, c);
      if (cell.width == 0) continue;
      for (char32_t ch : cell.chars) {
        if (ch == 0) break;
        tl::AppendUtf8(text, ch);
      }
    }
    text += '|';
  }
  return text;
}

// Output that ran the earlier model out of its buffers, or for ever; each
// case runs in a child with an alarm, so a loop or a crash fails the test.
struct HostileCase {
  const char* name;
  std::vector<std::string> pieces;
  int rows, columns;
  std::string screen;  // the text of every row, each ended by '|'
};

class HostileOutput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileOutput, EndsWithTheScreenATerminalShows) {
  const HostileCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(5);
    close(fds[0]);
    const std::string text = ScreenText(c.rows, c.columns, c.pieces);
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
  EXPECT_EQ(text, c.screen) << c.name;
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileOutput,
    ::testing::Values(
        HostileCase{"MoreThanSixteenParameters", {"\x1b[" + std::string(16, ';') + "4660mA"}, 1, 4, "A   |"},
        HostileCase{"C1AsUtf8ThenTabStops", {"\r" + Times(4000, "\xc2\x85\x1bH") + "\x1b[3g\tx"}, 1, 4, "   x|"},
        HostileCase{"BrokenLeadByte", {std::string("A\xe3\x00" "5\xff\x80" "6", 7)}, 1, 4, "A56 |"},
        HostileCase{"CutUtf8", {"ab\xc3", "\xa9" "cd"}, 1, 6, "ab\xc3\xa9" "cd |"},
        HostileCase{"NarrowOverWide", {"\xe4\xb8\xad\xe6\x96\x87\r\xe2\x96\x88"}, 1, 6, "\xe2\x96\x88 \xe6\x96\x87  |"},
        HostileCase{"LongNumber", {"\x1b[" + std::string(400, '9') + ";" + std::string(400, '9') + "HZ"}, 2, 3, "Z  |   |"},
        HostileCase{"LargeNumber", {"\x1b[2147483647;2147483647HZ"}, 2, 3, "   |  Z|"},
        HostileCase{"RepeatWithSubParameter", {"\x1b[1:2b" "A"}, 1, 4, "A   |"},
        HostileCase{"RepeatAfterNewline", {"\x1b[\nb" "A"}, 2, 4, "    |A   |"},
        HostileCase{"RepeatAfterAlignment", {"\x1b#8\x1b[b"}, 1, 3, "EEE|"},
        HostileCase{"RepeatOfNothing", {"\x1b[b\x1b[7b"}, 1, 3, "   |"},
        HostileCase{"RepeatOfACombiningMark", {"a\x1b[H\xcc\x81\x1b[3b"}, 1, 3, "a  |"},
        HostileCase{"RepeatAfterAControl", {"a\r\x1b[2b"}, 1, 3, "a  |"},
        HostileCase{"RepeatCutAcrossWrites", {"x\x1b", "[", "2", "bY"}, 1, 5, "xxxY |"},
        HostileCase{"RepeatHugeCount", {"x\x1b[99999999b"}, 2, 2, "xx|xx|"},
        HostileCase{"ControlsInsideARepeat", {std::string("\x1b@\x1b\x1b[\x02\x01\x0b\x00" "b\x00\t", 12)}, 1, 12,
                    "            |"},
        HostileCase{"EscapeBeforeUtf8", {"\x1b\xc3\xa9" "7a"}, 1, 3, "a  |"},
        HostileCase{"LongString", {"\x1b]0;" + std::string(100000, 't') + "\x07ok"}, 1, 3, "ok |"},
        HostileCase{"CombiningAtTheStart", {"\xcc\x81" "a"}, 1, 2, "a |"}),
    [](const auto& info) { return std::string(info.param.name); });

// A region set on a larger screen, the screen made smaller, and lines fed
// past its end; a shrink with the cursor above the last written row.
TEST(ShadowScreen, RegionAndCursorStayOnTheScreenThroughResizes) {
  tl::ShadowScreen shadow(30, 10);
  shadow.Write("\x1b[20;30r");
  shadow.Resize(10, 10);
  EXPECT_EQ(shadow.Model().Top(), 0);
  EXPECT_EQ(shadow.Model().Bottom(), 9);
  shadow.Write(Times(30, "line\r\n") + "end");
  EXPECT_EQ(shadow.GetCursor().row, 9);
  EXPECT_EQ(shadow.CellAt(9, 0).chars[0], U'e');

  tl::ShadowScreen full(10, 10);
  for (int i = 0; i < 10; ++i) full.Write("\x1b[" + std::to_string(i + 1) + ";1Hrow" + std::to_string(i));
  full.Write("\x1b[3;2H");
  full.Resize(4, 10);
  // The rows below the cursor go first: the cursor's row stays.
  EXPECT_EQ(full.GetCursor().row, 2);
  EXPECT_EQ(full.CellAt(2, 3).chars[0], U'2');
  full.Resize(2, 10);
  EXPECT_EQ(full.GetCursor().row, 1);
  EXPECT_EQ(full.CellAt(1, 3).chars[0], U'2');
}

TEST(ShadowScreen, CursorPlaceAndVisibility) {
  tl::ShadowScreen shadow(5, 10);
  shadow.Write("\x1b[3;7H\x1b[?25l");
  tl::ShadowScreen::Cursor c = shadow.GetCursor();
  EXPECT_EQ(c.row, 2);
  EXPECT_EQ(c.column, 6);
  EXPECT_FALSE(c.visible);
  shadow.Write("\x1b[?25h");
  EXPECT_TRUE(shadow.GetCursor().visible);
}

// The buffer asked for is larger than the 2 by 4 screen, and its own width of 6 sets the layout:
// index 4 is past the end of row 0, index 6 starts row 1 and index 12 starts row 2. It begins as
// zeros, so the blanks expected must really have been written.
TEST(ShadowScreen, CellsBeyondTheScreenAreBlank) {
  tl::ShadowScreen shadow(2, 4);
  shadow.Write("abcdefgh");
  std::vector<uint16_t> cells(3 * 6, 0);
  shadow.FillCells(cells, 3, 6);
  EXPECT_EQ(cells[3] & 0xFF, 'd');
  EXPECT_EQ(cells[4], tl::MakeCell(' ', 0x07));
  EXPECT_EQ(cells[6] & 0xFF, 'e');
  EXPECT_EQ(cells[12], tl::MakeCell(' ', 0x07));
}

// The screen after the bytes, as text, by the rules terminals share.
struct ModelCase {
  const char* name;
  const char* bytes;
  int rows, columns;
  const char* screen;
};

class Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Model, BytesGiveTheScreen) {
  const ModelCase& c = GetParam();
  EXPECT_EQ(ScreenText(c.rows, c.columns, {c.bytes}), c.screen) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Model,
    ::testing::Values(
        ModelCase{"PendingWrap", "abcd\x1b[1;4H\x1b[Kxy", 2, 4, "abcx|y   |"},
        ModelCase{"PendingWrapThenReturn", "abcd\rX", 2, 4, "Xbcd|    |"},
        ModelCase{"PendingWrapKeptByALineFeed", "abcd\nX", 3, 4, "abcd|    |X   |"},
        ModelCase{"PendingWrapIsPastTheLastColumn", "abcd\x1b[DY\r\nefgh\x1b[K\x1b[P\x1b[X\tZ", 3, 4, "abcY|efgh|Z   |"},
        ModelCase{"NoAutowrap", "\x1b[?7labcdef", 2, 4, "abcf|    |"},
        ModelCase{"ScrollRegion", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\nx", 4, 2, "1 |3 |x |4 |"},
        ModelCase{"OriginMode", "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", 4, 2, "  |x |y |  |"},
        ModelCase{"ReverseIndexInRegion", "1\r\n2\r\n3\x1b[2;3r\x1b[2;1H\x1bMx", 3, 2, "1 |x |2 |"},
        ModelCase{"InsertDeleteLines", "1\r\n2\r\n3\x1b[2;1H\x1b[L", 3, 2, "1 |  |2 |"},
        ModelCase{"InsertDeleteCells", "abcd\x1b[1;2H\x1b[2@\x1b[1;1H\x1b[P", 1, 4, "  b |"},
        ModelCase{"EraseCharacters", "abcd\x1b[1;2H\x1b[2X", 1, 4, "a  d|"},
        ModelCase{"EraseDisplay", "ab\r\ncd\x1b[1;2H\x1b[J", 2, 2, "a |  |"},
        ModelCase{"TabStops", "\tx\x1b[3g\x1bH\r\ty\x1b[1;1H\x1b[3g\r\tz", 1, 12, "        xy z|"},
        ModelCase{"SaveRestore", "\x1b[2;2H\x1b" "7\x1b[H\x1b" "8x", 2, 3, "   | x |"},
        ModelCase{"AlternateScreen", "main\x1b[?1049h\x1b[Halt\x1b[?1049lX", 1, 6, "mainX |"},
        ModelCase{"Alternate47Keeps", "m\x1b[?47ha\x1b[?47l\x1b[?47h", 1, 3, " a |"},
        ModelCase{"WideAtTheEdge", "abc\xe4\xb8\xad", 2, 4, "abc |\xe4\xb8\xad  |"},
        ModelCase{"Combining", "e\xcc\x81x", 1, 3, "e\xcc\x81x |"},
        ModelCase{"InsertMode", "abc\x1b[4h\x1b[1;1Hx", 1, 4, "xabc|"},
        ModelCase{"Reset", "abc\x1b" "cx", 1, 3, "x  |"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowScreen, AttributesAreKeptAsGiven) {
  tl::ShadowScreen shadow(1, 12);
  shadow.Write("\x1b[2;8;53;4:3;38;5;1;48;2;1;2;3;58;5;9ma\x1b[0;31;1mb\x1b[22;91mc\x1b[21md");
  const tl::VtPen a = shadow.Model().At(0, 0).pen;
  EXPECT_EQ(a.attrs, tl::vtattr::kDim | tl::vtattr::kConceal | tl::vtattr::kOverline | (3 << tl::vtattr::kUnderlineShift));
  EXPECT_EQ(a.fg, tl::kColourPalette | 1);
  EXPECT_EQ(a.bg, tl::kColourRgb | 0x010203);
  EXPECT_EQ(a.underline, tl::kColourPalette | 9);
  EXPECT_EQ(shadow.Model().At(0, 1).pen.fg, tl::kColourAnsi | 1);
  EXPECT_EQ(shadow.Model().At(0, 1).pen.attrs, tl::vtattr::kBold);
  EXPECT_EQ(shadow.Model().At(0, 2).pen.fg, tl::kColourAnsi | 9);
  EXPECT_EQ(shadow.Model().At(0, 2).pen.attrs, 0);
  EXPECT_EQ(shadow.Model().At(0, 3).pen.attrs, 2 << tl::vtattr::kUnderlineShift);
}

TEST(ShadowScreen, ModesAreRecorded) {
  tl::ShadowScreen shadow(2, 4);
  shadow.Write("\x1b[?1h\x1b=\x1b[?2004h\x1b[?1000;1006h\x1b[4 q\x1b[?25l");
  const tl::VtModes& m = shadow.Model().Modes();
  EXPECT_TRUE(m.cursorKeys);
  EXPECT_TRUE(m.keypad);
  EXPECT_TRUE(m.bracketedPaste);
  EXPECT_EQ(m.mouse, 0b100010);
  EXPECT_EQ(m.cursorShape, 4);
  EXPECT_FALSE(m.cursorVisible);
}

struct RepaintCase {
  const char* name;
  const char* bytes;
};

class Repaint : public ::testing::TestWithParam<RepaintCase> {};

// The repaint fed to a terminal that showed something else, in other
// modes, gives the same screen, cursor, pen and modes.
TEST_P(Repaint, PlayedBackGivesTheSameModel) {
  const RepaintCase& c = GetParam();
  tl::ShadowScreen shadow(6, 20);
  shadow.Write(c.bytes);
  const std::string repaint = shadow.Repaint();
  tl::ShadowScreen terminal(6, 20);
  terminal.Write("\x1b[45;1m####################################\x1b[?25l\x1b[2;4r\x1b[?6h\x1b[4h\x1b(0\x1b[?7l\x1b[3g");
  terminal.Write(repaint);
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "") << c.name;
  // What the shell writes next looks the same on both.
  terminal.Write("nq\r\n\xe4\xb8\xad");
  shadow.Write("nq\r\n\xe4\xb8\xad");
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repaint,
    ::testing::Values(
        RepaintCase{"Prompt", "user@host:~$ ls\r\nfile1  file2\r\nuser@host:~$ "},
        RepaintCase{"Colours", "\x1b[1;31mred\x1b[0m \x1b[42;30mgreen\x1b[0m \x1b[38;5;200mpink\x1b[48;2;1;2;3mrgb\x1b[38;5;3mx"},
        RepaintCase{"Attributes", "\x1b[4mu\x1b[24;3mi\x1b[23;5mb\x1b[25;7mr\x1b[27;9ms\x1b[29;21md\x1b[0;2;8;53mx\x1b[4:3;58;2;9;8;7mc"},
        RepaintCase{"PenLeftSet", "\x1b[33;44myellow on blue"},
        RepaintCase{"HiddenCursor", "\x1b[?25l\x1b[4;9Hhere"},
        RepaintCase{"WideAndCombining", "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xe2\x94\x8c\xe2\x94\x80"},
        RepaintCase{"ScrolledAndFull", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\x1b[6;20HZ\x1b[2;5H"},
        RepaintCase{"PendingWrap", "\x1b[3;1H01234567890123456789"},
        RepaintCase{"PendingWrapWide", "\x1b[3;1H012345678901234567\xe4\xb8\xad"},
        RepaintCase{"JoinedLines", "\x1b[42m0123456789012345678901234567890123456789abc\x1b[0m\r\n\x1b[44m\x1b[K"},
        RepaintCase{"RegionAndOrigin", "\x1b[2;5r\x1b[?6h\x1b[2;3Hx"},
        RepaintCase{"SavedCursor", "\x1b[3;4H\x1b[31m\x1b(0\x1b" "7\x1b(B\x1b[0m\x1b[H"},
        RepaintCase{"SavedInOrigin", "\x1b[3;5r\x1b[?6h\x1b[2;2H\x1b" "7\x1b[?6l\x1b[r\x1b[6;1H"},
        RepaintCase{"SavedInOriginOutsideTheRegion", "\x1b[?6h\x1b" "7\x1b[?6l\x1b[3;5r\x1b[6;2H"},
        RepaintCase{"EverythingAtOnce", "\x1b[1;2;3;4:3;5;7;8;9;53;38;2;1;2;3;48;2;4;5;6;58;2;7;8;9mx"},
        RepaintCase{"LineDrawingLeftOn", "\x1b)0\x0elqqk"},
        RepaintCase{"Modes", "\x1b[?1h\x1b=\x1b[?2004h\x1b[?1002;1006h\x1b[5 q\x1b[?5h\x1b[4h\x1b[?7l"},
        RepaintCase{"TabStops", "\x1b[3g\x1b[1;4H\x1bH\x1b[1;11H\x1bH"},
        RepaintCase{"EraseInColour", "\x1b[7mtop\x1b[K\x1b[0m\r\n\x1b[41mred\x1b[K"},
        RepaintCase{"AlternateScreen", "shell\x1b[?1049h\x1b[H\x1b[2J\x1b[7m less \x1b[0m\x1b[3;2H:"}),
    [](const auto& info) { return std::string(info.param.name); });

// Output cut inside a sequence or a character when the terminal is given
// something else: the repaint and what was held back leave the terminal
// where the model is, and the rest of the output ends the sequence there.
TEST(ShadowScreen, HeldBackBytesEndTheCutSequenceAfterTheRepaint) {
  const std::vector<std::pair<std::string, std::string>> cuts = {
      {"abc\x1b[3", "1mred"}, {"ab\xe4\xb8", "\xad"}, {"x\x1b", "[2;3Hy"},
      {"t\x1b]0;ti", "tle\x07z"}, {"q\x1b[1\n;3", "2m!"}, {"plain", " text"}};
  for (const auto& [before, after] : cuts) {
    tl::ShadowScreen shadow(4, 12);
    shadow.Write(before);
    tl::ShadowScreen terminal(4, 12);
    terminal.Write("\x1b[41mviewer\x1b[H");
    terminal.Write(shadow.Repaint() + shadow.HeldBack());
    shadow.Write(after);
    terminal.Write(after);
    EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "") << before;
  }
}

// Any cut of the bytes into writes gives the same model.
TEST(ShadowScreen, AnyCutGivesTheSameModel) {
  const std::string bytes =
      "ab\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x1b[1;31mx\x1b[38:2::1:2:3my\x1b]0;title\x1b\\z\x1bP1$r\x1b\\"
      "\x1b[?1049h\x1b[2;3r\x1b(0q\x1b[3bw\x1b#8\x1b[5;5H\x1b[?1049l\xcc\x81" "end\r\n";
  tl::ShadowScreen whole(6, 10);
  whole.Write(bytes);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    for (size_t second = cut; second <= bytes.size(); second += 7) {
      tl::ShadowScreen pieces(6, 10);
      pieces.Write(bytes.substr(0, cut));
      pieces.Write(bytes.substr(cut, second - cut));
      pieces.Write(bytes.substr(second));
      ASSERT_EQ(tltest::Difference(whole.Model(), pieces.Model()), "") << cut << "," << second;
      ASSERT_EQ(whole.Model().Modes().alternateScreen, pieces.Model().Modes().alternateScreen);
    }
  }
}

// A repeat of printable ASCII gives the model that writing the character
// out as often gives, put one at a time (the British set maps neither):
// in each mode, over wide characters, and past everything the screen and
// its history hold.
TEST(ShadowScreen, ARepeatIsTheCharacterWrittenOutAsOften) {
  const char* const setups[] = {"",
                                "abcdefgh",
                                "\x1b[?7l",
                                "\x1b[2;4r\x1b[3;5H",
                                "\x1b[2;4r\x1b[?6h",
                                "\x1b[?1049h",
                                "\x1b[41m\xe4\xb8\xad\xe6\x96\x87\r\x1b[32m",
                                "\x1b[44m\x1b[2J\x1b[4;3H",
                                "abc\r\x1b[4h"};
  for (size_t i = 0; i < std::size(setups); ++i) {
    const char* setup = setups[i];
    for (int n : {0, 1, 6, 7, 8, 300, 20000}) {
      tl::ShadowScreen repeated(5, 8), written(5, 8);
      repeated.Write(std::string(setup) + "\x1b(Ax\x1b[" + std::to_string(n) + "b");
      written.Write(std::string(setup) + "\x1b(A" + std::string(static_cast<size_t>(std::max(n, 1) + 1), 'x'));
      const std::string where = "setup " + std::to_string(i) + ", repeat " + std::to_string(n);
      ASSERT_EQ(tltest::Difference(repeated.Model(), written.Model()), "") << where;
      ASSERT_EQ(repeated.Model().HistoryLines(), written.Model().HistoryLines()) << where;
      // What the history holds comes back on a taller screen, and goes on
      // alike at another width.
      for (auto [rows, columns] : {std::pair{12, 8}, std::pair{12, 5}}) {
        repeated.Resize(rows, columns);
        written.Resize(rows, columns);
        ASSERT_EQ(tltest::Difference(repeated.Model(), written.Model()), "") << where << " at " << rows << "x" << columns;
      }
    }
  }
}

// A width source with scripted answers, recording what it was asked.
class ScriptedWidths final : public tl::VtWidthSource {
 public:
  explicit ScriptedWidths(std::vector<std::pair<std::u32string, int>> answers) : answers_(std::move(answers)) {}
  int ClusterWidth(std::u32string_view cluster) override {
    asked.emplace_back(cluster);
    for (const auto& [known, width] : answers_) {
      if (known == cluster) return width;
    }
    return 0;
  }
  std::vector<std::u32string> asked;

 private:
  std::vector<std::pair<std::u32string, int>> answers_;
};

const std::u32string kFamily = U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
const char* const kFamilyBytes = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";

struct ClusterCase {
  const char* name;
  std::string bytes;
  int columns;
  std::vector<std::pair<std::u32string, int>> widths;
  std::string screen;  // rows as text, each ended by '|'
  int row, column;     // the cursor
  bool pending;
};

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, TakeTheColumnsTheTerminalGivesThem) {
  const ClusterCase& c = GetParam();
  ScriptedWidths widths(c.widths);
  tl::ShadowScreen shadow(2, c.columns, &widths);
  EXPECT_EQ(ScreenText(2, c.columns, {c.bytes}, &shadow), c.screen) << c.name;
  EXPECT_EQ(shadow.Model().CursorRow(), c.row) << c.name;
  EXPECT_EQ(shadow.Model().CursorColumn(), c.column) << c.name;
  EXPECT_EQ(shadow.Model().PendingWrap(), c.pending) << c.name;
  // Whatever the widths, every cluster's columns follow its first one.
  for (int r = 0; r < 2; ++r) {
    for (int col = 0; col < c.columns;) {
      const int width = shadow.Model().At(r, col).width;
      ASSERT_GT(width, 0) << c.name << " " << r << "," << col;
      for (int k = 1; k < width; ++k) ASSERT_EQ(shadow.Model().At(r, col + k).width, 0) << c.name;
      col += width;
    }
  }
}

const std::string F = kFamilyBytes;
INSTANTIATE_TEST_SUITE_P(
    Cases, Clusters,
    ::testing::Values(
        // The terminal joins the family into one cluster of two columns.
        ClusterCase{"JoinedFamily", "a" + F + "b", 8, {{kFamily, 2}}, "a" + F + "b    |        |", 0, 4, false},
        // Not known: as the C library counts each person.
        ClusterCase{"FamilyNotKnown", "a" + F + "b", 8, {}, "a" + F + "b|        |", 0, 7, true},
        ClusterCase{"FamilyWidthOfATerminalThatJoinsNothing", "a" + F + "b", 10, {{kFamily, 6}},
                    "a" + F + "b  |          |", 0, 8, false},
        ClusterCase{"FamilyEndsTheRow", "ab" + F, 4, {{kFamily, 2}}, "ab" + F + "|    |", 0, 3, true},
        ClusterCase{"FamilyAfterAPendingWrap", "abcd" + F + "x", 4, {{kFamily, 2}}, "abcd|" + F + "x |", 1, 3, false},
        // A cluster wider than the rest of its row is cut at the edge.
        ClusterCase{"WiderThanTheRowLeft", "ab" + F, 4, {{kFamily, 6}}, "ab" + F + "|    |", 0, 3, true},
        ClusterCase{"FlagPair", "a\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa" "b", 6, {}, "a\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa" "b  |      |",
                    0, 4, false},
        ClusterCase{"ThreeRegionalIndicators", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xa9", 6, {},
                    "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xa9   |      |", 0, 3, false},
        ClusterCase{"EmojiStyleWidens", "\xe2\x9d\xa4\xef\xb8\x8f" "b", 6, {{U"\u2764\uFE0F", 2}},
                    "\xe2\x9d\xa4\xef\xb8\x8f" "b   |      |", 0, 3, false},
        ClusterCase{"SkinToneJoins", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "b", 6, {{U"\U0001F44D\U0001F3FD", 2}},
                    "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" "b   |      |", 0, 3, false},
        // A mark that comes after an escape sequence joins the cluster as
        // one in the same run does, and the cluster takes the new width.
        ClusterCase{"MarkAfterAnEscapeWidensTheCluster", "a\xf0\x9f\x8f\xbf\x1b[m\xcc\x81" "b", 6,
                    {{U"\U0001F3FF", 2}, {U"\U0001F3FF\u0301", 3}}, "a\xf0\x9f\x8f\xbf\xcc\x81" "b |      |", 0, 5, false},
        // A repeat repeats the character without the mark that joined it,
        // in the columns the character takes alone.
        ClusterCase{"ARepeatTakesTheWidthOfTheCharacterAlone", "a\xf0\x9f\x8f\xbf\xcc\x81\x1b[2bb", 8,
                    {{U"\U0001F3FF\u0301", 1}},
                    "a\xf0\x9f\x8f\xbf\xcc\x81\xf0\x9f\x8f\xbf\xf0\x9f\x8f\xbf" "b |        |", 0, 7, false},
        // The same for a character not in doubt on its own: the cluster a
        // skin tone made of it is 3 columns, the character alone 2.
        ClusterCase{"ARepeatOfAWideCharacterTakesItsOwnWidth", "\xe4\xb8\xad\xf0\x9f\x8f\xbf\x1b[2bb", 10,
                    {{U"\u4E2D\U0001F3FF", 3}},
                    "\xe4\xb8\xad\xf0\x9f\x8f\xbf\xe4\xb8\xad\xe4\xb8\xad" "b  |          |", 0, 8, false},
        // A narrow character after a joiner starts a cluster of its own.
        ClusterCase{"NarrowAfterAJoiner", "x\xe2\x80\x8dy", 4, {}, "x\xe2\x80\x8dy  |    |", 0, 2, false},
        // Writing over any column of a cluster blanks all of it.
        ClusterCase{"NarrowOverTheEndOfAWideCluster", "a" + F + "\x1b[1;6Hz", 8, {{kFamily, 6}}, "a    z  |        |", 0, 6,
                    false},
        ClusterCase{"InsertedCellsPushAClusterOffTheRow", "a" + F + "\x1b[1;1H\x1b[2@", 8, {{kFamily, 6}}, "  a     |        |",
                    0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A wide character in doubt on a screen too narrow for it is put nowhere,
// and no cluster printed before a shrink is looked for.
TEST(ShadowScreen, AWideCharacterInDoubtOnAOneColumnScreenIsPutNowhere) {
  ScriptedWidths widths({{U"\U0001F3FB", 2}});
  tl::ShadowScreen shadow(8, 16, &widths);
  shadow.Write("\x1b[8;16Hx");
  shadow.Resize(2, 1);
  shadow.Write("\x1b[1;1H\xf0\x9f\x8f\xbb");
  EXPECT_EQ(ScreenText(2, 1, {}, &shadow), " |x|");
  EXPECT_EQ(shadow.Model().CursorRow(), 0);
  EXPECT_EQ(shadow.Model().CursorColumn(), 0);
}

TEST(ShadowScreen, WidthsAreAskedOnlyOfClustersInDoubt) {
  ScriptedWidths widths({{kFamily, 2}});
  tl::ShadowScreen shadow(2, 20, &widths);
  shadow.Write("plain e\xcc\x81 \xe4\xb8\xad " + F);
  ASSERT_FALSE(widths.asked.empty());
  for (const std::u32string& cluster : widths.asked) EXPECT_TRUE(tl::VtClusterInDoubt(cluster));
  EXPECT_EQ(widths.asked.back(), kFamily);
}

// The repaint of clusters the terminal joined, fed to a terminal that
// counts them alike, gives the same model.
TEST(ShadowScreen, RepaintOfJoinedClustersPlaysBack) {
  ScriptedWidths widths({{kFamily, 2}});
  tl::ShadowScreen shadow(3, 10, &widths);
  shadow.Write("$ " + F + " ok\r\n" + F + F + F + F + F + "x");
  tl::ShadowScreen terminal(3, 10, &widths);
  terminal.Write("\x1b[41mviewer\r\nscreen");
  terminal.Write(shadow.Repaint());
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "");
}

// The blank a wide character left at the end of the row before keeps its
// own colour through a repaint, though the character now has another.
TEST(ShadowScreen, RepaintKeepsTheColourOfTheBlankBeforeAWrappedWideCharacter) {
  tl::ShadowScreen shadow(3, 4);
  shadow.Write("abc\xe4\xb8\xad\x1b[2;1H\x1b[45m\xe4\xb8\xad\x1b[m");
  ASSERT_EQ(shadow.Model().WrapPad(0), 1);
  tl::ShadowScreen terminal(3, 4);
  terminal.Write("\x1b[41mviewer\r\nscreen");
  terminal.Write(shadow.Repaint());
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "");
}

// A cluster in doubt that the end of the row held narrower than the
// terminal gives it keeps that width through a repaint after it was moved
// left.
TEST(ShadowScreen, RepaintKeepsAClusterHeldNarrowAtTheEndOfTheRow) {
  ScriptedWidths widths({{U"\U0001F3FF\u0301", 4}});
  tl::ShadowScreen shadow(2, 8, &widths);
  shadow.Write("abcde\xf0\x9f\x8f\xbf\x1b[m\xcc\x81\x1b[1;1H\x1b[2Pxy");
  ASSERT_EQ(shadow.Model().At(0, 3).width, 3);
  tl::ShadowScreen terminal(2, 8, &widths);
  terminal.Write("\x1b[41mviewer\r\nscreen");
  terminal.Write(shadow.Repaint());
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "");
}

// A cluster in doubt given fewer columns than its first character takes
// alone, moved to the end of the row, does not wrap when it is repainted.
// So does one at the end of a row that wraps into the next, and one in a
// row reached by a wrap.
TEST(ShadowScreen, RepaintKeepsANarrowClusterAtTheEndOfTheRowInItsRow) {
  for (const char* bytes : {"\xf0\x9f\x8f\xbf\xcc\x81\r\x1b[3@xyz",
                            "abcdef\x1b[1;1H\xf0\x9f\x8f\xbf\xcc\x81\r\x1b[3@xyz",
                            "abcdef\x1b[2;3H\xf0\x9f\x8f\xbf\xcc\x81\x1b[2;3H\x1b[@",
                            // two side by side: the one before the last
                            // takes two columns while it is written
                            "\xf0\x9f\x8f\xbf\xcc\x81\xf0\x9f\x8f\xbf\xcc\x81\r\x1b[2@xy"}) {
    ScriptedWidths widths({{U"\U0001F3FF\u0301", 1}});
    tl::ShadowScreen shadow(2, 4, &widths);
    shadow.Write(bytes);
    ASSERT_TRUE(shadow.Model().At(0, 3).chars[0] == U'\U0001F3FF' || shadow.Model().At(1, 3).chars[0] == U'\U0001F3FF')
        << bytes;
    tl::ShadowScreen terminal(2, 4, &widths);
    terminal.Write("\x1b[41mviewer\r\nscreen");
    terminal.Write(shadow.Repaint());
    EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "") << bytes;
  }
}

// A row left blank at its end by a wide character that wrapped keeps its
// wrap through a repaint when the next row now starts with a character
// that would fit in the blank, though the terminal gives it more columns.
TEST(ShadowScreen, RepaintKeepsAWrapWhoseNextRowNowStartsNarrow) {
  ScriptedWidths widths({{U"\U0001F1FF", 3}});
  tl::ShadowScreen shadow(3, 4, &widths);
  shadow.Write("a\xe4\xb8\xad\xe4\xb8\xad\x1b[2;1H\xf0\x9f\x87\xbf");
  ASSERT_TRUE(shadow.Model().Wrapped(0));
  ASSERT_EQ(shadow.Model().At(1, 0).width, 3);
  tl::ShadowScreen terminal(3, 4, &widths);
  terminal.Write("\x1b[41mviewer\r\nscreen");
  terminal.Write(shadow.Repaint());
  EXPECT_EQ(tltest::Difference(shadow.Model(), terminal.Model()), "");
}

// A resize as tmux does it (each case was seen in a tmux pane): lines
// joined by a wrap are wrapped again, a long line that does not wrap is
// wrapped at the new width, and rows that leave the top come back.
struct ReflowCase {
  const char* name;
  int rows, columns;
  std::vector<std::pair<int, int>> sizes;
  std::string screen;
  int row, column;
};

class Reflow : public ::testing::TestWithParam<ReflowCase> {};

const char* const kReflowBytes =
    "line one\r\n0123456789abcdefghijKLMNOPQRST\r\nshort\r\nABCDEFGHIJKLMNOPQRST\r\nnext\r\n$ ";

TEST_P(Reflow, LinesAreKeptAsTheTerminalKeepsThem) {
  const ReflowCase& c = GetParam();
  tl::ShadowScreen shadow(c.rows, c.columns);
  shadow.Write(kReflowBytes);
  for (const auto& [rows, columns] : c.sizes) shadow.Resize(rows, columns);
  std::string text;
  for (int r = 0; r < shadow.Rows(); ++r) {
    std::string row;
    for (int col = 0; col < shadow.Columns(); ++col) {
      for (char32_t ch : tl::VtModel::Chars(shadow.Model().At(r, col))) tl::AppendUtf8(row, ch);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    text += row + "|";
  }
  EXPECT_EQ(text, c.screen) << c.name;
  EXPECT_EQ(shadow.Model().CursorRow(), c.row) << c.name;
  EXPECT_EQ(shadow.Model().CursorColumn(), c.column) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reflow,
    ::testing::Values(
        ReflowCase{"Wider", 8, 20, {{8, 30}}, "line one|0123456789abcdefghijKLMNOPQRST|short|ABCDEFGHIJKLMNOPQRST|next|$|||",
                   5, 2},
        ReflowCase{"Narrower", 8, 20, {{8, 12}}, "cdefghijKLMN|OPQRST|short|ABCDEFGHIJKL|MNOPQRST|next|$||", 6, 2},
        ReflowCase{"NarrowerAndShorter", 8, 20, {{5, 12}}, "short|ABCDEFGHIJKL|MNOPQRST|next|$|", 4, 2},
        ReflowCase{"NarrowerAndBack", 8, 20, {{8, 12}, {8, 20}},
                   "line one|0123456789abcdefghij|KLMNOPQRST|short|ABCDEFGHIJKLMNOPQRST|next|$||", 6, 2},
        ReflowCase{"TallerTakesBackScrolledRows", 4, 20, {{7, 20}},
                   "line one|0123456789abcdefghij|KLMNOPQRST|short|ABCDEFGHIJKLMNOPQRST|next|$|", 6, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowScreen, ResizeKeepsWhatFits) {
  tl::ShadowScreen shadow(3, 10);
  shadow.Write("abc");
  shadow.Resize(5, 4);
  EXPECT_EQ(shadow.Rows(), 5);
  EXPECT_EQ(shadow.Columns(), 4);
  EXPECT_EQ(shadow.CellAt(0, 2).chars[0], 'c');
}

}  // namespace

namespace {

TEST(ShadowFeeder, SettledScreenIsTheScreenOfEveryByte) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  }
  bytes += "\x1b[?25l\x1b[2;5Hend";
  tl::ShadowScreen direct(6, 20);
  direct.Write(bytes);
  constexpr size_t kLarge = tl::ShadowFeeder::kFeedHere + 1;
  // Small pieces only (fed by the caller), large ones only (by the
  // thread), and large and small in turn: a small piece after a large one
  // must wait for the thread.
  const std::vector<std::vector<size_t>> cases = {{37}, {kLarge}, {kLarge, 37, 5, 37}};
  for (const std::vector<size_t>& sizes : cases) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    tl::ShadowScreen followed(6, 20);
    {
      tl::ShadowFeeder feeder(followed);
      size_t turn = 0;
      for (size_t i = 0; i < bytes.size();) {
        const size_t size = sizes[turn++ % sizes.size()];
        feeder.Write(std::string_view(bytes).substr(i, size));
        i += size;
      }
      tl::ShadowScreen& settled = feeder.Settled();
      EXPECT_EQ(&settled, &followed);
      EXPECT_EQ(settled.Repaint(), direct.Repaint());
      feeder.Write(std::string(kLarge, 'x'));
      feeder.Write("more");
    }
    // What was written last reached the screen before the feeder ended.
    tl::ShadowScreen expected(6, 20);
    expected.Write(bytes + std::string(kLarge, 'x') + "more");
    EXPECT_EQ(followed.Repaint(), expected.Repaint());
  }
}

TEST(ShadowFeeder, TellsTheRelayToStopReadingInsteadOfWaiting) {
  // A repeat of 65535 cells for every 8 bytes: the thread is busy with
  // the first piece for a long while.
  std::string costly = "x";
  for (int i = 0; i < 600; ++i) costly += "\x1b[65535b";
  ASSERT_GT(costly.size(), tl::ShadowFeeder::kFeedHere);
  const std::string more(100, 'y');
  tl::ShadowScreen followed(6, 20);
  tl::ShadowFeeder feeder(followed, /*maxWaiting=*/64);
  EXPECT_FALSE(feeder.Full());
  feeder.Write(costly);
  feeder.Write(more);  // waits behind it, and the caller does not
  EXPECT_TRUE(feeder.Full());
  struct pollfd room = {feeder.RoomFd(), POLLIN, 0};
  ASSERT_EQ(poll(&room, 1, 30'000), 1) << "no room came back";
  feeder.TakeRoom();
  EXPECT_FALSE(feeder.Full());
  EXPECT_EQ(poll(&room, 1, 0), 0) << "the room was not taken";
  tl::ShadowScreen direct(6, 20);
  direct.Write(costly + more);
  EXPECT_EQ(feeder.Settled().Repaint(), direct.Repaint());
}

}  // namespace
