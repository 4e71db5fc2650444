// The viewer on a screen of 25 rows and of 24: the same keys, the rows
// where text, key bar and boxes go, and where paging ends.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using namespace tl::key;

struct Height {
  int16_t rows;
  int16_t lastText;  // the last text row
};

class ScreenHeight : public ::testing::TestWithParam<Height> {
 protected:
  void SetUp() override { platform.SetScreenRows(GetParam().rows); }
  tl::TestingPlatform platform;
};

// The 48-page document with 59 lines a page and separator lines (stride
// 60, 2880 lines): keys from the start, and the first line on screen, the
// line on the last text row and the page indicator, at 25 and 24 rows.
struct PagingCase {
  std::vector<tl::KeyCode> keys;
  const char* top25;
  const char* last25;
  const char* page25;
  const char* top24;
  const char* last24;
  const char* page24;
};

const PagingCase kPaging[] = {
    {{}, "P1 L1 ", "P1 L23", "Page 1 of 48", "P1 L1 ", "P1 L22", "Page 1 of 48"},
    // A screen less one line of overlap: 22 lines at 25 rows, 21 at 24.
    {{kPgDn}, "P1 L23", "P1 L45", "Page 1 of 48", "P1 L22", "P1 L43", "Page 1 of 48"},
    {{kPgDn, kPgDn, kPgUp}, "P1 L23", "P1 L45", "Page 1 of 48", "P1 L22", "P1 L43", "Page 1 of 48"},
    // The indicator names the page of the line on the last text row.
    {{kPgDn, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
      kDown, kDown, kDown},
     "P1 L39", "P2 L1 ", "Page 2 of 48", "P1 L38", "P1 L59", "Page 1 of 48"},
    {{kPgDn, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
      kDown, kDown, kDown, kDown, kDown},
     "P1 L41", "P2 L3 ", "Page 2 of 48", "P1 L40", "P2 L1 ", "Page 2 of 48"},
    // The last screen ends with the document's last line on the last text
    // row, and Down there changes nothing.
    {{kEnd}, "P48 L38", "=====", "Page 48 of 48", "P48 L39", "=====", "Page 48 of 48"},
    {{kEnd, kDown, kPgDn}, "P48 L38", "=====", "Page 48 of 48", "P48 L39", "=====", "Page 48 of 48"},
    {{kEnd, kUp}, "P48 L37", "P48 L59", "Page 48 of 48", "P48 L38", "P48 L59", "Page 48 of 48"},
};

TEST_P(ScreenHeight, PagingAndTheIndicator) {
  const Height h = GetParam();
  for (const PagingCase& c : kPaging) {
    const bool full = h.rows == 25;
    const std::string top = full ? c.top25 : c.top24;
    const std::string last = full ? c.last25 : c.last24;
    const std::string page = full ? c.page25 : c.page24;
    tl::TestingPlatform run;
    run.SetScreenRows(h.rows);
    tltest::Install(run, tltest::NumberedPages(48, 59), tltest::DefaultOptions());
    run.Batch(c.keys);
    run.Check([&] {
      EXPECT_EQ(run.Text(2, 1, static_cast<int>(top.size())), top) << c.keys.size();
      EXPECT_EQ(run.Text(h.lastText, 1, static_cast<int>(last.size())), last) << c.keys.size();
      EXPECT_EQ(run.Text(1, 63, static_cast<int>(page.size())), page) << c.keys.size();
      // The key bar is on the last row; at 24 rows row 25 is not drawn.
      EXPECT_EQ(run.Text(h.rows, 3, 7), "F1-Help");
      EXPECT_TRUE(run.SpanHasAttr(h.rows, 1, 80, 0x70));
      if (h.rows == 24) {
        EXPECT_FALSE(run.SpanHasAttr(25, 1, 80, 0x70));
      }
    });
    tltest::Run(run);
  }
}

TEST_P(ScreenHeight, MessagesAndPromptsUseTheLastRow) {
  const Height h = GetParam();
  tltest::Install(platform, tltest::NumberedPages(3, 59), tltest::DefaultOptions());
  platform.Keys({kF3});
  platform.Type("zzzz");
  platform.Keys({kEnter});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(h.rows, 2, 22), "Search found no match.");
    EXPECT_EQ(platform.CursorRow(), h.rows);
  });
  platform.Keys({kEnter, kF1});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(h.rows, 2, 27), "Press a key to continue....");
    EXPECT_EQ(platform.CursorRow(), h.rows);
    EXPECT_EQ(platform.CharAt(19, 74), 0xD9);  // the help window stays put
  });
  tltest::Run(platform);
}

TEST_P(ScreenHeight, FeatureDisabledBoxEndsOnTheLastTextRow) {
  const Height h = GetParam();
  tlb::Options options = tltest::DefaultOptions();
  options.print = false;
  options.popup = true;
  tltest::Install(platform, tltest::NumberedPages(2, 59), options);
  platform.Keys({'2'});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(h.lastText - 1, 18, 45), "This feature has been disabled.  Press Return");
    EXPECT_EQ(platform.CharAt(h.lastText - 2, 13), 0xDA);
    EXPECT_EQ(platform.CharAt(h.lastText, 67), 0xD9);
    EXPECT_EQ(platform.CursorRow(), h.lastText - 1);
    EXPECT_EQ(platform.CursorColumn(), 64);
  });
  tltest::Run(platform);
}

// A resize while the viewer or a menu waits for a key lays the screen out
// again at the new height: the key bar moves to the new last row and the
// text fills the rows between, at the same top line.
TEST(ScreenResize, TheLayoutFollowsTheHeight) {
  struct Screen {
    std::vector<tl::KeyCode> keys;  // from the start to the screen
    int keyBarColumn;               // where the key bar or backdrop is checked
    const char* keyBar;
  };
  tlb::Options options = tltest::DefaultOptions();
  options.popup = true;
  const Screen screens[] = {{{'1', kDown}, 3, "F1-Help"}, {{}, 1, nullptr}, {{'3'}, 1, nullptr}};
  for (const Screen& screen : screens) {
    tl::TestingPlatform run;
    tltest::Install(run, tltest::NumberedPages(3, 59), options);
    run.SetScreenRows(24);
    run.Batch(screen.keys);
    const auto bottomRowDrawn = [&](int row) {
      if (screen.keyBar != nullptr) {
        EXPECT_EQ(run.Text(row, screen.keyBarColumn, 7), screen.keyBar) << row;
        EXPECT_TRUE(run.SpanHasAttr(row, 1, 80, 0x70)) << row;
        EXPECT_EQ(run.Text(2, 1, 6), "P1 L2 ");
        EXPECT_EQ(run.Text(row - 1, 1, 6), row == 25 ? "P1 L24" : "P1 L23");
      } else {
        // The backdrop reaches the last row.
        EXPECT_EQ(run.CharAt(row, 1), run.CharAt(row - 4, 1)) << row << " after " << screen.keys.size() << " keys";
        EXPECT_EQ(run.AttrAt(row, 1), run.AttrAt(row - 4, 1)) << row << " after " << screen.keys.size() << " keys";
      }
    };
    // A key that does nothing on these screens ends each wait.
    run.Check([&] {
      bottomRowDrawn(24);
      run.SetScreenRows(25);
    });
    run.Keys({'x'});
    run.Check([&] {
      bottomRowDrawn(25);
      run.SetScreenRows(24);
    });
    run.Keys({'x'});
    run.Check([&] { bottomRowDrawn(24); });
    tltest::Run(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScreenHeight,
                         ::testing::Values(Height{25, 24}, Height{24, 23}),
                         [](const ::testing::TestParamInfo<Height>& info) {
                           return "Rows" + std::to_string(info.param.rows);
                         });

}  // namespace
