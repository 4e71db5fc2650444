/*
 * Draws parts of the 80 by 25 screen on a testing platform and compares text, attributes, cursor
 * and beeps with exact expected values. Some tests open a program through OpenProgram and call one
 * drawing function directly. The others install a document, queue keys and checks in the order
 * they should happen, and then let Run play them. Rows and columns count from 1.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "ui/prompt.h"

namespace {

using tltest::OpenProgram;

// Fills up to the full row width, so that comparing a whole row also proves the rest of it blank;
// longer text would be cut.
std::string Padded(std::string text, size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

TEST(KeyBar, ThreeForms) {
  OpenProgram o(tltest::NumberedPages(2, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  tltest::ShowKeyBar(prog);
  EXPECT_EQ(o.platform.RowText(25),
            Padded("  F1-Help              F3-Search   F4-Page#                           ESC-Exit"));
  EXPECT_TRUE(o.platform.SpanHasAttr(25, 1, 80, 0x70));
  EXPECT_TRUE(o.platform.CursorHidden());

  // These flags add F2-Print and F10-Exit TSR in columns the first form left blank; the other
  // labels stay where they were.
  prog.document.trailer.printEnabled = -1;
  prog.app.menuInUse = -1;
  prog.resident.poppedUp = -1;
  tltest::ShowKeyBar(prog);
  EXPECT_EQ(o.platform.RowText(25),
            Padded("  F1-Help   F2-Print   F3-Search   F4-Page#           F10-Exit TSR    ESC-Exit"));
  EXPECT_EQ(o.platform.Text(25, 13, 8), "F2-Print");
  EXPECT_EQ(o.platform.Text(25, 55, 12), "F10-Exit TSR");

  // The flags set above stay on, so this shows that a search that can continue replaces the whole
  // bar, not just one label.
  prog.viewer.searchContinuable = -1;
  tltest::ShowKeyBar(prog);
  EXPECT_EQ(o.platform.RowText(25), Padded("  SPACE BAR-Continue Search "));
}

TEST(PageIndicator, ShorterTextLeavesTheOldBlank) {
  OpenProgram o(tltest::NumberedPages(48, 59), tltest::DefaultOptions());
  tltest::ShowPageIndicator(o.prog, 3);
  EXPECT_EQ(o.platform.Text(1, 63, 15), "Page 3 of 48   ");
  tltest::ShowPageIndicator(o.prog, 10);
  EXPECT_EQ(o.platform.Text(1, 63, 16), "Page 10 of 48   ");
  // "Page 10 of 48" reached column 75 and this text ends at 74; without blanking, the old 8 would
  // make it "Page 9 of 488".
  tltest::ShowPageIndicator(o.prog, 9);
  EXPECT_EQ(o.platform.Text(1, 63, 16), "Page 9 of 48    ");
  EXPECT_TRUE(o.platform.SpanHasAttr(1, 63, 16, 0x70));
}

// The main menu's backdrop for the document's short title and colours.
void DrawBackdrop(OpenProgram& o) {
  // A reference, since the view passed below points into the trailer's own bytes; the length goes
  // along instead of relying on a closing NUL.
  const auto& t = o.prog.document.trailer;
  tl::DrawBackdrop(o.prog.screen, std::string_view(reinterpret_cast<const char*>(t.shortTitle.data()), t.shortTitle.size()),
                   static_cast<tl::TextAttr>(t.backdropAttr));
}

TEST(Backdrop, OrnamentRowsForA35CharacterShortTitle) {
  tlb::Options options = tltest::DefaultOptions();
  options.shortTitle = std::string(35, 'S');
  // A different first letter marks where the title starts in the repeated pattern.
  options.shortTitle[0] = 'A';
  options.backdropAttr = 0x71;
  OpenProgram o(tltest::NumberedPages(1, 59), options);
  DrawBackdrop(o);
  std::string u = std::string("    \x04 ") + options.shortTitle + " \x04    ";
  ASSERT_EQ(u.size(), 47u);
  // Three units of 47 give 141 characters, enough for both 80-column cuts. Index 53 is 47 + 6, so
  // row 1 opens with the title's 'A', while row 3 starts inside a title.
  std::string r = u + u + u;
  EXPECT_EQ(o.platform.RowText(3), r.substr(30, 80));  // characters 31 to 110
  EXPECT_EQ(o.platform.RowText(1), r.substr(53, 80));  // characters 54 to 133
  EXPECT_EQ(o.platform.RowText(25), o.platform.RowText(1));
  EXPECT_EQ(o.platform.RowText(23), o.platform.RowText(3));
  EXPECT_EQ(o.platform.RowText(2), std::string(80, ' '));
  for (int row = 1; row <= 25; ++row) EXPECT_TRUE(o.platform.SpanHasAttr(row, 1, 80, 0x71));
}

// The diamonds must go as well as the title, or the rows would show bare ornaments.
TEST(Backdrop, BlankShortTitleGivesAPlainBackdrop) {
  tlb::Options options = tltest::DefaultOptions();
  options.shortTitle = "     ";
  OpenProgram o(tltest::NumberedPages(1, 59), options);
  DrawBackdrop(o);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(o.platform.RowText(row), std::string(80, ' '));
}

TEST(HelpWindow, ShowsTheKeysUntilAKeyIsPressed) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
  platform.Keys({tl::key::kF1});
  platform.Check([&] {
    EXPECT_EQ(platform.CharAt(7, 6), 0xDA);
    EXPECT_EQ(platform.CharAt(19, 74), 0xD9);
    EXPECT_EQ(platform.Text(9, 15, 47), "   Up - Up one line             F2 - Print page");
    EXPECT_EQ(platform.Text(17, 15, 46), "  Tab - Move right       Shift+Tab - Move left");
    EXPECT_TRUE(platform.SpanHasAttr(8, 7, 67, 0x70));
    EXPECT_EQ(platform.RowText(25), Padded(" Press a key to continue...."));
    EXPECT_FALSE(platform.CursorHidden());
    EXPECT_EQ(platform.CursorRow(), 25);
    // The prompt fills columns 1 to 28, and the cursor stands after one blank.
    EXPECT_EQ(platform.CursorColumn(), 30);
  });
  platform.Keys({'x'});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(9, 1, 6), "P1 L8 ");
    EXPECT_EQ(platform.Text(25, 3, 7), "F1-Help");
    EXPECT_TRUE(platform.CursorHidden());
  });
  tltest::Run(platform);
}

TEST(ColourKeys, ChangeOnlyTheTextAttribute) {
  struct Case {
    uint8_t before;
    tl::KeyCode key;
    uint8_t after;
  };
  // F and f step the low four bits, and 0x1F wraps to 0x10 without carrying into the background. B
  // and b step the high four: 1 becomes 2, while 7 and also 9 go to 0.
  const Case cases[] = {{0x1F, 'F', 0x10}, {0x1E, 'f', 0x1F}, {0x7F, 'B', 0x0F}, {0x9E, 'b', 0x0E},
                        {0x1F, 'B', 0x2F}};
  for (const Case& c : cases) {
    tl::TestingPlatform platform;
    tlb::Options options = tltest::DefaultOptions();
    options.colourAttr = c.before;
    tltest::Install(platform, tltest::NumberedPages(2, 59), options);
    platform.Keys({c.key});
    platform.Check([&] {
      // Rows 2 and 24 are the first and last text rows; the bars on rows 1 and 25 must keep 0x70.
      EXPECT_TRUE(platform.SpanHasAttr(2, 1, 80, c.after));
      EXPECT_TRUE(platform.SpanHasAttr(24, 1, 80, c.after));
      EXPECT_TRUE(platform.SpanHasAttr(1, 1, 80, 0x70));
      EXPECT_TRUE(platform.SpanHasAttr(25, 1, 80, 0x70));
    });
    tltest::Run(platform);
  }
}

TEST(FeatureDisabled, BoxBeepsAndWaits) {
  OpenProgram o(tltest::NumberedPages(1, 59), tltest::DefaultOptions());
  // Queued before the call because the box waits for a key; 'x' shows that a key other than Return
  // ends the wait and is returned.
  o.platform.Keys({'x'});
  const tl::KeyCode answer = tl::ShowFeatureDisabled(o.prog.screen);
  EXPECT_EQ(o.platform.Text(23, 18, 45), "This feature has been disabled.  Press Return");
  EXPECT_EQ(o.platform.CharAt(22, 13), 0xDA);
  EXPECT_EQ(o.platform.CharAt(24, 67), 0xD9);
  EXPECT_EQ(o.platform.CursorRow(), 23);
  EXPECT_EQ(o.platform.CursorColumn(), 64);
  EXPECT_EQ(o.platform.Beeps(), 1);
  EXPECT_EQ(answer, 'x');
}

}  // namespace
