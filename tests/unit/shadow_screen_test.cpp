#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/shadow_feeder.h"
#include "platform/posix/shadow_screen.h"

namespace {

struct CellCase {
  const char* name;
  const char* bytes;
  int row, column;  // 0-based cell to look at
  uint8_t ch, attr;
};

class ShadowCells : public ::testing::TestWithParam<CellCase> {};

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
                      CellCase{"AlternateScreenLeft", "main\x1b[?1049h\x1b[2Jalt\x1b[?1049l", 0, 0, 'm', 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Every escape sequence of a repaint is CUP, SGR or DECTCEM.
bool OnlyCupSgrDectcem(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return false;
    size_t j = i + 2;
    bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    size_t start = j;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == ':')) ++j;
    if (j >= bytes.size()) return false;
    std::string params = bytes.substr(start, j - start);
    char final = bytes[j];
    if (privateMode ? !(params == "25" && (final == 'h' || final == 'l')) : !(final == 'H' || final == 'm')) {
      return false;
    }
    i = j;
  }
  return true;
}

struct RepaintCase {
  const char* name;
  const char* bytes;
};

class Repaint : public ::testing::TestWithParam<RepaintCase> {};

TEST_P(Repaint, PlayedBackGivesTheSameScreen) {
  const RepaintCase& c = GetParam();
  tl::ShadowScreen shadow(6, 20);
  shadow.Write(c.bytes);
  std::string repaint = shadow.Repaint();
  EXPECT_TRUE(OnlyCupSgrDectcem(repaint)) << c.name;

  // A terminal showing something else entirely gets the repaint.
  tl::ShadowScreen terminal(6, 20);
  terminal.Write("\x1b[45;1m################################################################\x1b[?25l");
  terminal.Write(repaint);
  for (int r = 0; r < 6; ++r) {
    for (int col = 0; col < 20; ++col) {
      EXPECT_EQ(terminal.CellAt(r, col), shadow.CellAt(r, col)) << c.name << " at " << r << "," << col;
    }
  }
  EXPECT_EQ(terminal.GetCursor().row, shadow.GetCursor().row);
  EXPECT_EQ(terminal.GetCursor().column, shadow.GetCursor().column);
  EXPECT_EQ(terminal.GetCursor().visible, shadow.GetCursor().visible);
  // What the shell writes next looks the same on both.
  terminal.Write("n");
  shadow.Write("n");
  tl::ShadowScreen::Cursor cursor = shadow.GetCursor();
  int column = cursor.column > 0 ? cursor.column - 1 : 0;
  EXPECT_EQ(terminal.CellAt(cursor.row, column), shadow.CellAt(cursor.row, column)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repaint,
    ::testing::Values(
        RepaintCase{"Prompt", "user@host:~$ ls\r\nfile1  file2\r\nuser@host:~$ "},
        RepaintCase{"Colours", "\x1b[1;31mred\x1b[0m \x1b[42;30mgreen\x1b[0m \x1b[38;5;200mpink\x1b[48;2;1;2;3mrgb"},
        RepaintCase{"Attributes", "\x1b[4mu\x1b[24;3mi\x1b[23;5mb\x1b[25;7mr\x1b[27;9ms\x1b[29;21md\x1b[0mx"},
        RepaintCase{"PenLeftSet", "\x1b[33;44myellow on blue"},
        RepaintCase{"HiddenCursor", "\x1b[?25l\x1b[4;9Hhere"},
        RepaintCase{"WideAndCombining", "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xe2\x94\x8c\xe2\x94\x80"},
        RepaintCase{"ScrolledAndFull",
                    "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\x1b[6;20HZ\x1b[2;5H"},
        RepaintCase{"AlternateScreen", "shell\x1b[?1049h\x1b[H\x1b[2J\x1b[7m less \x1b[0m\x1b[3;2H:"}),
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
  tl::ShadowScreen followed(6, 20);
  {
    tl::ShadowFeeder feeder(followed);
    for (size_t i = 0; i < bytes.size(); i += 37) feeder.Write(std::string_view(bytes).substr(i, 37));
    tl::ShadowScreen& settled = feeder.Settled();
    EXPECT_EQ(&settled, &followed);
    EXPECT_EQ(settled.Repaint(), direct.Repaint());
    feeder.Write("more");
  }
  // What was written last reached the screen before the feeder ended.
  direct.Write("more");
  EXPECT_EQ(followed.Repaint(), direct.Repaint());
}

}  // namespace
