// The program on screens of any size from 80x24 up: the bars across the
// width, the text rows down to the row above the key bar, paging by a
// screen, the continuation marks and panning, a search hit far to the
// right, every box centred as a block, the backdrop over the whole screen,
// and a change of size while the program runs. One table of sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "platform/testing/fake_resident.h"

namespace {

using namespace tl::key;

struct Size {
  int16_t columns;
  int16_t rows;
  int rowOffset;     // where the 80x25 boxes move to
  int columnOffset;
};

const Size kSizes[] = {
    {80, 24, 0, 0}, {80, 25, 0, 0}, {100, 30, 2, 10}, {137, 40, 7, 28}, {200, 60, 17, 60},
};

std::string Name(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
}

constexpr uint8_t kText = 0x1F;      // the document's colour
constexpr uint8_t kBackdrop = 0x71;  // the backdrop's colour

// Lines of 135 characters: "P<p> L<l>", dots, and Z as the 135th; line 5
// of page 1 holds NEEDLE at position 120.
std::vector<tlb::Page> WidePages() {
  std::vector<tlb::Page> pages(3);
  for (int p = 1; p <= 3; ++p) {
    for (int l = 1; l <= 59; ++l) {
      std::string line = "P" + std::to_string(p) + " L" + std::to_string(l);
      line.resize(134, '.');
      line += 'Z';
      if (p == 1 && l == 5) line.replace(119, 6, "NEEDLE");
      pages[static_cast<size_t>(p - 1)].push_back(line);
    }
  }
  return pages;
}

class ScreenSize : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override { platform.SetTerminalSize(GetParam().rows, GetParam().columns); }
  // A row and a column of the 80x25 layout on this screen.
  int16_t Row(int row) const { return static_cast<int16_t>(row + GetParam().rowOffset); }
  int16_t Col(int column) const { return static_cast<int16_t>(column + GetParam().columnOffset); }
  int16_t Right(int column) const { return static_cast<int16_t>(column + GetParam().columns - 80); }
  // A box of the 80x25 layout: its corners, moved by the offset.
  void ExpectBox(int top, int left, int bottom, int right, const char* what) {
    EXPECT_EQ(platform.CharAt(Row(top), Col(left)), 0xDA) << what;
    EXPECT_EQ(platform.CharAt(Row(top), Col(right)), 0xBF) << what;
    EXPECT_EQ(platform.CharAt(Row(bottom), Col(left)), 0xC0) << what;
    EXPECT_EQ(platform.CharAt(Row(bottom), Col(right)), 0xD9) << what;
    EXPECT_TRUE(platform.SpanHasAttr(Row(top), Col(left), right - left + 1, 0x70)) << what;
  }
  tl::TestingPlatform platform;
};

TEST_P(ScreenSize, BarsTextRowsPagingAndEnd) {
  const Size s = GetParam();
  const int lastText = s.rows - 1;
  const int page = s.rows - 3;  // lines a PgDn moves
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  tltest::Install(platform, tltest::NumberedPages(48, 59), o);
  platform.Keys({'1'});
  platform.Check([&] {
    EXPECT_EQ(platform.LaidOutColumns(), s.columns);
    EXPECT_EQ(platform.LaidOutRows(), s.rows);
    // The title bar: the title from column 2, the indicator at the right end.
    EXPECT_TRUE(platform.SpanHasAttr(1, 1, s.columns, 0x70));
    EXPECT_EQ(platform.Text(1, 2, 13), "Test Document");
    EXPECT_EQ(platform.Text(1, Right(63), 15), "Page 1 of 48   ");
    // The key bar on the last row, its right-end items at the right end.
    EXPECT_TRUE(platform.SpanHasAttr(s.rows, 1, s.columns, 0x70));
    EXPECT_EQ(platform.Text(s.rows, 3, 7), "F1-Help");
    EXPECT_EQ(platform.Text(s.rows, 13, 8), "F2-Print");
    EXPECT_EQ(platform.Text(s.rows, Right(71), 10), "ESC-Exit  ");
    // Text rows 2 to the row above the key bar, across the width.
    EXPECT_EQ(platform.Text(2, 1, 6), "P1 L1 ");
    EXPECT_EQ(platform.Text(lastText, 1, 7), "P1 L" + std::to_string(lastText - 1) + " ");
    EXPECT_TRUE(platform.SpanHasAttr(lastText, 1, s.columns, kText));
  });
  platform.Keys({kPgDn});
  platform.Check([&] {
    const int top = 1 + page;
    const std::string first = "P1 L" + std::to_string(top) + " ";
    EXPECT_EQ(platform.Text(2, 1, static_cast<int>(first.size())), first);
    // The indicator names the page of the line on the last text row.
    const int bottom = top + lastText - 2;
    const std::string indicator = "Page " + std::to_string((bottom - 1) / 60 + 1) + " of 48";
    EXPECT_EQ(platform.Text(1, Right(63), static_cast<int>(indicator.size())), indicator);
  });
  platform.Keys({kEnd});
  platform.Check([&] {
    // The last screen ends with the document's last line (page 48's
    // separator line) on the last text row.
    EXPECT_EQ(platform.Text(lastText, 1, 5), "=====");
    EXPECT_EQ(platform.Text(lastText - 1, 1, 7), "P48 L59");
    EXPECT_EQ(platform.Text(1, Right(63), 13), "Page 48 of 48");
  });
  platform.Keys({kEsc, kEsc});
  tltest::Run(platform);
}

TEST_P(ScreenSize, MarksPanningAndAHitAtColumn120) {
  const Size s = GetParam();
  tltest::Install(platform, WidePages(), tltest::DefaultOptions());
  platform.Check([&] {
    // Not panned: the line from its first character; » where it goes on.
    EXPECT_EQ(platform.Text(2, 1, 5), "P1 L1");
    EXPECT_EQ(platform.CharAt(2, s.columns), s.columns >= 137 ? ' ' : 0xAF);
    if (s.columns >= 137) {
      EXPECT_EQ(platform.CharAt(2, 135), 'Z');
    }
  });
  platform.Keys({kCtrlRight});
  platform.Check([&] {
    if (s.columns >= 137) {
      // Nothing to pan: the view stays as it was.
      EXPECT_EQ(platform.Text(2, 1, 5), "P1 L1");
      EXPECT_EQ(platform.CharAt(2, 135), 'Z');
    } else {
      // Panned as far as it goes: the 135th character in the last column.
      EXPECT_EQ(platform.CharAt(2, 1), 0xAE);
      EXPECT_EQ(platform.CharAt(2, s.columns), 'Z');
    }
  });
  platform.Keys({kCtrlLeft, kF3});
  platform.Type("needle");
  platform.Keys({kEnter});
  platform.Check([&] {
    // The hit line stands on row 3; its hit is marked where the row shows it.
    EXPECT_EQ(platform.Text(3, 1, 5), "P1 L5");
    if (s.columns >= 125) {
      EXPECT_EQ(platform.Text(3, 120, 6), "NEEDLE");
      EXPECT_TRUE(platform.SpanHasAttr(3, 120, 6, 0x70));
      EXPECT_TRUE(platform.SpanHasAttr(3, 1, 119, kText));
    } else {
      EXPECT_TRUE(platform.SpanHasAttr(3, 1, s.columns, kText));
    }
    EXPECT_EQ(platform.Text(s.rows, 2, 27), " SPACE BAR-Continue Search ");
  });
  tltest::Run(platform);
}

TEST_P(ScreenSize, ViewerBoxesAreCentred) {
  const Size s = GetParam();
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  tltest::Install(platform, tltest::NumberedPages(4, 59), o);
  platform.Keys({'1', kF1});
  platform.Check([&] {
    ExpectBox(7, 6, 19, 74, "help");
    EXPECT_EQ(platform.Text(Row(9), Col(15), 21), "   Up - Up one line  ");
    EXPECT_EQ(platform.Text(s.rows, 2, 27), "Press a key to continue....");
  });
  platform.Keys({kEnter, kF4});
  platform.Check([&] {
    ExpectBox(9, 15, 11, 65, "page prompt");
    EXPECT_EQ(platform.Text(Row(10), Col(17), 19), " Enter Page Number:");
    EXPECT_EQ(platform.CursorRow(), Row(10));
    EXPECT_EQ(platform.CursorColumn(), Col(37));
  });
  platform.Keys({kEsc, kF2});
  platform.Check([&] {
    ExpectBox(9, 15, 11, 65, "print prompt");
    EXPECT_EQ(platform.CursorColumn(), Col(63));
  });
  platform.Keys({kEsc, kEsc, kEsc});
  tltest::Run(platform);
}

TEST_P(ScreenSize, MenuBoxesAreCentredOverTheBackdrop) {
  const Size s = GetParam();
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  o.popup = true;
  // The backdrop of the 80x25 screen, for its rows above the menu.
  std::vector<std::string> reference;
  {
    tl::TestingPlatform small;
    tltest::Install(small, tltest::NumberedPages(2, 59), o);
    small.Check([&] {
      for (int r = 1; r <= 5; ++r) reference.push_back(small.RowText(r));
    });
    tltest::Run(small);
  }
  tl::FakeResidentEngine engine(platform);
  platform.SetResident(&engine);
  tltest::Install(platform, tltest::NumberedPages(2, 59), o);
  platform.Check([&] {
    ExpectBox(6, 16, 20, 64, "menu");
    EXPECT_EQ(platform.Text(Row(7), Col(34), 13), "Test Document");
    EXPECT_EQ(platform.Text(Row(10), Col(28), 18), "1) - View Document");
    EXPECT_EQ(platform.CursorRow(), Row(19));
    EXPECT_EQ(platform.CursorColumn(), Col(46));
    // The backdrop fills the screen, lined up with the menu as on 80x25.
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(platform.Text(Row(r), Col(1), 80), reference[static_cast<size_t>(r - 1)]) << r;
    }
    EXPECT_TRUE(platform.SpanHasAttr(1, 1, s.columns, kBackdrop));
    EXPECT_TRUE(platform.SpanHasAttr(s.rows, 1, s.columns, kBackdrop));
    for (int r = 1; r <= s.rows; ++r) EXPECT_EQ(platform.AttrAt(r, s.columns), kBackdrop) << r;
  });
  platform.Keys({'2'});
  platform.Check([&] {
    ExpectBox(6, 16, 20, 64, "print dialog");
    EXPECT_EQ(platform.Text(Row(7), Col(33), 14), "Print Document");
    EXPECT_EQ(platform.Text(Row(10), Col(41), 3), "PRN");
    EXPECT_EQ(platform.CursorRow(), Row(10));
    EXPECT_EQ(platform.CursorColumn(), Col(41));
  });
  platform.Keys({kEsc, '3'});
  platform.Check([&] {
    ExpectBox(6, 16, 20, 64, "hot-key menu");
    EXPECT_EQ(platform.Text(Row(7), Col(33), 12), "TSR Hot Keys");
    EXPECT_EQ(platform.CursorColumn(), Col(46));
    // Without a resident engine the choice shows the feature-disabled box.
    platform.SetResident(nullptr);
  });
  platform.Keys({kEsc, '3'});
  platform.Check([&] {
    // It ends on the last text row of the 80x25 layout, or of 24 rows.
    const int top = s.rows == 24 ? 21 : Row(22);
    EXPECT_EQ(platform.CharAt(static_cast<int16_t>(top), Col(13)), 0xDA);
    EXPECT_EQ(platform.CharAt(static_cast<int16_t>(top + 2), Col(67)), 0xD9);
    EXPECT_EQ(platform.Text(static_cast<int16_t>(top + 1), Col(18), 31), "This feature has been disabled.");
  });
  platform.Keys({kEnter, kEsc});
  tltest::Run(platform);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSize, ::testing::ValuesIn(kSizes), Name);

// A change of size while viewing keeps the top line; while the menu shows,
// the menu is drawn again at the new size.
TEST(Resize, RelaysOutKeepingTheTopLine) {
  tl::TestingPlatform platform;
  platform.SetTerminalSize(60, 200);
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  tltest::Install(platform, tltest::NumberedPages(48, 59), o);
  platform.Keys({'1', kPgDn});
  platform.Check([&] { EXPECT_EQ(platform.Text(2, 1, 6), "P1 L58"); });
  platform.Resize(24, 80);
  platform.Check([&] {
    EXPECT_EQ(platform.LaidOutColumns(), 80);
    EXPECT_EQ(platform.LaidOutRows(), 24);
    EXPECT_EQ(platform.Text(2, 1, 6), "P1 L58");
    EXPECT_EQ(platform.Text(23, 1, 6), "P2 L19");
    EXPECT_EQ(platform.Text(24, 71, 8), "ESC-Exit");
    EXPECT_EQ(platform.Text(1, 63, 12), "Page 2 of 48");
  });
  platform.Keys({kPgDn});
  platform.Check([&] { EXPECT_EQ(platform.Text(2, 1, 6), "P2 L19"); });
  platform.Resize(60, 200);
  platform.Check([&] {
    EXPECT_EQ(platform.Text(2, 1, 6), "P2 L19");
    EXPECT_EQ(platform.Text(60, 191, 8), "ESC-Exit");
    EXPECT_TRUE(platform.SpanHasAttr(59, 1, 200, kText));
  });
  platform.Keys({kEsc});
  platform.Resize(30, 100);
  platform.Check([&] {
    EXPECT_EQ(platform.CharAt(8, 26), 0xDA);  // the menu at 100x30
    EXPECT_EQ(platform.Text(12, 38, 18), "1) - View Document");
    EXPECT_EQ(platform.AttrAt(30, 100), kBackdrop);
  });
  platform.Keys({kEsc});
  tltest::Run(platform);
}

// A pop-up over a large terminal fills it, and the shell's screen comes
// back whole at pop-down.
TEST(Resize, PopUpFillsTheWholeScreen) {
  tl::TestingPlatform platform;
  tl::FakeResidentEngine engine(platform);
  platform.SetTerminalSize(60, 200);
  tlb::Options o = tltest::DefaultOptions();
  o.popup = true;
  o.print = true;
  tltest::Install(platform, tltest::NumberedPages(5, 59), o);
  platform.SetCommandTail("TSR:1 /NOMENU");
  platform.SetResident(&engine);
  constexpr uint16_t kShell = tl::MakeCell('$', 0x1E);
  engine.HotKeyPress(kShell);
  platform.Check([&] {
    EXPECT_EQ(platform.Text(59, 1, 6), "P1 L58");
    EXPECT_TRUE(platform.SpanHasAttr(59, 1, 200, kText));
    EXPECT_EQ(platform.Text(60, 191, 8), "ESC-Exit");
  });
  platform.Keys({kEsc});
  engine.Then([&] {
    EXPECT_EQ(platform.RowText(1), std::string(200, '$'));
    EXPECT_EQ(platform.RowText(60), std::string(200, '$'));
  });
  tltest::Run(platform);
  EXPECT_EQ(engine.PopUps(), 1);
}

}  // namespace

namespace {

using namespace tl::key;

// A box open while the terminal's size changes: the screen under it is laid
// out afresh, the box is drawn again centred at the new size with what was
// typed in it and the cursor where it was, and the keys then go on as before.
enum class Under : uint8_t { kViewer, kBackdrop };

struct Shown {
  int row, column;  // on the 80x25 screen
  std::string text;
};

struct DialogCase {
  const char* name;
  std::vector<tl::KeyCode> open;  // from the main menu, up to just before the change
  int top, left, bottom, right;   // the box on the 80x25 screen
  Under under;
  std::vector<Shown> shown;       // what the box holds, the field being edited last
  int cursorRow, cursorColumn;    // on the 80x25 screen; row 25 is the last row
  std::vector<tl::KeyCode> finish;
  // What shows once the keys have gone on, on a screen of that size.
  std::function<void(tl::TestingPlatform&, const Size&)> done;
};

struct SizeChange {
  Size from, to;
};

void PrintTo(const DialogCase& d, std::ostream* os) { *os << d.name; }
void PrintTo(const SizeChange& c, std::ostream* os) {
  *os << c.from.columns << "x" << c.from.rows << " to " << c.to.columns << "x" << c.to.rows;
}

const DialogCase kDialogs[] = {
    {"PageJump", {'1', kF4, '1'}, 9, 15, 11, 65, Under::kViewer, {{10, 17, " Enter Page Number:"}, {10, 37, "1   "}},
     10, 38, {'2', kEnter},
     [](tl::TestingPlatform& p, const Size&) { EXPECT_EQ(p.Text(2, 1, 7), "P12 L1 "); }},
    {"Search", {'1', kF3, 'p', '1', '2', ' ', 'l'}, 9, 15, 11, 65, Under::kViewer,
     {{10, 17, "Text to Search For:"}, {10, 37, "p12 l" + std::string(20, ' ')}}, 10, 42, {'7', kEnter},
     [](tl::TestingPlatform& p, const Size&) { EXPECT_EQ(p.Text(3, 1, 7), "P12 L7 "); }},
    {"PrintPrompt", {'1', kF2, 'c'}, 9, 15, 11, 65, Under::kViewer,
     {{10, 17, "Print this P)age or C)omplete Document (P/C):"}, {10, 63, "c"}}, 10, 63, {kEnter},
     [](tl::TestingPlatform& p, const Size& s) {
       EXPECT_EQ(p.Text(s.rows, 2, 43), "Press a key to start printing,  Esc to Quit");
       EXPECT_EQ(p.CursorRow(), s.rows);
       EXPECT_EQ(p.CursorColumn(), 47);
     }},
    {"Help", {'1', kF1}, 7, 6, 19, 74, Under::kViewer, {{9, 15, "   Up - Up one line"}}, 25, 30, {kEnter},
     [](tl::TestingPlatform& p, const Size& s) {
       EXPECT_EQ(p.Text(s.rows, 3, 7), "F1-Help");
       EXPECT_EQ(p.CharAt(static_cast<int16_t>(7 + s.rowOffset), static_cast<int16_t>(6 + s.columnOffset)), ' ');
     }},
    // The answers so far stay in their fields.
    {"PrintDialog", {'2', 'O', 'U', 'T', kEnter, kEnter, '3'}, 6, 16, 20, 64, Under::kBackdrop,
     {{7, 33, "Print Document"}, {10, 41, "OUT" + std::string(15, ' ')}, {12, 49, "I"}, {14, 33, "3 "}}, 14, 34,
     {kEnter, '2', kEnter, '2', kEnter, kEnter},
     [](tl::TestingPlatform& p, const Size& s) {
       // Printed, and back at the menu.
       const std::vector<uint8_t>* out = p.FileBytes("OUT");
       ASSERT_NE(out, nullptr);
       ASSERT_GE(out->size(), 9u);
       EXPECT_EQ(std::string(out->begin(), out->begin() + 9), "  P2 L1\r\n");
       EXPECT_EQ(p.Text(10 + s.rowOffset, 28 + s.columnOffset, 18), "1) - View Document");
     }},
    {"HotKeyMenu", {'3'}, 6, 16, 20, 64, Under::kBackdrop, {{7, 33, "TSR Hot Keys"}, {12, 28, "2) - Ctrl+Alt+V"}}, 19,
     46, {'2'}, nullptr},
};

class DialogResize : public ::testing::TestWithParam<std::tuple<DialogCase, SizeChange>> {};

TEST_P(DialogResize, TheBoxFollowsWithWhatWasTyped) {
  const DialogCase& d = std::get<0>(GetParam());
  const Size from = std::get<1>(GetParam()).from;
  const Size to = std::get<1>(GetParam()).to;
  tl::TestingPlatform platform;
  tl::FakeResidentEngine engine(platform);
  platform.SetResident(&engine);
  platform.SetTerminalSize(from.rows, from.columns);
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  o.popup = true;
  tltest::Install(platform, tltest::NumberedPages(48, 59), o);
  for (tl::KeyCode k : d.open) platform.Keys({k});
  platform.Resize(to.rows, to.columns);
  platform.Check([&] {
    const auto row = [&](int r) { return static_cast<int16_t>(r + to.rowOffset); };
    const auto col = [&](int c) { return static_cast<int16_t>(c + to.columnOffset); };
    EXPECT_EQ(platform.LaidOutRows(), to.rows);
    EXPECT_EQ(platform.LaidOutColumns(), to.columns);
    // The box, centred at the new size, with what it held.
    EXPECT_EQ(platform.CharAt(row(d.top), col(d.left)), 0xDA);
    EXPECT_EQ(platform.CharAt(row(d.top), col(d.right)), 0xBF);
    EXPECT_EQ(platform.CharAt(row(d.bottom), col(d.left)), 0xC0);
    EXPECT_EQ(platform.CharAt(row(d.bottom), col(d.right)), 0xD9);
    EXPECT_TRUE(platform.SpanHasAttr(row(d.top), col(d.left), d.right - d.left + 1, 0x70));
    for (const Shown& s : d.shown) {
      EXPECT_EQ(platform.Text(row(s.row), col(s.column), static_cast<int>(s.text.size())), s.text);
    }
    // The cursor where it was in the field, or on the message row.
    if (d.cursorRow == 25) {
      EXPECT_EQ(platform.CursorRow(), to.rows);
      EXPECT_EQ(platform.CursorColumn(), d.cursorColumn);
    } else {
      EXPECT_EQ(platform.CursorRow(), row(d.cursorRow));
      EXPECT_EQ(platform.CursorColumn(), col(d.cursorColumn));
    }
    EXPECT_FALSE(platform.CursorHidden());
    // What lies under it, laid out at the new size.
    if (d.under == Under::kViewer) {
      EXPECT_TRUE(platform.SpanHasAttr(1, 1, to.columns, 0x70));
      EXPECT_EQ(platform.Text(1, to.columns - 17, 15), "Page 1 of 48   ");
      EXPECT_EQ(platform.Text(2, 1, 6), "P1 L1 ");
      const std::string last = "P1 L" + std::to_string(to.rows - 2);
      EXPECT_EQ(platform.Text(to.rows - 1, 1, static_cast<int>(last.size())), last);
      EXPECT_TRUE(platform.SpanHasAttr(to.rows - 1, to.columns - 4, 5, kText));
      EXPECT_TRUE(platform.SpanHasAttr(to.rows, 1, to.columns, 0x70));
    } else {
      EXPECT_EQ(platform.AttrAt(1, 1), kBackdrop);
      EXPECT_EQ(platform.AttrAt(to.rows, to.columns), kBackdrop);
      EXPECT_EQ(platform.AttrAt(to.rows, 1), kBackdrop);
    }
  });
  for (tl::KeyCode k : d.finish) platform.Keys({k});
  if (d.done) platform.Check([&] { d.done(platform, to); });
  tltest::Run(platform);
  if (std::string(d.name) == "HotKeyMenu") {
    EXPECT_EQ(engine.ArmedHotKey(), 0x0C2F);
    EXPECT_TRUE(engine.WentResident());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogResize,
    ::testing::Combine(::testing::ValuesIn(kDialogs),
                       ::testing::Values(SizeChange{{200, 60, 17, 60}, {80, 24, 0, 0}},
                                         SizeChange{{80, 24, 0, 0}, {137, 40, 7, 28}})),
    [](const ::testing::TestParamInfo<std::tuple<DialogCase, SizeChange>>& info) {
      const Size& from = std::get<1>(info.param).from;
      const Size& to = std::get<1>(info.param).to;
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(from.columns) + "x" +
             std::to_string(from.rows) + "_to_" + std::to_string(to.columns) + "x" + std::to_string(to.rows);
    });

}  // namespace

namespace {

using namespace tl::key;

// A message or box that waits for a key while the terminal's size changes:
// the screen under it is drawn again at the new size, the message goes to
// the new last row and the box is centred, the cursor as it was, and the
// key then ends the wait as before.
enum class Beneath : uint8_t { kViewerAtPage5, kViewerAtPage1, kMainMenu, kHotKeyMenu, kPrintDialog };

struct WaitCase {
  const char* name;
  std::function<void(tl::TestingPlatform&, tl::FakeResidentEngine&, tlb::Options&)> setUp;
  std::vector<tl::KeyCode> open;  // up to the wait
  Beneath beneath;
  std::string message;  // from column 2 of the last row; empty: the feature-disabled box
  int cursorRow, cursorColumn;  // on the 80x25 screen; row 25 is the last row
  bool cursorHidden;
  bool mendOutput;  // writes to PRN succeed from the change of size on
  tl::KeyCode key;  // the key that ends the wait
  std::function<void(tl::TestingPlatform&, const Size&)> done;  // at the next wait; none: the program ends
  std::vector<tl::KeyCode> leave;
  std::function<void(tl::TestingPlatform&, tl::FakeResidentEngine&)> after;  // once the program has ended
};

void PrintTo(const WaitCase& w, std::ostream* os) { *os << w.name; }

constexpr uint16_t kShell = tl::MakeCell('$', 0x1E);
const std::string kWriteError = "ERROR writing to output device.    Return to Retry.  Esc to Quit.";
const std::string kCloseError = "ERROR closing output device.  Output may be incomplete.  Press Return.";
const std::string kBadRange = "Invalid page range.  Nothing printed.  Press Return.";
const std::string kCannotStart = "Pop-up mode cannot start: the socket's folder is not this user's.";

// Lines of page 5 on top of the view at that size, the key bar below them.
void ExpectViewerAtPage5(tl::TestingPlatform& p, const Size& s) {
  EXPECT_EQ(p.Text(2, 1, 6), "P5 L1 ");
  const std::string last = "P5 L" + std::to_string(s.rows - 2);
  EXPECT_EQ(p.Text(s.rows - 1, 1, static_cast<int>(last.size())), last);
  EXPECT_EQ(p.Text(s.rows, 3, 7), "F1-Help");
  EXPECT_EQ(p.Text(s.rows, s.columns - 9, 8), "ESC-Exit");
}

void ExpectMainMenu(tl::TestingPlatform& p, const Size& s, const char* third) {
  EXPECT_EQ(p.Text(10 + s.rowOffset, 28 + s.columnOffset, 18), "1) - View Document");
  EXPECT_EQ(p.Text(14 + s.rowOffset, 28 + s.columnOffset, static_cast<int>(std::strlen(third))), third);
}

// Every document line printed once, in order, from page 1 on.
void ExpectWholeDocumentPrinted(tl::TestingPlatform& p) {
  const std::vector<uint8_t>* out = p.FileBytes("PRN");
  ASSERT_NE(out, nullptr);
  std::string expected;
  for (int page = 1; page <= 48; ++page) {
    for (int line = 1; line <= 59; ++line) expected += "P" + std::to_string(page) + " L" + std::to_string(line) + "\r\n";
    expected += "\f";
  }
  std::string printed(out->begin(), out->end());
  // Without the margin's blanks.
  std::string lines;
  for (size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] == ' ' && (i == 0 || printed[i - 1] == '\n' || printed[i - 1] == ' ' || printed[i - 1] == '\f')) continue;
    lines += printed[i];
  }
  EXPECT_EQ(lines, expected);
}

const WaitCase kWaits[] = {
    {"SearchNoMatch", nullptr, {'1', kF3, 'Q', 'Q', 'Q', kEnter}, Beneath::kViewerAtPage1,
     "Search found no match.  Press Return.", 25, 40, true, false, kEnter,
     [](tl::TestingPlatform& p, const Size& s) {
       EXPECT_EQ(p.Text(2, 1, 6), "P1 L1 ");
       EXPECT_EQ(p.Text(s.rows, 3, 7), "F1-Help");
     },
     {kEsc, kEsc}, nullptr},
    // The job's page and the view's pages share the page window.
    {"PrintWriteRetry", [](tl::TestingPlatform& p, tl::FakeResidentEngine&, tlb::Options&) { p.FailWritesTo("PRN"); },
     {'1', kF4, '5', kEnter, kF2, 'c', kEnter, 'x'}, Beneath::kViewerAtPage5, kWriteError, 25, 47, false, true, kEnter,
     [](tl::TestingPlatform& p, const Size& s) {
       ExpectViewerAtPage5(p, s);
       ExpectWholeDocumentPrinted(p);
     },
     {kEsc, kEsc}, nullptr},
    {"PrintCloseError",
     [](tl::TestingPlatform& p, tl::FakeResidentEngine&, tlb::Options&) {
       tl::TestingPlatform::Faults f;
       f.failClose = true;
       p.SetFaults("PRN", f);
     },
     {'1', kF4, '5', kEnter, kF2, 'c', kEnter, 'x'}, Beneath::kViewerAtPage5, kCloseError, 25,
     static_cast<int>(kCloseError.size() + 3), false, false, kEnter, ExpectViewerAtPage5, {kEsc, kEsc}, nullptr},
    {"PrintBadRange", nullptr, {'2', kEnter, kEnter, kEnter, '5', '0', kEnter, kEnter, 'x'}, Beneath::kPrintDialog,
     kBadRange, 25, static_cast<int>(kBadRange.size() + 3), false, false, kEnter,
     [](tl::TestingPlatform& p, const Size& s) { ExpectMainMenu(p, s, "3) - Install as Popup (TSR)"); }, {kEsc},
     [](tl::TestingPlatform& p, tl::FakeResidentEngine&) { EXPECT_EQ(p.FileBytes("PRN"), nullptr); }},
    {"PopUpCannotStart",
     [](tl::TestingPlatform&, tl::FakeResidentEngine& e, tlb::Options&) {
       e.SetUnavailable("the socket's folder is not this user's");
     },
     {'3', '1'}, Beneath::kHotKeyMenu, kCannotStart, 25, static_cast<int>(kCannotStart.size() + 3), false, false, kEnter,
     [](tl::TestingPlatform& p, const Size& s) { ExpectMainMenu(p, s, "3) - Install as Popup (TSR)"); }, {kEsc},
     [](tl::TestingPlatform&, tl::FakeResidentEngine& e) { EXPECT_FALSE(e.Armed()); }},
    {"TsrRemoved",
     [](tl::TestingPlatform& p, tl::FakeResidentEngine& e, tlb::Options&) {
       p.SetCommandTail("TSR:1");
       e.HotKeyPress(kShell);
     },
     {'3'}, Beneath::kMainMenu, "TSR Removed.  Press Return to Exit", 25, 45, false, false, kEnter, nullptr, {},
     [](tl::TestingPlatform&, tl::FakeResidentEngine& e) {
       EXPECT_TRUE(e.Removed());
       EXPECT_EQ(e.PopDowns(), 1);
     }},
    {"TsrRemovalRefused",
     [](tl::TestingPlatform& p, tl::FakeResidentEngine& e, tlb::Options&) {
       p.SetCommandTail("TSR:1");
       e.RefuseRemoval();
       e.HotKeyPress(kShell);
     },
     {'3'}, Beneath::kMainMenu, "Unable to remove TSR.  Reboot Now", 25, 40, false, false, 'x',
     [](tl::TestingPlatform& p, const Size& s) { ExpectMainMenu(p, s, "3) - Remove Popup (TSR)"); }, {kEsc},
     [](tl::TestingPlatform&, tl::FakeResidentEngine& e) { EXPECT_FALSE(e.Removed()); }},
    // A hot key refused by the menu: the menu and the refusal, then another choice.
    {"HotKeyRefused",
     [](tl::TestingPlatform&, tl::FakeResidentEngine& e, tlb::Options&) {
       e.SetHotKeyReach(0x0C20, tl::HotKeyReach::kNoTerminal);
     },
     {'3', '1'}, Beneath::kHotKeyMenu, "no terminal sends Ctrl+Alt+D to a program", 19, 46, false, false, '2', nullptr,
     {}, [](tl::TestingPlatform&, tl::FakeResidentEngine& e) { EXPECT_EQ(e.ArmedHotKey(), 0x0C2F); }},
    {"FeatureDisabled", [](tl::TestingPlatform&, tl::FakeResidentEngine&, tlb::Options& o) { o.print = false; }, {'2'},
     Beneath::kMainMenu, "", 0, 0, false, false, 'x',
     [](tl::TestingPlatform& p, const Size& s) { ExpectMainMenu(p, s, "3) - Install as Popup (TSR)"); }, {kEsc},
     nullptr},
};

class WaitResize : public ::testing::TestWithParam<std::tuple<WaitCase, SizeChange>> {};

TEST_P(WaitResize, TheWaitFollowsAndItsKeyEndsIt) {
  const WaitCase& w = std::get<0>(GetParam());
  const Size from = std::get<1>(GetParam()).from;
  const Size to = std::get<1>(GetParam()).to;
  tl::TestingPlatform platform;
  tl::FakeResidentEngine engine(platform);
  platform.SetResident(&engine);
  platform.SetTerminalSize(from.rows, from.columns);
  tlb::Options o = tltest::DefaultOptions();
  o.print = true;
  o.popup = true;
  if (w.setUp) w.setUp(platform, engine, o);
  tltest::Install(platform, tltest::NumberedPages(48, 59), o);
  for (tl::KeyCode k : w.open) platform.Keys({k});
  platform.Resize(to.rows, to.columns);
  platform.Check([&] {
    const auto row = [&](int r) { return static_cast<int16_t>(r + to.rowOffset); };
    const auto col = [&](int c) { return static_cast<int16_t>(c + to.columnOffset); };
    ASSERT_EQ(platform.LaidOutRows(), to.rows);
    ASSERT_EQ(platform.LaidOutColumns(), to.columns);
    if (w.message.empty()) {
      // The box ends on the last text row of a screen of 24 rows.
      const int16_t top = std::min<int16_t>(row(22), static_cast<int16_t>(to.rows - 3));
      EXPECT_EQ(platform.CharAt(top, col(13)), 0xDA);
      EXPECT_EQ(platform.CharAt(static_cast<int16_t>(top + 2), col(67)), 0xD9);
      EXPECT_TRUE(platform.SpanHasAttr(top, col(13), 55, 0x70));
      EXPECT_EQ(platform.Text(top + 1, col(18), 45), "This feature has been disabled.  Press Return");
      EXPECT_EQ(platform.CursorRow(), top + 1);
      EXPECT_EQ(platform.CursorColumn(), col(64));
    } else {
      const int length = static_cast<int>(w.message.size());
      EXPECT_EQ(platform.Text(to.rows, 2, length), w.message);
      EXPECT_EQ(platform.Text(to.rows, 2 + length, to.columns - 1 - length), std::string(to.columns - 1 - length, ' '));
      EXPECT_TRUE(platform.SpanHasAttr(to.rows, 1, to.columns, 0x70));
      if (from.rows < to.rows) {
        EXPECT_NE(platform.Text(from.rows, 2, length), w.message);
      }
      EXPECT_EQ(platform.CursorRow(), w.cursorRow == 25 ? to.rows : row(w.cursorRow));
      EXPECT_EQ(platform.CursorColumn(), w.cursorRow == 25 ? w.cursorColumn : col(w.cursorColumn));
    }
    EXPECT_EQ(platform.CursorHidden(), w.cursorHidden);
    // What lies under it, at the new size.
    switch (w.beneath) {
      case Beneath::kViewerAtPage1:
      case Beneath::kViewerAtPage5: {
        const char* page = w.beneath == Beneath::kViewerAtPage1 ? "1" : "5";
        EXPECT_TRUE(platform.SpanHasAttr(1, 1, to.columns, 0x70));
        EXPECT_EQ(platform.Text(1, to.columns - 17, 15), std::string("Page ") + page + " of 48   ");
        EXPECT_EQ(platform.Text(2, 1, 6), std::string("P") + page + " L1 ");
        const std::string last = std::string("P") + page + " L" + std::to_string(to.rows - 2);
        EXPECT_EQ(platform.Text(to.rows - 1, 1, static_cast<int>(last.size())), last);
        EXPECT_TRUE(platform.SpanHasAttr(to.rows - 1, 1, to.columns, kText));
        break;
      }
      case Beneath::kMainMenu:
        EXPECT_EQ(platform.CharAt(row(6), col(16)), 0xDA);
        EXPECT_EQ(platform.Text(row(10), col(28), 18), "1) - View Document");
        EXPECT_EQ(platform.Text(row(19), col(29), 16), "Enter Selection:");
        break;
      case Beneath::kHotKeyMenu:
        EXPECT_EQ(platform.CharAt(row(6), col(16)), 0xDA);
        EXPECT_EQ(platform.Text(row(7), col(33), 12), "TSR Hot Keys");
        EXPECT_EQ(platform.Text(row(10), col(28), 15), "1) - Ctrl+Alt+D");
        break;
      case Beneath::kPrintDialog:
        EXPECT_EQ(platform.CharAt(row(6), col(16)), 0xDA);
        EXPECT_EQ(platform.Text(row(7), col(33), 14), "Print Document");
        EXPECT_EQ(platform.Text(row(17), col(32), 4), "50  ");
        break;
    }
    if (w.beneath >= Beneath::kMainMenu) {
      EXPECT_EQ(platform.AttrAt(1, 1), kBackdrop);
      EXPECT_EQ(platform.AttrAt(to.rows - 1, to.columns), kBackdrop);
    }
    if (w.mendOutput) platform.SetFaults("PRN", {});
  });
  platform.Keys({w.key});
  if (w.done) platform.Check([&] { w.done(platform, to); });
  for (tl::KeyCode k : w.leave) platform.Keys({k});
  tltest::Run(platform);
  if (w.after) w.after(platform, engine);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitResize,
    ::testing::Combine(::testing::ValuesIn(kWaits),
                       ::testing::Values(SizeChange{{200, 60, 17, 60}, {80, 24, 0, 0}},
                                         SizeChange{{80, 24, 0, 0}, {137, 40, 7, 28}})),
    [](const ::testing::TestParamInfo<std::tuple<WaitCase, SizeChange>>& info) {
      const Size& from = std::get<1>(info.param).from;
      const Size& to = std::get<1>(info.param).to;
      return std::string(std::get<0>(info.param).name) + "_" + std::to_string(from.columns) + "x" +
             std::to_string(from.rows) + "_to_" + std::to_string(to.columns) + "x" + std::to_string(to.rows);
    });

}  // namespace
