/*
 * Tests how the viewer scrolls, pans and draws, in two ways. Script tests queue keys and checks on
 * a TestingPlatform in the order they are to be met, so that each check sees the screen as the
 * keys before it left it. State tests set viewer.topLine by hand and call tltest::ViewerSettle,
 * which brings the line into range and loads and draws what is needed; they compare the counters
 * of reads and redraws. Text fills screen rows 2 to 24, so the bottom line is the top line plus
 * 22.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "fixture.h"

namespace {

using namespace tl::key;

// The 48-page document with 59 lines a page and separator lines: stride
// 60, lastTop 2859.
struct Viewer48 : ::testing::Test {
  tl::TestingPlatform platform;
  tl::Program* prog = nullptr;

  void SetUp() override { tltest::Install(platform, tltest::NumberedPages(48, 59), tltest::DefaultOptions()); }

  // Runs the program with the given keys, then checks at the next wait.
  void RunWith(std::initializer_list<tl::KeyCode> keys, std::function<void()> check) {
    platform.Keys(keys);
    platform.Check(std::move(check));
    tltest::Run(platform);
  }
  std::string Indicator() { return platform.Text(1, 63, 18); }
};

TEST_F(Viewer48, PageDownAndTheIndicator) {
  platform.Check([&] { EXPECT_EQ(Indicator(), "Page 1 of 48      "); });
  platform.Keys({kUp, kPgUp});
  platform.Check([&] { EXPECT_EQ(platform.Text(2, 1, 6), "P1 L1 "); });
  platform.Keys({kPgDn});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(2, 1, 6), "P1 L23");  // top line 23, bottom line 45
    EXPECT_EQ(Indicator(), "Page 1 of 48      ");
  });
  platform.Keys({kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
                 kDown});
  platform.Check([&] {
    // Top line 38, bottom line 60: the separator line after page 1.
    EXPECT_EQ(platform.Text(24, 1, 5), "=====");
    EXPECT_EQ(Indicator(), "Page 1 of 48      ");
  });
  platform.Keys({kDown});
  platform.Check([&] {
    // Top line 39, bottom line 61: the first line of page 2.
    EXPECT_EQ(platform.Text(24, 1, 6), "P2 L1 ");
    EXPECT_EQ(Indicator(), "Page 2 of 48      ");
    EXPECT_EQ(platform.Text(23, 1, 5), "=====");
  });
  tltest::Run(platform);
}

TEST_F(Viewer48, EndShowsTheLastScreen) {
  // The document has 48 * 60 = 2880 lines, so 2858 is the last top line that fills the screen, and
  // Down leaves it there. 2858 is 47 * 60 + 38, hence P48 L38.
  RunWith({kEnd, kDown}, [&] {
    // Lines 2858 to 2880; 2880 is page 48's separator line.
    EXPECT_EQ(platform.Text(2, 1, 7), "P48 L38");
    EXPECT_EQ(platform.Text(23, 1, 7), "P48 L59");
    EXPECT_EQ(platform.Text(24, 1, 5), "=====");
    EXPECT_EQ(platform.CharAt(24, 80), 0xAF);
    EXPECT_EQ(Indicator(), "Page 48 of 48     ");
  });
}

TEST(Viewer, TopLineBoundsAndWindowReloads) {
  tltest::OpenProgram o(tltest::NumberedPages(48, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  tltest::ViewerSettle(prog);
  prog.viewer.topLine = 98;
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.window.windowPage, 1);
  int reads = prog.window.pagesRead;
  prog.viewer.topLine = 99;
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.window.windowPage, 2);
  EXPECT_EQ(prog.window.windowFirstLine, 61);
  EXPECT_EQ(prog.window.pagesRead - reads, 1);

  prog.viewer.topLine = 2859;  // End
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.viewer.topLine, 2858);
  EXPECT_EQ(prog.window.windowPage, 47);
  int redraws = prog.viewer.textRedraws;
  prog.viewer.topLine = 2859;  // Down at the end changes nothing
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.viewer.textRedraws, redraws);
  prog.viewer.topLine = -5;
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.viewer.topLine, 1);
}

TEST(Viewer, MovingWithinTheWindowReadsNothing) {
  tltest::OpenProgram o(tltest::NumberedPages(10, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  tltest::ViewerSettle(prog);
  int reads = prog.window.pagesRead;
  for (int32_t top = 2; top <= 98; ++top) {
    prog.viewer.topLine = top;
    tltest::ViewerSettle(prog);
  }
  EXPECT_EQ(prog.window.pagesRead, reads);
  prog.viewer.topLine += 22;  // one page step further reads one page
  tltest::ViewerSettle(prog);
  EXPECT_EQ(prog.window.pagesRead, reads + 1);
}

// Column c shows character hOffset + c - 1, with the mark AE in column 1 once hOffset is above 1
// and AF in column 80 when more follows. At hOffset 56, column 80 shows character 135, the end of
// the longest line.
TEST(Viewer, PanningAndContinuationMarks) {
  tl::TestingPlatform platform;
  std::string line80(80, 'a'), line81(81, 'b');
  std::string line135;
  // Each digit is the last digit of its position, so a cell tells which character of the line it
  // shows.
  for (int i = 1; i <= 135; ++i) line135.push_back(static_cast<char>('0' + i % 10));
  tltest::Install(platform, {{line80, line81, line135, "short"}}, tltest::DefaultOptions());
  platform.Check([&] {
    EXPECT_EQ(platform.CharAt(2, 80), 'a');   // exactly 80: no mark
    EXPECT_EQ(platform.CharAt(3, 80), 0xAF);  // 81: the mark replaces character 80
    EXPECT_EQ(platform.CharAt(4, 1), '1');
  });
  platform.Keys({kRight});
  platform.Check([&] {  // hOffset 2
    EXPECT_EQ(platform.CharAt(4, 1), 0xAE);
    EXPECT_EQ(platform.CharAt(4, 2), '3');  // the line's third character
    EXPECT_EQ(platform.CharAt(2, 80), ' ');
    EXPECT_EQ(platform.CharAt(3, 79), 'b');
    EXPECT_EQ(platform.CharAt(4, 80), 0xAF);
    EXPECT_EQ(platform.Text(5, 1, 6), "\xAEort  ");
  });
  platform.Keys({kCtrlRight});
  platform.Check([&] {  // hOffset 56: characters up to 135 are reachable
    EXPECT_EQ(platform.CharAt(4, 1), 0xAE);
    EXPECT_EQ(platform.CharAt(4, 2), '7');   // character 57
    EXPECT_EQ(platform.CharAt(4, 80), '5');  // character 135, no mark
    EXPECT_EQ(platform.CharAt(3, 26), 'b');  // character 81
    EXPECT_EQ(platform.CharAt(3, 27), ' ');
  });
  platform.Keys({kShiftTab, kShiftTab, kTab});
  platform.Check([&] {  // 56 -> 51 -> 46 -> 51
    EXPECT_EQ(platform.CharAt(4, 2), '2');  // character 52
  });
  platform.Keys({kCtrlLeft, kShiftTab, kLeft});
  platform.Check([&] { EXPECT_EQ(platform.CharAt(4, 1), '1'); });
  tltest::Run(platform);
}

TEST(Viewer, PanningKeysAtTheirLimitsDrawOnlyWhenTheyChangeSomething) {
  tltest::OpenProgram o(tltest::NumberedPages(2, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  struct Case {
    int16_t before;
    tl::KeyCode key;
    int16_t after;
    bool redraw;
  };
  // Tab and Shift+Tab move by 5 but stop at 56 and 1, so 54 goes to 56 and 3 to 1. Tab at 56 still
  // counts as a redraw, unlike Right there or Shift+Tab and Left at 1.
  const Case cases[] = {{54, kTab, 56, true},       {56, kRight, 56, false}, {56, kTab, 56, true},
                        {3, kShiftTab, 1, true},    {1, kShiftTab, 1, false}, {1, kLeft, 1, false},
                        {20, kCtrlLeft, 1, true},   {20, kCtrlRight, 56, true}};
  for (const Case& c : cases) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
    // The stages of a run are called one by one so that hOffset can be set after Activate and
    // before Dispatch shows the viewer. The first check then takes the redraw count with the
    // opening screen already drawn.
    tl::Program p(platform);
    ASSERT_FALSE(tl::StartUp(p).has_value());
    tl::Activate(p);
    p.viewer.hOffset = c.before;
    int redraws = -1;
    platform.Check([&] { redraws = p.viewer.textRedraws; });
    platform.Keys({c.key});
    platform.Check([&] {
      EXPECT_EQ(p.viewer.hOffset, c.after);
      EXPECT_EQ(p.viewer.textRedraws - redraws, c.redraw ? 1 : 0) << c.before << " key " << c.key;
    });
    tl::Dispatch(p, tl::NextScreen::kViewer);
    tl::ExitProgram(p);
  }
  (void)prog;
}

TEST(Viewer, F10AndF2DoNothingWhenNotOffered) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
  bool stillViewing = false;
  platform.Keys({kF10, kF2});
  platform.Check([&] { stillViewing = platform.Text(2, 1, 5) == "P1 L1"; });
  tltest::Run(platform);
  EXPECT_TRUE(stillViewing);
}

TEST(Viewer, ShortDocumentsShowTheirLinesAndBlankRows) {
  struct Case {
    int pages, lines;
    bool separator;
  };
  // Only the last case is longer than a screen: 30 pages with stride 4 make 120 lines. The others
  // have at most 22, so their top line stays 1 and at least one row is blank.
  const Case cases[] = {{1, 5, false}, {3, 4, true}, {10, 1, false}, {2, 10, true}, {1, 22, false}, {30, 3, true}};
  for (const Case& c : cases) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(c.pages, c.lines), tltest::DefaultOptions(c.lines, c.separator));
    int stride = c.lines + (c.separator ? 1 : 0);
    int total = stride * c.pages;
    auto expectRows = [&](int top) {
      for (int row = 2; row <= 24; ++row) {
        int line = top + row - 2;
        std::string text = platform.Text(row, 1, 8);
        if (line > total) {
          EXPECT_EQ(text, std::string(8, ' ')) << "row " << row;
        } else if (c.separator && line % stride == 0) {
          EXPECT_EQ(text, "========") << "row " << row;
        } else {
          int page = (line - 1) / stride + 1, l = (line - 1) % stride + 1;
          std::string want = "P" + std::to_string(page) + " L" + std::to_string(l);
          EXPECT_EQ(text.substr(0, want.size()), want) << "row " << row;
        }
      }
    };
    platform.Check([&] { expectRows(1); });
    platform.Keys({kEnd});
    platform.Check([&] { expectRows(std::max(1, total - 22)); });
    // The lower bound is applied last, as total - 22 falls below 1 in a short document.
    auto clamp = [&](int top) { return std::max(1, std::min(top, total - 22)); };
    int top = clamp(total - 21);
    // Each key is bounded by itself: for 120 lines End gives 98, PgUp 76 and Down 77.
    top = clamp(clamp(top - 22) + 1);
    platform.Keys({kPgUp, kDown});
    platform.Check([&, top] { expectRows(top); });
    tltest::Run(platform);
  }
}

}  // namespace
