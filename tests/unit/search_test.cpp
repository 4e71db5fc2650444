#include <gtest/gtest.h>

#include "fixture.h"
#include "screen/text.h"

namespace {

using namespace tl::key;

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Pages of filler lines with chosen lines replaced: {page, line, text}.
struct Put {
  int page, line;
  std::string text;
};

std::vector<tlb::Page> Pages(int pages, int lines, std::initializer_list<Put> puts) {
  std::vector<tlb::Page> result = tltest::NumberedPages(pages, lines);
  for (const Put& p : puts) result[static_cast<size_t>(p.page - 1)][static_cast<size_t>(p.line - 1)] = p.text;
  return result;
}

struct SearchRun {
  tl::TestingPlatform platform;
  explicit SearchRun(const std::vector<tlb::Page>& pages, int lines = 59) {
    tltest::Install(platform, pages, tltest::DefaultOptions(lines));
  }
  void Search(const std::string& text) {
    platform.Keys({kF3});
    platform.Type(text);
    platform.Keys({kEnter});
  }
};

TEST(Search, FoldsCaseAndHighlightsTheHit) {
  SearchRun r(Pages(3, 59, {{2, 10, "Where is The cat"}}));
  r.Search("the");
  r.platform.Check([&] {
    // Line 70 stands on row 3; the hit is drawn over "The".
    EXPECT_EQ(r.platform.Text(3, 1, 16), "Where is The cat");
    EXPECT_EQ(r.platform.Text(2, 1, 5), "P2 L9");
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 10, 3, 0x70));
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 13, 4, 0x1F));
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 1, 9, 0x1F));
    EXPECT_EQ(r.platform.RowText(25), Padded("  SPACE BAR-Continue Search "));
  });
  r.platform.Keys({kDown});
  r.platform.Check([&] {
    // One key later the hint and the highlight are gone.
    EXPECT_EQ(r.platform.Text(25, 3, 7), "F1-Help");
    EXPECT_TRUE(r.platform.SpanHasAttr(2, 10, 3, 0x1F));
  });
  tltest::Run(r.platform);
}

TEST(Search, HighlightIsBrightOnLightBackgrounds) {
  tl::TestingPlatform platform;
  tlb::Options options = tltest::DefaultOptions();
  options.colourAttr = 0x70;
  tltest::Install(platform, Pages(2, 59, {{1, 30, "xx needle"}}), options);
  platform.Keys({kF3});
  platform.Type("needle");
  platform.Keys({kEnter});
  platform.Check([&] { EXPECT_TRUE(platform.SpanHasAttr(3, 4, 6, 0x0F)); });
  tltest::Run(platform);
}

TEST(Search, LeadingBlanksCountTrailingBlanksDoNot) {
  SearchRun r(Pages(2, 59, {{1, 30, "a word"}, {1, 40, "a  word"}}));
  r.Search("  word   ");
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(3, 1, 7), "a  word"); });
  tltest::Run(r.platform);
}

TEST(Search, HitOnTheTopRowAndOnLineOne) {
  SearchRun r(Pages(2, 59, {{1, 1, "first zebra"}, {1, 30, "second zebra zebra"}, {1, 31, "third zebra"}}));
  r.Search("zebra");
  r.platform.Check([&] {
    // A hit on line 1 leaves the top line at 1 and marks row 2.
    EXPECT_EQ(r.platform.Text(2, 1, 11), "first zebra");
    EXPECT_TRUE(r.platform.SpanHasAttr(2, 7, 5, 0x70));
  });
  r.platform.Keys({kSpace});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(3, 1, 12), "second zebra");
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 8, 5, 0x70));
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 13, 6, 0x1F));
  });
  // Continuing skips the second hit on the same line.
  r.platform.Keys({kSpace});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(3, 1, 11), "third zebra"); });
  tltest::Run(r.platform);
}

TEST(Search, FindsTheLineOnTheTopRowFirst) {
  SearchRun r(Pages(2, 59, {{1, 23, "top zebra"}, {1, 24, "next zebra"}}));
  r.platform.Keys({kPgDn});
  r.Search("zebra");
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L22");
    EXPECT_EQ(r.platform.Text(3, 1, 9), "top zebra");
  });
  tltest::Run(r.platform);
}

TEST(Search, NoMatchPutsTheViewBack) {
  SearchRun r(tltest::NumberedPages(5, 59));
  r.platform.Keys({kPgDn, kPgDn, kRight});
  r.Search("absent");
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.RowText(25), Padded(" Search found no match.  Press Return."));
    EXPECT_EQ(r.platform.CursorColumn(), 40);
  });
  r.platform.Keys({'x'});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 6), "\xAE L45 ");
    EXPECT_EQ(r.platform.Text(25, 3, 7), "F1-Help");
    EXPECT_EQ(r.platform.Text(1, 63, 12), "Page 2 of 5 ");
  });
  // Nothing stays on the screen of the prompt window.
  r.platform.Check([&] { EXPECT_NE(r.platform.CharAt(9, 15), 0xDA); });
  tltest::Run(r.platform);
}

TEST(Search, EscStopsThePass) {
  // Esc in a pass that does not hold the last page: the view comes back
  // without a message. In the pass over the last page: the message first.
  for (int pages : {10, 2}) {
    SearchRun r(tltest::NumberedPages(pages, 59));
    r.platform.Keys({kF3});
    r.platform.Type("absent");
    r.platform.Batch({kEnter, kEsc});
    std::string row25;
    r.platform.Check([&] { row25 = r.platform.RowText(25); });
    tltest::Run(r.platform);
    if (pages == 10) {
      EXPECT_EQ(row25.substr(2, 7), "F1-Help");
    } else {
      EXPECT_EQ(row25, Padded(" Search found no match.  Press Return."));
    }
  }
}

TEST(Search, PassesOverPairsToTheLastPage) {
  tltest::OpenProgram o(tltest::NumberedPages(48, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  prog.viewer.topLine = tl::FirstLineOfPage(prog.document, 45) + 3;
  tltest::ViewerSettle(prog);
  ASSERT_EQ(prog.window.windowPage, 45);
  prog.search.searchText = "ABSENT";
  o.platform.Keys({'x'});
  tltest::SearchInView(prog, false);
  // The view of before, with its window: pages 45 and 46.
  EXPECT_EQ(prog.window.windowPage, 45);
  EXPECT_EQ(prog.window.firstPage, 45);
  EXPECT_EQ(prog.viewer.topLine, tl::FirstLineOfPage(prog.document, 45) + 3);
  EXPECT_EQ(prog.window.windowFirstLine, tl::FirstLineOfPage(prog.document, 45));
  EXPECT_EQ(prog.search.resumeLine, 0);
  EXPECT_EQ(o.platform.Text(2, 1, 6), "P45 L4");
}

TEST(Search, OnePageDocumentAndSeparatorLines) {
  {
    SearchRun r(tltest::NumberedPages(1, 30), 30);
    r.Search("absent");
    std::string row25;
    r.platform.Check([&] { row25 = r.platform.RowText(25); });
    tltest::Run(r.platform);
    EXPECT_EQ(row25, Padded(" Search found no match.  Press Return."));
  }
  {
    SearchRun r(tltest::NumberedPages(3, 59));
    r.Search("=====");
    r.platform.Check([&] {
      // The separator line after page 1 (line 60) is on row 3.
      EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L59");
      EXPECT_EQ(r.platform.Text(3, 1, 5), "=====");
      EXPECT_TRUE(r.platform.SpanHasAttr(3, 1, 5, 0x70));
    });
    tltest::Run(r.platform);
  }
}

TEST(Search, HighlightFollowsThePannedColumns) {
  std::string line(29, '.');
  line += "target";  // positions 30..35
  std::string edge(87, '.');
  edge += "edge";  // positions 88..91: columns 78..81 at hOffset 11
  edge += std::string(10, '.');
  SearchRun r(Pages(2, 59, {{1, 30, line}, {1, 40, edge}}));
  r.platform.Keys({kTab, kTab});  // hOffset 11
  r.Search("target");
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(3, 20, 6), "target");
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 20, 6, 0x70));
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 19, 1, 0x1F));
    EXPECT_EQ(r.platform.CharAt(3, 1), 0xAE);
  });
  // A hit partly under the » mark is drawn only up to column 79.
  r.platform.Keys({kUp});
  r.Search("edge  ");  // over the previous text, TARGET
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(3, 78, 2), "ed");
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 78, 2, 0x70));
    EXPECT_EQ(r.platform.CharAt(3, 80), 0xAF);
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 80, 1, 0x1F));
  });
  tltest::Run(r.platform);
}

TEST(Search, EscInThePromptKeepsTheText) {
  SearchRun r(Pages(2, 59, {{1, 30, "zebra"}, {1, 40, "zebra"}}));
  r.Search("zebra");
  r.platform.Keys({kF3});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(10, 37, 6), "ZEBRA "); });
  r.platform.Type("lion");
  r.platform.Keys({kEsc});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L29");  // the first hit's view, redrawn
    EXPECT_NE(r.platform.CharAt(9, 15), 0xDA);
  });
  // Space goes on with the text from before.
  r.platform.Keys({kSpace});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L39");
    EXPECT_EQ(r.platform.Text(3, 1, 5), "zebra");
  });
  tltest::Run(r.platform);
}

}  // namespace

namespace {

// Every line of a document in order, separator lines included, as the
// viewer numbers them from 1.
std::vector<std::string> DocumentLines(const std::vector<tlb::Page>& pages, int lines, bool separator) {
  std::vector<std::string> result;
  for (const tlb::Page& page : pages) {
    for (int l = 0; l < lines; ++l) result.push_back(l < static_cast<int>(page.size()) ? page[static_cast<size_t>(l)] : "");
    if (separator) result.push_back(std::string(136, '='));
  }
  return result;
}

// A line as an unpanned row shows it, without trailing blanks.
std::string Shown(const std::string& line) {
  std::string text = line.substr(0, std::min<size_t>(line.size(), 80));
  if (line.size() > 80) text[79] = '\xAF';
  return std::string(tl::TrimTrailing(text));
}

// What the screen shows after a search: the no-match message, or the
// highlighted row and the row above it ("above|hit"); "two highlights"
// when more than one row is marked, "none" when no row is.
std::string SearchOutcome(const tl::TestingPlatform& platform, uint8_t textAttr) {
  if (platform.RowText(25).find("Search found no match") != std::string::npos) return "no match";
  int marked = 0, row = 0;
  for (int r = 2; r <= 24; ++r) {
    if (!platform.SpanHasAttr(r, 1, 80, textAttr)) {
      ++marked;
      row = r;
    }
  }
  if (marked == 0) return "none";
  if (marked > 1) return "two highlights";
  std::string above = row > 2 ? std::string(tl::TrimTrailing(platform.RowText(row - 1))) : "";
  return above + "|" + std::string(tl::TrimTrailing(platform.RowText(row)));
}

struct ContinuedSearch {
  const char* name;
  int pages, lines;
  bool separator;
  std::vector<int> hitLines;  // lines of every page that hold the text
  std::string text;
  tl::KeyCode from;             // Home or End before F3
  std::vector<tl::KeyCode> between;  // keys before each Space
};

TEST(Search, ContinuingFindsEveryLineOnceInOrder) {
  const ContinuedSearch cases[] = {
      {"8-line pages, moving between hits", 7, 8, true, {1, 3, 8}, "hit", kEnd, {kDown, kUp}},
      {"8-line pages, no separators", 7, 8, false, {1, 3, 8}, "hit", kEnd, {kDown, kUp}},
      {"10-line pages from the start", 3, 10, false, {3, 10}, "hit", kHome, {}},
      {"10-line pages with separators", 3, 10, true, {3, 10}, "hit", kHome, {kDown, kUp}},
      {"separator lines", 3, 59, true, {}, "====", kHome, {}},
      {"separator lines of short pages", 5, 9, true, {}, "==", kHome, {}},
      {"long pages", 5, 59, true, {1, 30, 59}, "hit", kHome, {kDown}},
      {"hits on the last screen", 3, 59, true, {50, 55}, "hit", kEnd, {}},
  };
  for (const ContinuedSearch& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tlb::Page> pages = tltest::NumberedPages(c.pages, c.lines);
    for (int p = 1; p <= c.pages; ++p) {
      for (int l : c.hitLines) {
        pages[static_cast<size_t>(p - 1)][static_cast<size_t>(l - 1)] =
            "hit p" + std::to_string(p) + " l" + std::to_string(l);
      }
    }
    const std::vector<std::string> doc = DocumentLines(pages, c.lines, c.separator);
    const int32_t count = static_cast<int32_t>(doc.size());
    const int32_t startLine = c.from == kHome ? 1 : count - 22;
    // The hits expected: every line from the start on that holds the text.
    std::vector<std::string> expected;
    for (int32_t h = startLine; h <= count; ++h) {
      if (doc[static_cast<size_t>(h - 1)].find(c.text) == std::string::npos) continue;
      std::string above = h > 1 ? Shown(doc[static_cast<size_t>(h - 2)]) : "";
      expected.push_back(above + "|" + Shown(doc[static_cast<size_t>(h - 1)]));
    }
    expected.push_back("no match");
    ASSERT_GT(expected.size(), 2u);

    tl::TestingPlatform platform;
    tltest::Install(platform, pages, tltest::DefaultOptions(c.lines, c.separator));
    platform.Keys({c.from, kF3});
    platform.Type(c.text);
    platform.Keys({kEnter});
    std::vector<std::string> seen;
    for (size_t k = 0; k < expected.size(); ++k) {
      platform.Check([&] { seen.push_back(SearchOutcome(platform, 0x1F)); });
      if (k + 1 == expected.size()) break;
      for (tl::KeyCode key : c.between) platform.Keys({key});
      platform.Keys({kSpace});
    }
    tltest::Run(platform);
    EXPECT_EQ(seen, expected);
  }
}

TEST(Search, ShortPagesKeepTheirLinesAfterAContinuedSearch) {
  // The hit near the end leaves the top line where it was, after the
  // search has moved the window on.
  std::vector<tlb::Page> pages = tltest::NumberedPages(20, 10);
  pages[17][8] = "match one";
  pages[19][4] = "match two";
  tl::TestingPlatform platform;
  tltest::Install(platform, pages, tltest::DefaultOptions(10, false));
  platform.Keys({kEnd, kF3});
  platform.Type("match");
  platform.Keys({kEnter, kSpace, 'f'});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(2, 1, 7), "P18 L8 ");
    EXPECT_EQ(platform.Text(3, 1, 9), "match one");
    EXPECT_EQ(platform.Text(4, 1, 7), "P18 L10");
    EXPECT_EQ(platform.Text(19, 1, 9), "match two");
    EXPECT_EQ(platform.Text(24, 1, 7), "P20 L10");
  });
  tltest::Run(platform);
}

TEST(Search, ANewTextStartsAtTheTopLine) {
  SearchRun r(Pages(3, 59, {{1, 1, "first word"}, {2, 30, "zebra"}, {3, 5, "word again"}}));
  r.Search("zebra");
  r.platform.Keys({kHome});
  r.Search("word ");  // over the previous text
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 10), "first word");
    EXPECT_TRUE(r.platform.SpanHasAttr(2, 7, 4, 0x70));
  });
  // The space bar goes on after that hit.
  r.platform.Keys({kSpace});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(3, 1, 10), "word again"); });
  tltest::Run(r.platform);
}

TEST(Search, AHitEndingInColumn80IsMarkedThere) {
  std::string line(76, '.');
  line += "edge";  // positions 77..80
  SearchRun r(Pages(2, 59, {{1, 30, line}}));
  r.Search("edge");
  r.platform.Check([&] {
    EXPECT_NE(r.platform.CharAt(3, 80), 0xAF);
    EXPECT_TRUE(r.platform.SpanHasAttr(3, 77, 4, 0x70));
  });
  tltest::Run(r.platform);
}

}  // namespace
