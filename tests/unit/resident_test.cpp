// The program side of resident mode, on the fake resident engine: the
// installation, pop-ups that keep their state, page requests, F10 and the
// removals.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "fixture.h"
#include "platform/testing/fake_resident.h"
#include "resident/resident.h"

namespace {

using namespace tl::key;

// Runs the whole program on a testing platform with a fake resident engine and checks the screen,
// the console and the engine's counters. Keys, hot-key presses and checks are queued first, and
// tltest::Run then plays them in that order, so a lambda runs during Run and not where it is
// written. Totals such as pop-ups, beeps and the armed hot key are therefore read after Run. The
// Resident struct joins platform, document and engine; its command tail decides whether the run
// installs, removes or opens the menu. Screens are filled with this cell, so a row of 80 dollar
// signs shows that the shell's screen is intact.
constexpr uint16_t kShellCell = tl::MakeCell('$', 0x1E);

struct Resident {
  tl::TestingPlatform platform;
  // Must stay below platform: members are built in the order they are declared, and the engine is
  // built from the platform.
  tl::FakeResidentEngine engine{platform};

  // "TSR:1" installs at once with the first hot key, an empty tail starts in the menu and "/R"
  // asks for a removal.
  explicit Resident(const std::string& tail = "TSR:1", bool menu = true) {
    tlb::Options o = tltest::DefaultOptions();
    o.popup = menu;
    o.print = menu;
    tltest::Install(platform, tltest::NumberedPages(20, 59), o);
    platform.SetCommandTail(tail);
    platform.SetResident(&engine);
  }
  // The banner with its first characters overwritten by the program's path; what the path does not
  // cover stays behind it. Tests compare this whole text.
  std::string Ident() const {
    std::string ident = tl::kBanner;
    ident.replace(0, tltest::kProgramPath.size(), tltest::kProgramPath);
    return ident;
  }
  // The shell's screen is back after each pop-up, the cursor where it was.
  void ExpectShellScreen() {
    // Queued behind what was scripted before the call, so it sees the screen after that pop-up has
    // ended. It holds this, so the object must live until Run returns.
    engine.Then([this] {
      EXPECT_EQ(platform.RowText(1), std::string(80, '$'));
      EXPECT_EQ(platform.RowText(25), std::string(80, '$'));
      // The document is not kept open between pop-ups.
      EXPECT_EQ(platform.OpenFiles(), 0);
    });
  }
};

TEST(Install, ArmsPrintsAndGoesResident) {
  Resident r;
  r.platform.FillScreen(kShellCell);
  r.platform.SetCursorPosition(0x0304);
  // Runs once the program is resident, so it sees what the installation left behind: no open file
  // and the shell's screen restored once.
  r.engine.Then([&] {
    EXPECT_EQ(r.platform.OpenFiles(), 0);
    EXPECT_EQ(r.platform.RowText(1), std::string(80, '$'));
    EXPECT_EQ(r.platform.Cursor().position, 0x0304);
    EXPECT_EQ(r.platform.ScreenRestores(), 1);
  });
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_TRUE(r.engine.WentResident());
  // Ctrl+Alt+D, the first choice. The hot keys here share the high byte 0x0C, and the low byte
  // tells the key: 0x20 for D, 0x2F for V, 0x0F for Tab, 0x0E for Backspace.
  EXPECT_EQ(r.engine.ArmedHotKey(), 0x0C20);
  EXPECT_EQ(r.engine.ArmedIdent(), r.Ident());
  // The whole console text is compared, so one extra line would fail the test.
  EXPECT_EQ(r.platform.Console(),
            std::string(tl::kBanner) + "\nTSR Installed.  Press <Ctrl+Alt+D> to view document.\n");
  EXPECT_EQ(r.platform.Waits(), 0);  // nothing was shown
}

struct RefusalCase {
  const char* name;
  // False takes the engine off the platform, as where pop-up mode does not exist.
  bool engine;
  // True puts a copy with the very same identification in place before the run.
  bool sameCopy;
  const char* line;
};

class InstallRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(InstallRefused, SaysSoInOneLine) {
  const RefusalCase& c = GetParam();
  Resident r;
  if (!c.engine) r.platform.SetResident(nullptr);
  if (c.sameCopy) r.engine.AddOtherCopy(r.Ident());
  r.platform.FillScreen(kShellCell);
  // A refusal is no error: the exit code is 0, and the one line on the console is all that tells
  // of it.
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_FALSE(r.engine.WentResident());
  EXPECT_EQ(r.platform.Console(), std::string(tl::kBanner) + "\n" + c.line + "\n");
  EXPECT_EQ(r.platform.RowText(1), std::string(80, '$'));
  EXPECT_EQ(r.platform.OpenFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRefused,
    ::testing::Values(RefusalCase{"NoEngine", false, false, "TSR not installed.  Pop-up mode is not available here."},
                      RefusalCase{"SameCopyResident", true, true,
                                  "TSR not installed.  This document is already resident here."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PopUp, KeepsItsStateAndComesBackWhereItWasLeft) {
  Resident r;
  // First pop-up: the menu, since nothing was shown before; view, page on,
  // and leave from the viewer with F10.
  r.engine.HotKeyPress(kShellCell);
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(14, 28, 23), "3) - Remove Popup (TSR)");
    EXPECT_EQ(r.platform.ScreenSaves(), 2);  // the first start's, then this one
  });
  // Filled by one check and compared in a later one, which works because checks run in script
  // order. Being captured by reference, it must outlive Run.
  uint8_t chosenAttr = 0;
  r.platform.Keys({'1', kPgDn, 'b'});
  r.platform.Check([&] {
    chosenAttr = r.platform.AttrAt(2, 1);
    EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L23");
    EXPECT_EQ(r.platform.Text(25, 55, 12), "F10-Exit TSR");
  });
  // F10 leaves straight from the viewer without passing the menu, which is why the next pop-up
  // opens in the viewer.
  r.platform.Keys({kF10});
  r.ExpectShellScreen();
  // Second: the viewer at the same line, in the colour chosen; leave it for
  // the menu and leave the menu.
  r.engine.HotKeyPress(kShellCell);
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 6), "P1 L23");
    EXPECT_EQ(r.platform.AttrAt(2, 1), chosenAttr);
  });
  // The first Esc goes from the viewer to the menu and the second ends the pop-up there, so the
  // third pop-up starts in the menu.
  r.platform.Keys({kEsc, kEsc});
  r.ExpectShellScreen();
  // Third: the menu again.
  r.engine.HotKeyPress(kShellCell);
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(19, 29, 16), "Enter Selection:"); });
  r.platform.Keys({kEsc});
  r.ExpectShellScreen();

  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.engine.PopUps(), 3);
  EXPECT_EQ(r.engine.PopDowns(), 3);
  EXPECT_FALSE(r.engine.Misused());
  EXPECT_EQ(r.platform.Beeps(), 0);
}

TEST(PopUp, F10OnlyWithTheMenuInUse) {
  Resident r("TSR:1 /NOMENU");
  r.engine.HotKeyPress(kShellCell);
  r.platform.Keys({kF10});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(2, 1, 5), "P1 L1");  // F10 did nothing
    // The place where the menu run shows "F10-Exit TSR" stays blank, since the key has no use
    // here.
    EXPECT_EQ(r.platform.Text(25, 55, 12), std::string(12, ' '));
  });
  r.platform.Keys({kEsc});  // without the menu Esc pops down
  r.ExpectShellScreen();
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.engine.PopDowns(), 1);
}

struct PageCase {
  const char* name;
  // Selector 2 is the interrupted program, 1 its parent and 0 the program's own environment, tried
  // in that order. The value 5 under selector 3 is passed over on the way to 7.
  std::vector<std::pair<int16_t, std::string>> variables;  // selector, TOMEPG value
  // Set for selector 2, the first one asked, so a match that ignored case would open page 9 at
  // once.
  const char* lowerCase;                                    // a tomepg in small letters
  // Six columns of row 2: a short position such as "P3 L1" is followed by a blank, and a longer
  // one may be cut.
  const char* top;
};

class PageRequest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageRequest, OpensTheAskedPage) {
  const PageCase& c = GetParam();
  // Without the menu both pop-ups open in the viewer, and a single Esc ends each.
  Resident r("TSR:1 /NOMENU");
  // Set before the first pop-up, so page 2 has to be chosen by hand there; the second pop-up must
  // then prefer the variable to the place that was left.
  for (const auto& [selector, value] : c.variables) r.engine.SetVariable(selector, "TOMEPG", value);
  if (c.lowerCase[0] != '\0') r.engine.SetVariable(2, "tomepg", c.lowerCase);
  // The reader left the last pop-up on page 2.
  r.engine.HotKeyPress(kShellCell);
  // Page 2 is neither the start of the document nor a page asked for in the table, so "P2" can
  // only come from the kept place.
  r.platform.Keys({kF4});
  r.platform.Type("2\r");
  r.platform.Keys({kEsc});
  r.engine.HotKeyPress(kShellCell);
  std::string top;
  r.platform.Check([&] { top = r.platform.Text(2, 1, 6); });
  r.platform.Keys({kEsc});
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(top, c.top);
}

// The document has 20 pages, so 99 ends on the last one. "&H0C" is hexadecimal for 12. Values of 0
// and "x" name no page, and the search goes on to the next selector.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageRequest,
    ::testing::Values(PageCase{"InterruptedProgram", {{2, "12"}, {1, "3"}}, "", "P12 L1"},
                      PageCase{"ItsParent", {{1, "3"}, {0, "4"}}, "", "P3 L1 "},
                      PageCase{"OwnEnvironmentInHex", {{0, "&H0C"}}, "", "P12 L1"},
                      PageCase{"ZeroGoesOnToTheNext", {{2, "0"}, {3, "5"}, {1, "x"}, {0, "7"}}, "", "P7 L1 "},
                      PageCase{"NoneKeepsThePlace", {}, "", "P2 L1 "},
                      PageCase{"CaseMatters", {}, "9", "P2 L1 "},
                      PageCase{"BeyondTheEnd", {{2, "99"}}, "", "P20 L3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Removal, FromTheMenuThenTheHotKeyGoesOn) {
  Resident r;
  r.engine.HotKeyPress(kShellCell);
  r.platform.Keys({'3'});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(25, 2, 34), "TSR Removed.  Press Return to Exit");
    EXPECT_EQ(r.platform.CursorRow(), 25);
    EXPECT_EQ(r.platform.CursorColumn(), 45);
  });
  r.platform.Keys({kEnter});
  r.ExpectShellScreen();
  // Pressed after the removal: the press is passed on and opens nothing, so PassedOn is 1 while
  // PopUps stays at 1.
  r.engine.HotKeyPress(kShellCell);
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_TRUE(r.engine.Removed());
  EXPECT_EQ(r.engine.PopUps(), 1);
  EXPECT_EQ(r.engine.PopDowns(), 1);
  EXPECT_EQ(r.engine.PassedOn(), 1);
}

TEST(Removal, RefusedShowsTheLineAndTheMenuAgain) {
  Resident r;
  r.engine.RefuseRemoval();
  r.engine.HotKeyPress(kShellCell);
  // F3 chooses the same entry as the '3' of the test before.
  r.platform.Keys({kF3});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(25, 2, 33), "Unable to remove TSR.  Reboot Now");
    EXPECT_EQ(r.platform.CursorColumn(), 40);
  });
  // Here a key other than Enter also closes the message and brings the menu back.
  r.platform.Keys({'x'});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(14, 28, 23), "3) - Remove Popup (TSR)"); });
  r.platform.Keys({kEsc});
  // A refused removal leaves the program resident, so this press opens a second pop-up.
  r.engine.HotKeyPress(kShellCell);
  r.platform.Keys({kEsc});
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_FALSE(r.engine.Removed());
  EXPECT_EQ(r.engine.PopUps(), 2);
}

// The removal's messages stand on the last row the terminal has, with the
// cursor after them.
TEST(Removal, MessagesOnTheLastRowOfTheTerminal) {
  struct Case {
    int16_t rows;
    bool refused;
    const char* message;
    int column;
  };
  // Both messages on 25 and on 24 rows: the row follows the terminal, while the cursor's column
  // depends only on the message.
  for (const Case& c : {Case{25, false, "TSR Removed.  Press Return to Exit", 45},
                        Case{24, false, "TSR Removed.  Press Return to Exit", 45},
                        Case{25, true, "Unable to remove TSR.  Reboot Now", 40},
                        Case{24, true, "Unable to remove TSR.  Reboot Now", 40}}) {
    Resident r;
    r.platform.SetScreenRows(c.rows);
    if (c.refused) r.engine.RefuseRemoval();
    r.engine.HotKeyPress(kShellCell);
    r.platform.Keys({'3'});
    // Holds c and r by reference, which is sound because Run plays it within the same turn of the
    // loop.
    r.platform.Check([&] {
      EXPECT_EQ(r.platform.Text(c.rows, 2, static_cast<int>(std::string(c.message).size())), c.message);
      EXPECT_EQ(r.platform.CursorRow(), c.rows) << c.message;
      EXPECT_EQ(r.platform.CursorColumn(), c.column);
    });
    r.platform.Keys({kEnter});
    // After a refusal Enter only returns to the menu, which needs its own Esc; after a removal
    // Enter already ends the pop-up.
    if (c.refused) r.platform.Keys({kEsc});
    EXPECT_EQ(tltest::Run(r.platform), 0);
  }
}

TEST(FakeEngine, ScriptedEventsThatNeverRunFailTheTest) {
  // The block runs in a child process, so its death does not end the test program; the child's
  // error output must contain "never ran". Tests that expect no installation turn this check off
  // with ScriptMayNotRun.
  EXPECT_DEATH(
      {
        // Refused: the copy never goes resident, so the press never comes.
        Resident r("TSR:9999");
        r.engine.HotKeyPress(kShellCell);
        tltest::Run(r.platform);
      },
      "never ran");
}

TEST(PopUp, DeletedDocumentEndsItWithTwoBeeps) {
  Resident r;
  // Queued before the press, so the file disappears after the installation has read it and before
  // the pop-up needs it.
  r.engine.Then([&] { r.platform.RemoveFile(tltest::kProgramPath); });
  r.engine.HotKeyPress(kShellCell);
  r.ExpectShellScreen();
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.platform.Beeps(), 2);
  // The pop-up ends by itself and never waits for a key.
  EXPECT_EQ(r.platform.Waits(), 0);
  // A null pointer means the file is still gone: the program did not write it back.
  EXPECT_EQ(r.platform.FileBytes(tltest::kProgramPath), nullptr);
  EXPECT_EQ(r.engine.PopDowns(), 1);
  EXPECT_EQ(r.platform.Console().find("Unable"), std::string::npos);
}

TEST(HotKeyMenu, LayoutChoiceAndEsc) {
  Resident r("");
  r.platform.Keys({'3'});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(7, 33, 12), "TSR Hot Keys");
    EXPECT_EQ(r.platform.Text(10, 28, 15), "1) - Ctrl+Alt+D");
    EXPECT_EQ(r.platform.Text(12, 28, 15), "2) - Ctrl+Alt+V");
    EXPECT_EQ(r.platform.Text(14, 28, 17), "3) - Ctrl+Alt+Tab");
    EXPECT_EQ(r.platform.Text(16, 28, 23), "4) - Ctrl+Alt+Backspace");
    EXPECT_EQ(r.platform.Text(19, 29, 16), "Enter Selection:");
    // The rules fill columns 17 to 63, between the sides of the box at columns 16 and 64.
    for (int row : {8, 18}) {
      EXPECT_EQ(r.platform.Text(row, 17, 47), std::string(47, '\xC4')) << row;
      EXPECT_EQ(r.platform.CharAt(row, 16), 0xB3) << row;
    }
    EXPECT_EQ(r.platform.CursorRow(), 19);
    // The prompt takes columns 29 to 44 and a blank follows, so the typed choice stands at 46.
    EXPECT_EQ(r.platform.CursorColumn(), 46);
  });
  // '5' and Enter choose nothing and the menu stays; Esc then goes back to the main menu.
  r.platform.Keys({'5', kEnter, kEsc});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(14, 28, 27), "3) - Install as Popup (TSR)"); });
  // Opens the hot-key menu again and takes the second entry by its function key, which arms
  // Ctrl+Alt+V.
  r.platform.Keys({'3', kF2});
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.engine.ArmedHotKey(), 0x0C2F);
  EXPECT_TRUE(r.engine.WentResident());
  EXPECT_NE(r.platform.Console().find("TSR Installed.  Press <Ctrl+Alt+V> to view document."), std::string::npos);
}

// What the menu says of a hot key, from how far it reaches the program
// and the multiplexer around it.
TEST(HotKeyMenu, WhatItSaysOfAHotKey) {
  struct Case {
    tl::HotKey hotKey;
    tl::HotKeyReach reach;
    const char* multiplexer;
    const char* mark;
    // Empty when the hot key may be chosen; a key can carry a mark and still be allowed, as "(some
    // terms)" shows.
    const char* refusal;
  };
  using R = tl::HotKeyReach;
  // A key that only some terminals send is refused inside a multiplexer, which is then named, and
  // merely marked outside one. A key that no terminal sends is refused everywhere, with the same
  // words in tmux or out of it.
  const Case cases[] = {
      {0x0C20, R::kEveryTerminal, "tmux", "", ""},
      {0x0C0F, R::kSomeTerminals, "tmux", "(not tmux)", "tmux does not pass Ctrl+Alt+Tab to programs"},
      {0x0C0F, R::kSomeTerminals, "screen", "(not screen)", "screen does not pass Ctrl+Alt+Tab to programs"},
      {0x0C0F, R::kSomeTerminals, "", "(some terms)", ""},
      {0x0C46, R::kNoTerminal, "", "(not sent)", "no terminal sends Ctrl+Alt+ScrollLock to a program"},
      {0x0C46, R::kNoTerminal, "tmux", "(not sent)", "no terminal sends Ctrl+Alt+ScrollLock to a program"},
  };
  for (const Case& c : cases) {
    tl::TestingPlatform platform;
    tl::FakeResidentEngine engine(platform);
    // Only the note is asked for; the program is not run, so this engine never goes resident.
    engine.ScriptMayNotRun();
    engine.SetHotKeyReach(c.hotKey, c.reach);
    engine.SetMultiplexer(c.multiplexer);
    const tl::HotKeyNote note = tl::NoteOfHotKey(engine, c.hotKey);
    EXPECT_EQ(note.mark, c.mark) << c.hotKey << " " << c.multiplexer;
    EXPECT_EQ(note.refusal, c.refusal) << c.hotKey << " " << c.multiplexer;
    // The mark fits in the menu's box after the longest name.
    EXPECT_LE(note.mark.size(), 12u);
  }
}

// The menu says beside each hot key whether the keyboard sends it; one
// it cannot send is not taken, the reason shows on the message line and
// another can be chosen.
TEST(HotKeyMenu, SaysWhichHotKeysTheKeyboardSends) {
  Resident r("");
  r.engine.SetMultiplexer("tmux");
  r.engine.SetHotKeyReach(0x0C0F, tl::HotKeyReach::kSomeTerminals);
  r.engine.SetHotKeyReach(0x0C0E, tl::HotKeyReach::kNoTerminal);
  r.platform.Keys({'3'});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(14, 28, 30), "3) - Ctrl+Alt+Tab (not tmux)  ");
    EXPECT_EQ(r.platform.Text(16, 28, 36), "4) - Ctrl+Alt+Backspace (not sent)  ");
    // 15 characters and 21 blanks cover columns 28 to 63, so a mark anywhere beside this key would
    // be noticed.
    EXPECT_EQ(r.platform.Text(10, 28, 36), "1) - Ctrl+Alt+D" + std::string(21, ' '));
    EXPECT_EQ(r.platform.CharAt(16, 64), 0xB3);
  });
  // Ctrl+Alt+Tab, marked as not sent through tmux: choosing it must arm nothing and leave the
  // hot-key menu on the screen.
  r.platform.Keys({'3'});
  r.platform.Check([&] {
    EXPECT_EQ(r.platform.Text(25, 2, 44), "tmux does not pass Ctrl+Alt+Tab to programs ");
    EXPECT_EQ(r.platform.Text(7, 33, 12), "TSR Hot Keys");
    EXPECT_FALSE(r.engine.Armed());
  });
  // Shows that a refused choice does not block the next one.
  r.platform.Keys({kF1});
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.engine.ArmedHotKey(), 0x0C20);
}

// On the command line such a hot key is refused with the reason, before
// anything is armed.
TEST(HotKeyMenu, TheCommandLineRefusesAHotKeyNotSent) {
  Resident r("TSR:3");
  // The refusal comes before the program goes resident, so the engine must not expect a script to
  // be played.
  r.engine.ScriptMayNotRun();
  r.engine.SetMultiplexer("tmux");
  r.engine.SetHotKeyReach(0x0C0F, tl::HotKeyReach::kSomeTerminals);
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_FALSE(r.engine.Armed());
  // The same reason as on the menu's message line, put after a colon and closed with a full stop.
  EXPECT_NE(r.platform.Console().find("TSR not installed.  Pop-up mode is not available here: tmux does not pass "
                                      "Ctrl+Alt+Tab to programs.\n"),
            std::string::npos)
      << r.platform.Console();
}

// Pop-up mode that cannot start says why on the message line, and the
// menu comes back; on the command line the refusal names the reason.
TEST(HotKeyMenu, TheReasonPopUpModeCannotStart) {
  Resident r("");
  r.engine.SetUnavailable("/run/user/7/tomelark is not a folder of this user closed to others");
  // The hot key has to be chosen first; the engine's reason appears only when the installation is
  // tried.
  r.platform.Keys({'3', '1'});
  r.platform.Check([&] {
    // The message starts at column 2 and is cut after 78 characters, here within the word
    // "closed", so it stays on one row.
    EXPECT_EQ(r.platform.Text(25, 2, 78),
              "Pop-up mode cannot start: /run/user/7/tomelark is not a folder of this user cl");
    EXPECT_TRUE(r.platform.SpanHasAttr(25, 1, 80, 0x70));
  });
  r.platform.Keys({kEnter});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(14, 28, 27), "3) - Install as Popup (TSR)"); });
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_FALSE(r.engine.Armed());
  // A failure shown in the menu is not repeated on the console after the program ends.
  EXPECT_EQ(r.platform.Console().find("TSR"), std::string::npos);
}

TEST(HotKeyMenu, SwitchedOffWithoutAResidentEngine) {
  Resident r("");
  // Entry 3 stays in the menu without an engine, but leads to this message instead of the hot
  // keys.
  r.platform.SetResident(nullptr);
  r.platform.Keys({'3'});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(23, 18, 45), "This feature has been disabled.  Press Return"); });
  r.platform.Keys({kEnter});
  r.platform.Check([&] { EXPECT_EQ(r.platform.Text(14, 28, 27), "3) - Install as Popup (TSR)"); });
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.platform.Console().find("TSR"), std::string::npos);
}

struct RemoveCase {
  const char* name;
  bool sameCopy;     // a copy of exactly this program file is resident
  bool otherPrefix;  // a copy whose text differs only after 16 characters
  bool refuse;
  const char* line;
};

class RemoveCommand : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveCommand, FindsTheWholeIdentification) {
  const RemoveCase& c = GetParam();
  Resident r("/R");
  std::string other = r.Ident();
  // Index 20 lies beyond the first 16 characters, so both texts begin alike and only a comparison
  // of the whole tells them apart.
  other[20] = 'X';
  // Added before the matching copy, so a search by the beginning alone would meet the wrong one
  // first.
  if (c.otherPrefix) r.engine.AddOtherCopy(other);
  if (c.sameCopy) r.engine.AddOtherCopy(r.Ident());
  if (c.refuse) r.engine.RefuseRemoval();
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_EQ(r.platform.Console(), std::string(tl::kBanner) + "\n" + c.line + "\n");
  // The removal command works on the console only and never touches the screen.
  EXPECT_EQ(r.platform.ScreenSaves(), 0);
  // The other program file's copy stays.
  if (c.otherPrefix) {
    // Still first in the list, whether the copy behind it was removed, refused or never there.
    EXPECT_EQ(r.engine.OtherCopies().front(), other);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveCommand,
    ::testing::Values(RemoveCase{"Removed", true, true, false, "TSR viewer removed from memory."},
                      RemoveCase{"OnlyAnotherFile", false, true, false, "Tomelark viewer not installed."},
                      RemoveCase{"Refused", true, false, true, "Unable to remove TSR.  Reboot Now"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveCommand, LongPathsApartBeyondTheIdentificationText) {
  // 5 + 80 + 1 = 86 characters, longer than the 76 of the identification text, so the file names
  // fall outside it.
  const std::string base = "/srv/" + std::string(80, 'd') + "/";
  tlb::Options o = tltest::DefaultOptions();
  o.popup = true;
  // The identity a copy of the file `name` goes resident with.
  auto identityOf = [&](const std::string& name) {
    // A fresh platform for each call, so the two start-ups share nothing.
    tl::TestingPlatform platform;
    platform.SetProgram(base + name, tltest::ProgramFile(tltest::NumberedPages(2, 59), o));
    tl::Program prog(platform);
    // Start-up has to come back without a result before the fields of prog are read.
    EXPECT_FALSE(tl::StartUp(prog).has_value());
    return std::make_pair(prog.app.identText, tl::IdentityOf(prog));
  };
  auto [textOne, one] = identityOf("one");
  auto [textTwo, two] = identityOf("two");
  EXPECT_EQ(textOne, textTwo);  // the 76 characters cannot tell them apart
  // IdentityOf must therefore carry more than the text, or /R for one file would remove the copy
  // of the other.
  EXPECT_NE(one, two);

  Resident r("/R");
  // Replaces the program that the constructor installed, so /R now runs for "one" while only the
  // copy of "two" is resident.
  r.platform.SetProgram(base + "one", tltest::ProgramFile(tltest::NumberedPages(2, 59), o));
  r.engine.AddOtherCopy(two);
  EXPECT_EQ(tltest::Run(r.platform), 0);
  EXPECT_NE(r.platform.Console().find("Tomelark viewer not installed."), std::string::npos);
  EXPECT_EQ(r.engine.OtherCopies(), std::vector<std::string>{two});
}

}  // namespace
