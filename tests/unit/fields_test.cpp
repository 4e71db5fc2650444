/*
 * Runs the field editor and the page number prompt on the testing platform and compares text,
 * cursor and screen with the expected ones. Keys and checks are queued first, in the order they
 * are to take effect, and the editor or the whole program then consumes them. A check between two
 * keys therefore sees the state that the earlier key left. The key that ends the edit is queued
 * too, before the edit starts.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "ui/field.h"

namespace {

using namespace tl::key;

struct EditCase {
  const char* name;
  std::string before;
  std::vector<tl::KeyCode> keys;  // Enter or Esc is added
  std::string after;
  int cursorColumn;  // just before the field ended; the field starts at 37
};

class FieldEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(FieldEditor, EditsInPlace) {
  const EditCase& c = GetParam();
  tltest::OpenProgram o(tltest::NumberedPages(1, 59), tltest::DefaultOptions());
  for (tl::KeyCode k : c.keys) o.platform.Keys({k});
  // The column has to be read during the edit, because afterwards the cursor is back at the
  // position set below.
  int column = 0;
  o.platform.Check([&] { column = o.platform.CursorColumn(); });
  o.platform.Keys({kEnter});
  o.platform.SetCursorShape(0x2607);
  o.platform.SetCursorPosition(0x0102);
  std::string text = c.before;
  tl::FieldEdit edit;
  EXPECT_EQ(tl::EditField(o.prog.screen, text, edit, 10, 37, 0x70), kEnter);
  EXPECT_EQ(text, c.after) << c.name;
  EXPECT_EQ(column, c.cursorColumn) << c.name;
  // The screen must agree with the string over the field's whole width, trailing blanks included.
  EXPECT_EQ(o.platform.Text(10, 37, static_cast<int>(c.after.size())), c.after);
  // The cursor is left where and as it was found.
  EXPECT_EQ(o.platform.Cursor().shape, 0x2607);
  EXPECT_EQ(o.platform.Cursor().position, 0x0102);
}

// A character replaces the whole default only if no editing or cursor key came before it: typing 3
// over 48 leaves 3, but Home and then 3 leaves 38. F1 and Tab do not count. The cursor stops on
// the last cell, so in a field of four from column 37 it stays at 40, where y overwrites x.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldEditor,
    ::testing::Values(
        EditCase{"overwrite", "    ", {'1', '2'}, "12  ", 39},
        EditCase{"last position replaces", "abcd", {kEnd, 'x', 'y', kRight}, "abcy", 40},
        EditCase{"insert pushes the last out", "abcd", {kIns, 'x'}, "xabc", 38},
        EditCase{"del", "abcd", {kDel}, "bcd ", 37},
        EditCase{"backspace", "abcd", {kRight, kRight, kBackspace}, "acd ", 38},
        EditCase{"backspace at start", "abcd", {kBackspace}, "abcd", 37},
        EditCase{"end in blank field", "    ", {kEnd}, "    ", 37},
        EditCase{"end after last non-blank", "ab  ", {kEnd}, "ab  ", 39},
        EditCase{"end in full field", "abcd", {kEnd}, "abcd", 40},
        EditCase{"home", "abcd", {kEnd, kHome, 'z'}, "zbcd", 38},
        EditCase{"ignored keys", "ab  ", {kTab, kF1, kUp, kDown, -73, 1}, "ab  ", 37},
        EditCase{"left and right", "abcd", {kRight, kRight, kLeft, 'q'}, "aqcd", 39},
        EditCase{"code page 437 character", "    ", {0x82}, "\x82   ", 38},
        EditCase{"typing replaces the default", "48  ", {'3'}, "3   ", 38},
        EditCase{"typing replaces a longer default", "SOFTWARE  ", {'g', 'n', 'u'}, "gnu       ", 40},
        EditCase{"ignored keys keep it so", "48  ", {kF1, kTab, '3'}, "3   ", 38},
        EditCase{"a cursor key first edits it", "48  ", {kHome, '3'}, "38  ", 38},
        EditCase{"so does del", "486 ", {kDel, '3'}, "36  ", 38},
        EditCase{"right then left", "48  ", {kRight, kLeft, '3'}, "38  ", 38}),
    [](const ::testing::TestParamInfo<EditCase>& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores. The cast keeps negative values
      // from isalnum, which is undefined for them.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(FieldEditorCursor, OverwriteAndInsertShapes) {
  for (bool mono : {false, true}) {
    tltest::OpenProgram o(tltest::NumberedPages(1, 59), tltest::DefaultOptions());
    o.platform.SetMonochromeSegment(mono);
    uint16_t overwrite = 0, insert = 0;
    o.platform.Check([&] { overwrite = o.platform.Cursor().shape; });
    o.platform.Keys({kIns});
    // Ins changes only the high byte of the shape, as from 0x0607 to 0x0007.
    o.platform.Check([&] { insert = o.platform.Cursor().shape; });
    o.platform.Keys({kEsc});
    std::string text = "abc";
    tl::FieldEdit edit;
    EXPECT_EQ(tl::EditField(o.prog.screen, text, edit, 10, 37, 0x70), kEsc);
    EXPECT_EQ(overwrite, mono ? 0x0B0C : 0x0607);
    EXPECT_EQ(insert, mono ? 0x050C : 0x0007);
  }
}

TEST(FieldEditorEsc, KeepsTheEditsAndReportsEsc) {
  tltest::OpenProgram o(tltest::NumberedPages(1, 59), tltest::DefaultOptions());
  o.platform.Keys({'7', 'x', kEsc});
  const tl::FieldResult field = tl::InputField(o.prog.screen, "    ", 10, 37, 0x70);
  EXPECT_EQ(field.key, kEsc);
  EXPECT_EQ(field.text, "7x  ");
  // The value comes from the leading digits, so 7x gives 7.
  EXPECT_EQ(field.value, 7);
  EXPECT_EQ(field.firstChar, '7');
}

// Enter jumps; Esc leaves the view where it was.
struct JumpCase {
  std::string typed;
  tl::KeyCode ending;
  const char* topText;  // row 2
};

class PageJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(PageJump, MovesToThePageWithinTheDocument) {
  const JumpCase& c = GetParam();
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(48, 59), tltest::DefaultOptions());
  // Page Down moves 22 lines and puts L23 on top, which tells a view left alone from a jump to
  // page 1, where L1 would be on top.
  platform.Keys({kPgDn, kF4});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(10, 17, 19), " Enter Page Number:");
    EXPECT_EQ(platform.CharAt(9, 15), 0xDA);
    EXPECT_EQ(platform.CursorRow(), 10);
    EXPECT_EQ(platform.CursorColumn(), 37);
    EXPECT_FALSE(platform.CursorHidden());
  });
  platform.Type(c.typed);
  platform.Keys({c.ending});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(2, 1, 7), c.topText);
    EXPECT_NE(platform.CharAt(9, 15), 0xDA);  // the prompt has been painted over
    EXPECT_EQ(platform.Text(25, 3, 7), "F1-Help");
    EXPECT_TRUE(platform.CursorHidden());
  });
  tltest::Run(platform);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageJump,
                         ::testing::Values(JumpCase{"0", kEnter, "P1 L23 "}, JumpCase{"", kEnter, "P1 L23 "},
                                           JumpCase{"999", kEnter, "P48 L38"}, JumpCase{"-3", kEnter, "P1 L1  "},
                                           JumpCase{"5", kEsc, "P1 L23 "}, JumpCase{"5", kEnter, "P5 L1  "}));

}  // namespace
