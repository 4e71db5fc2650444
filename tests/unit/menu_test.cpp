/*
 * Runs the whole program from its start on a testing platform and checks the main menu: its
 * layout, the keys it takes, and when it appears at all. Each test installs a document with its
 * options, queues keys and checks, and only then calls Run, which plays them in order. Results
 * needed after the run are therefore captured by reference in a check and compared once Run
 * returns.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using namespace tl::key;

// Printing is on because a document with neither printing nor popup gets no menu. The backdrop's
// 0x71 differs from the menu window's 0x70, so attribute checks can tell the two apart.
tlb::Options MenuOptions(const std::string& title = "Test Document") {
  tlb::Options o = tltest::DefaultOptions();
  o.title = title;
  o.print = true;
  o.shortTitle = "Menu";
  o.backdropAttr = 0x71;
  return o;
}

// Takes the characters only, not the attributes. The newline after each row keeps a search from
// matching across two rows.
std::string Screen(const tl::TestingPlatform& p) {
  std::string all;
  for (int row = 1; row <= 25; ++row) all += p.RowText(row) + "\n";
  return all;
}

TEST(MainMenu, LayoutCellByCell) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(2, 59), MenuOptions());
  platform.Check([&] {
    // The window, its rules and the frames drawn in their order.
    EXPECT_EQ(platform.CharAt(6, 16), 0xDA);
    EXPECT_EQ(platform.CharAt(6, 64), 0xBF);
    EXPECT_EQ(platform.CharAt(20, 16), 0xC0);
    EXPECT_EQ(platform.CharAt(20, 64), 0xD9);
    // The rules fill columns 17 to 63 between the sides, and the sides stay plain 0xB3 there,
    // without joining characters.
    for (int row : {8, 18}) {
      EXPECT_EQ(platform.CharAt(row, 16), 0xB3) << row;
      EXPECT_EQ(platform.CharAt(row, 64), 0xB3) << row;
      EXPECT_EQ(platform.Text(row, 17, 47), std::string(47, '\xC4')) << row;
    }
    for (int row = 7; row <= 19; ++row) {
      if (row == 8 || row == 18) continue;
      EXPECT_EQ(platform.CharAt(row, 16), 0xB3);
      EXPECT_EQ(platform.CharAt(row, 64), 0xB3);
    }
    for (int row = 6; row <= 20; ++row) EXPECT_TRUE(platform.SpanHasAttr(row, 16, 49, 0x70)) << row;
    EXPECT_EQ(platform.Text(7, 34, 13), "Test Document");  // 40 - 13 div 2
    EXPECT_EQ(platform.Text(10, 28, 18), "1) - View Document");
    EXPECT_EQ(platform.Text(12, 28, 19), "2) - Print Document");
    EXPECT_EQ(platform.Text(14, 28, 27), "3) - Install as Popup (TSR)");
    EXPECT_EQ(platform.Text(16, 28, 17), "4) - Exit Program");
    EXPECT_EQ(platform.Text(19, 29, 16), "Enter Selection:");
    EXPECT_EQ(platform.Text(9, 17, 47), std::string(47, ' '));
    // The backdrop around it.
    EXPECT_TRUE(platform.SpanHasAttr(1, 1, 80, 0x71));
    // Columns 1 to 15 end just left of the window's frame in column 16.
    EXPECT_TRUE(platform.SpanHasAttr(10, 1, 15, 0x71));
    EXPECT_NE(platform.RowText(1).find("\x04 Menu \x04"), std::string::npos);
    EXPECT_FALSE(platform.CursorHidden());
    EXPECT_EQ(platform.CursorRow(), 19);
    // The prompt fills columns 29 to 44, so the cursor stands after one blank.
    EXPECT_EQ(platform.CursorColumn(), 46);
  });
  tltest::Run(platform);
}

TEST(MainMenu, TitleIsCentred) {
  struct Case {
    std::string title;
    int column;
  };
  // The column is 40 minus half the length, rounded down: 40 - 19 = 21 for 39 characters, and 40 -
  // 5 = 35 for both 10 and 11. Column 0 stands for the empty title, whose row must stay blank.
  for (const Case& c : {Case{std::string(39, 'T'), 21}, Case{"Ten chars!", 35}, Case{"Eleven char", 35},
                        Case{"", 0}}) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(1, 59), MenuOptions(c.title));
    platform.Check([&] {
      if (c.column == 0) {
        EXPECT_EQ(platform.Text(7, 17, 47), std::string(47, ' '));
      } else {
        EXPECT_EQ(platform.Text(7, c.column, static_cast<int>(c.title.size())), c.title);
        EXPECT_EQ(platform.CharAt(7, c.column - 1), ' ');
      }
    });
    tltest::Run(platform);
  }
}

TEST(MainMenu, OtherKeysChangeNothing) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(2, 59), MenuOptions());
  std::string before;
  platform.Check([&] { before = Screen(platform); });
  platform.Keys({kEnter, '5', 'a', kUp, kF10});
  platform.Check([&] {
    EXPECT_EQ(Screen(platform), before);
    EXPECT_FALSE(platform.CursorHidden());
    EXPECT_EQ(platform.CursorColumn(), 46);
  });
  platform.Keys({'4'});
  EXPECT_EQ(tltest::Run(platform), 0);
  // Five ignored keys and the final '4' take one wait each, so no key is skipped or read twice.
  EXPECT_EQ(platform.Waits(), 6);
}

TEST(MainMenu, ChoicesByDigitOrFunctionKey) {
  struct Case {
    tl::KeyCode key;
    const char* shows;  // on row 2 at column 1, or in the box
  };
  for (const Case& c : {Case{'1', "P1 L1"}, Case{kF1, "P1 L1"}, Case{'2', "Print Document"},
                        Case{kF2, "Print Document"}, Case{'3', "This feature has been disabled."},
                        Case{kF3, "This feature has been disabled."}}) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(2, 59), MenuOptions());
    std::string seen;
    platform.Keys({c.key});
    platform.Check([&] { seen = Screen(platform); });
    tltest::Run(platform);
    EXPECT_NE(seen.find(c.shows), std::string::npos) << c.key;
  }
  // The digit, the function key and Esc must each end the program at the first wait, with exit
  // code 0 and the screen restored once.
  for (tl::KeyCode k : {tl::KeyCode('4'), kF4, kEsc}) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(2, 59), MenuOptions());
    platform.Keys({k});
    EXPECT_EQ(tltest::Run(platform), 0);
    EXPECT_EQ(platform.Waits(), 1) << k;
    EXPECT_EQ(platform.ScreenRestores(), 1);
  }
}

TEST(MainMenu, DisabledPrintingShowsTheBoxAndComesBack) {
  tl::TestingPlatform platform;
  tlb::Options options = MenuOptions();
  options.print = false;
  // With printing off, popup has to be on, or the program would start in the viewer and never show
  // the menu.
  options.popup = true;
  tltest::Install(platform, tltest::NumberedPages(2, 59), options);
  platform.Keys({'2'});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(23, 18, 45), "This feature has been disabled.  Press Return");
    EXPECT_EQ(platform.Beeps(), 1);
  });
  platform.Keys({'x'});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(10, 28, 18), "1) - View Document");
    // Row 23 lies below the menu window, where the box stood, so the menu alone would not cover
    // it.
    EXPECT_TRUE(platform.SpanHasAttr(23, 1, 80, 0x71));  // the backdrop is drawn anew
  });
  tltest::Run(platform);
}

TEST(MainMenu, RoundTripKeepsThePlace) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(5, 59, "abcdefghij"), MenuOptions());
  platform.Keys({'1', kPgDn, kPgDn, kTab, kEsc});
  platform.Check([&] { EXPECT_EQ(platform.Text(10, 28, 18), "1) - View Document"); });
  platform.Keys({'1'});
  platform.Check([&] {
    // The line reads "P1 L45abcdefghij"; panned by 5 it would start with the '5', whose cell the
    // 0xAE marker takes. The literal is split because "a" to "d" are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(platform.Text(2, 1, 5), "\xAE" "abcd");  // top line 45, panned by 5
    EXPECT_EQ(platform.Text(1, 63, 12), "Page 2 of 5 ");
  });
  tltest::Run(platform);
}

TEST(StartChoice, MenuOrViewerByTheDocument) {
  struct Case {
    bool print, popup, skip;
    const char* tail;
    bool menuFirst, menuAfterEsc;
  };
  // The menu needs printing or popup. The skip option passes over it only at the start, so Esc in
  // the viewer still leads there, while /nomenu keeps it away for the whole run and Esc ends the
  // program.
  const Case cases[] = {
      {true, false, false, "", true, true},       {false, true, false, "", true, true},
      {true, false, true, "", false, true},       {false, false, false, "", false, false},
      {false, false, true, "", false, false},     {true, true, false, "/nomenu", false, false},
  };
  for (const Case& c : cases) {
    tl::TestingPlatform platform;
    tlb::Options options = MenuOptions();
    options.print = c.print;
    options.popup = c.popup;
    options.skipMenu = c.skip;
    tltest::Install(platform, tltest::NumberedPages(2, 59), options);
    platform.SetCommandTail(c.tail);
    bool menuFirst = false, menuAfterEsc = false;
    platform.Check([&] { menuFirst = platform.Text(19, 29, 16) == "Enter Selection:"; });
    // In the menu 1 views the document; in the viewer it does nothing.
    platform.Keys({'1'});
    platform.Keys({kEsc});
    // Esc leads to the menu, or ends the program.
    if (c.menuAfterEsc) {
      platform.Check([&] { menuAfterEsc = platform.Text(19, 29, 16) == "Enter Selection:"; });
    } else {
      // Here menuAfterEsc keeps its initial false, so it is EndsHere that states that the run
      // stops at this point.
      platform.EndsHere();
    }
    tltest::Run(platform);
    EXPECT_EQ(menuFirst, c.menuFirst) << c.print << c.popup << c.skip << c.tail;
    EXPECT_EQ(menuAfterEsc, c.menuAfterEsc) << c.print << c.popup << c.skip << c.tail;
  }
}

}  // namespace
