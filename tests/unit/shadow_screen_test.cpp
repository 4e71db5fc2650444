#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/resident/shadow_feeder.h"
#include "platform/posix/resident/shadow_cell.h"
#include "platform/posix/resident/shadow_screen.h"
#include "repaint_check.h"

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
                      CellCase{"AlternateScreenLeft", "main\x1b[?1049h\x1b[2Jalt\x1b[?1049l", 0, 0, 'm', 0x07},
                      CellCase{"RepeatOfACharacter", "x\x1b[3bY", 0, 4, 'Y', 0x07},
                      CellCase{"RepeatFillsWithTheCharacter", "x\x1b[3b", 0, 3, 'x', 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

// libvterm repeats "the character before" forever when there is none, or
// when it was a combining mark standing alone; such a repeat is dropped.
// Each case runs in a child with an alarm, so a loop fails the test.
TEST(ShadowScreen, RepeatsWithNothingToRepeatAreDropped) {
  const std::vector<std::vector<std::string>> cases = {
      {"\x1b[b"},
      {"\x1b[7b"},
      {"\x1b[", "3b"},
      {"\x1b", "[", "2", "b"},
      {"a\x1b[H\xcc\x81\x1b[3b"},
      {"\x1b[" + std::string(5000, '1') + "b"},
      // A control inside the repeat, before anything was printed.
      {std::string("\x1b@\x1b\x1b[\x02\x01\x0b\x00b\x00\t", 12)},
      {"\x1b\x1b\xd1[\x02\x01\x0b\x00b"},
      {"\x1b)[0b"},
      {std::string("\x1b \0[\x01b", 6)},
      {"\x1b[\nb"},
      {"\x1b[1:2b"},
      {"\x1b[?3b"},
      {"\x1b[ b"},
      {"\x1b#8\x1b[b"},
      {"\x1b#8\x1b[5b"},
      {"a\x1b" "c\x1b[3b"},
  };
  for (const auto& pieces : cases) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(2);
      tl::ShadowScreen shadow(4, 12);
      for (const std::string& piece : pieces) shadow.Write(piece);
      shadow.Write("\x1b[4;1HQ");
      std::vector<uint16_t> cells(4 * 12);
      shadow.FillCells(cells, 4, 12);
      _exit((cells[36] & 0xFF) == 'Q' ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::PrintToString(pieces);
  }
}

TEST(ShadowScreen, RepeatSplitAcrossWritesRepeats) {
  tl::ShadowScreen shadow(4, 12);
  shadow.Write("x\x1b");
  shadow.Write("[");
  shadow.Write("2");
  shadow.Write("bY");
  std::vector<uint16_t> cells(4 * 12);
  shadow.FillCells(cells, 4, 12);
  EXPECT_EQ(cells[2] & 0xFF, 'x');
  EXPECT_EQ(cells[3] & 0xFF, 'Y');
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
  EXPECT_TRUE(tltest::OnlyCupSgrDectcem(repaint)) << c.name;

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

namespace {

// libvterm's own screen layer, fed the same bytes, as the reference for the
// cells the shadow screen keeps.
class ReferenceScreen {
 public:
  ReferenceScreen(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~ReferenceScreen() { vterm_free(vt_); }
  void Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
  tl::ShadowScreen::Cell At(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return tl::StoredFormOf(cell);
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

void ExpectSameCells(const tl::ShadowScreen& shadow, const ReferenceScreen& reference, const std::string& name) {
  for (int r = 0; r < shadow.Rows(); ++r) {
    for (int c = 0; c < shadow.Columns(); ++c) {
      const tl::ShadowScreen::Cell a = shadow.StoredCellAt(r, c), b = reference.At(r, c);
      ASSERT_EQ(a.chars, b.chars) << name << " at " << r << "," << c;
      ASSERT_EQ(a.width, b.width) << name << " at " << r << "," << c;
      ASSERT_EQ(a.attrs, b.attrs) << name << " at " << r << "," << c;
      ASSERT_EQ(a.foreground, b.foreground) << name << " at " << r << "," << c;
      ASSERT_EQ(a.background, b.background) << name << " at " << r << "," << c;
    }
  }
}

struct ModelCase {
  const char* name;
  const char* bytes;
};

class SameCellsAsLibvtermScreen : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SameCellsAsLibvtermScreen, AfterTheBytes) {
  const ModelCase& c = GetParam();
  tl::ShadowScreen shadow(6, 20);
  ReferenceScreen reference(6, 20);
  // Written twice over, so that what the first pass left is scrolled,
  // erased and written over by the second.
  for (int pass = 0; pass < 2; ++pass) {
    shadow.Write(c.bytes);
    reference.Write(c.bytes);
    ExpectSameCells(shadow, reference, c.name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameCellsAsLibvtermScreen,
    ::testing::Values(
        ModelCase{"ScrollingLines", "\x1b[1mone\x1b[0m\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven\r\neight\r\n"},
        ModelCase{"ErasedInColour", "abc\x1b[41;4;1m\x1b[2Kx\x1b[J\x1b[1;1H\x1b[1J\x1b[0m\x1b[44m\r\n\n\n\n\n\n\n"},
        ModelCase{"ReverseIndexAtTop", "a\r\nb\x1b[H\x1b[42m\x1bM\x1bMtop\x1b[0m"},
        ModelCase{"ScrollRegion", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[4;1H\n\n\x1b[43mx\x1b[2;1H\x1bM\x1b[S\x1b[T\x1b[r"},
        ModelCase{"LeftRightMargins", "abcdefghij\x1b[?69h\x1b[3;8s\x1b[1;5H\x1b[2@\x1b[3P\x1b[1;1H\x1b[3L\x1b[M\x1b[?69l"},
        ModelCase{"InsertDelete", "abcdefghijklmnop\x1b[1;3H\x1b[4@\x1b[2P\x1b[3X\x1b[2;1H\x1b[2L\x1b[1M\x1b[4hXY\x1b[4l"},
        ModelCase{"WideOverwritten", "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\x1b[1;2Hx\x1b[1;5Hy\x1b[2;20H\xe4\xb8\xad"},
        ModelCase{"Combining", "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86 \xcc\x81"},
        ModelCase{"Protected", "\x1b[1\"qAB\x1b[0\"qCD\x1b[1;1H\x1b[?2K\x1b[?J"},
        ModelCase{"ReverseScreen", "\x1b[?5hab\x1b[7mc"},
        ModelCase{"AlternateScreen", "main\x1b[?1049h\x1b[45malt\r\n\r\n\x1b[?1049lback\x1b[?47hx\x1b[?47l"},
        ModelCase{"ResetAndColours", "\x1b[38;5;100;48;2;1;2;3mx\x1b[3;10;9;21;5;7mz\x1b" "c\x1b[4:3mq"},
        ModelCase{"FillAndAlign", "\x1b#8\x1b[3;3H\x1b#6w\x1b[5;1H\x1b[44m\x1b[K"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowScreen, SameCellsAsLibvtermScreenThroughResizes) {
  tl::ShadowScreen shadow(6, 20);
  ReferenceScreen reference(6, 20);
  const std::string bytes = "1\r\n22\r\n333\x1b[41m\r\n4444\r\n\x1b[0m55555\x1b[2;3H";
  const int sizes[][2] = {{6, 20}, {3, 10}, {8, 25}, {2, 4}, {6, 12}, {4, 30}, {7, 7}};
  for (bool alternate : {false, true}) {
    if (alternate) {
      shadow.Write("\x1b[?1049h");
      reference.Write("\x1b[?1049h");
    }
    for (const auto& size : sizes) {
      shadow.Resize(size[0], size[1]);
      reference.Resize(size[0], size[1]);
      shadow.Write(bytes);
      reference.Write(bytes);
      ExpectSameCells(shadow, reference, std::to_string(size[0]) + "x" + std::to_string(size[1]));
      if (alternate) {
        shadow.Write("\x1b[?1049l");
        reference.Write("\x1b[?1049l");
        ExpectSameCells(shadow, reference, "main " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
        shadow.Write("\x1b[?1049h");
        reference.Write("\x1b[?1049h");
      }
    }
  }
}

}  // namespace
