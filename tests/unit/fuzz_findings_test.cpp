// Inputs that the fuzz targets found to break the program, kept as tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"
#include "fixture.h"

namespace {

using namespace tl::key;

// Three pages of 5 lines, shorter than the screen: a search for "9" finds
// the line on page 2, the space bar goes on to page 3's, then searches
// that find nothing. The window the view draws from must still hold the
// document from its first line.
TEST(FuzzFindings, ShortDocumentAfterFailedSearchesShowsItsLines) {
  tlb::Options options = tltest::DefaultOptions(5);
  options.print = true;
  std::vector<std::string> warnings;
  const std::vector<tlb::Page> pages = tlb::PaginateText("\f9\f9", 5, warnings);
  tl::TestingPlatform platform;
  tltest::Install(platform, pages, options);
  tl::Program prog(platform);

  // Document line L as the viewer shows it on a row of 80 columns.
  const auto expectedRow = [](int32_t line) {
    std::string row;
    if (line % 6 == 0 && line <= 18) row = std::string(79, '=') + '\xAF';
    if (line == 7 || line == 13) row = "9";
    row.resize(80, ' ');
    return row;
  };
  int checked = 0;
  const auto check = [&] {
    // The message row from column 2.
    const std::string bar = platform.RowText(prog.screen.BottomRow()).substr(1);
    if (!prog.viewer.viewerActive || !platform.CursorHidden() || bar.rfind(" F1-Help", 0) != 0) return;
    ++checked;
    ASSERT_EQ(prog.viewer.topLine, 1);
    // The window holds the lines on screen.
    EXPECT_EQ(prog.window.windowFirstLine, 1);
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(platform.RowText(row), expectedRow(row - 1)) << "row " << row;
  };
  platform.Keys({'1'});
  for (tl::KeyCode k : {kF3, tl::KeyCode{'9'}, kEnter, kSpace, kEnd, tl::KeyCode{'2'}, kF3, tl::KeyCode{'2'},
                        tl::KeyCode{'1'}, kF3, tl::KeyCode{'2'}, tl::KeyCode{'1'}, kEnd, kEsc}) {
    platform.Check(check);
    platform.Keys({k});
  }
  platform.Keys({kEsc, kEsc, '4'});
  if (!tl::StartUp(prog)) {
    tl::Dispatch(prog, tl::Activate(prog));
    tl::ExitProgram(prog);
  }
  EXPECT_GT(checked, 2);
}

}  // namespace
