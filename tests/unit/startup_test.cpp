/*
 * Covers the way from a command tail to the first screen: hot key texts are read and formatted by
 * direct calls, then whole runs are played on a TestingPlatform. A run test installs a document
 * with its options, adjusts display, memory or command tail, and queues its checks before
 * tltest::Run, because the script has to be complete when the program starts. What the viewer
 * shows is caught inside a check, since the old screen is back once the run has ended.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "fixture.h"
#include "resident/hotkey.h"
#include "screen/text.h"

namespace {

using tl::key::kEsc;

// Reading stops at the first character that does not belong to the number and keeps what came
// before, so 12ab gives 12 and a text without a number at its start gives 0. Overflow wraps:
// 4294967297 is 2^32 + 1 and comes back as 1.
TEST(ReadNumber, ReadsDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"12", 12},     {"  12  ", 12},   {"12ab", 12},    {"x", 0},         {"-", 0},
      {"", 0},        {"-3", -3},       {"+7", 7},       {"&H0C20", 3104}, {"&hff", 255},
      {" &H10", 16},  {"&H", 0},        {"7x", 7},       {"abc", 0},       {"4294967297", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(tl::ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

// The low byte of the word is the key, the high byte the shift keys: RightShift 1, LeftShift 2,
// Ctrl 4, Alt 8. 0x0A1C is thus 8 + 2 with key 1C, Alt+LeftShift+Enter. A word has no name when it
// lacks a shift key, has a bit above those four, or has a key without a name, such as 54 or 1D.
TEST(FormatHotKey, NamesValidWordsOnly) {
  struct Case {
    tl::HotKey word;
    const char* name;
  };
  const Case cases[] = {
      {0x0C20, "Ctrl+Alt+D"}, {0x0A1C, "Alt+LeftShift+Enter"}, {0x0F3B, "Ctrl+Alt+LeftShift+RightShift+F1"},
      {0x0444, "Ctrl+F10"},   {0x0C24, "Ctrl+Alt+J"},          {0x0C4C, "Ctrl+Alt+5"},
      {0x0C4D, "Ctrl+Alt+Right"}, {0x0C46, "Ctrl+Alt+ScrollLock"}, {0x0C0E, "Ctrl+Alt+Backspace"},
      {0x0C01, "Ctrl+Alt+Esc"}, {0x0C53, "Ctrl+Alt+Delete"},   {0x012B, "RightShift+\\"},
      {0, ""}, {0x0020, ""}, {0x1020, ""}, {0x0C00, ""}, {0x0C54, ""}, {0x8C20, ""},
      {0x0C1D, ""}, {0x0C38, ""}, {0x0C2A, ""}, {0x0C36, ""}, {0x0C3A, ""}, {0x0C4A, ""}, {0x0C4E, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tl::FormatHotKey(c.word), c.name) << std::hex << c.word;
  }
}

struct CommandCase {
  const char* tail;
  tl::HotKey hotKey;
  const char* hotKeyText;
  bool valid;
  bool noMenu;
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// A number within the list of built-in hot keys picks one, counted from 1, so 2 gives 0x0C2F; a
// larger one, such as 3104, is the word itself, and 5 fails for want of a shift key. The text runs
// up to the next blank, so 2/NOMENU is kept whole yet still reads as 2. Names must give their
// shift keys in the order FormatHotKey writes them.
TEST_P(CommandLine, FindsTheWordsAnywhere) {
  const CommandCase& c = GetParam();
  tl::TestingPlatform platform;
  platform.SetCommandTail(c.tail);
  tl::Program prog(platform);
  prog.app.builtinHotKeys = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E};
  EXPECT_EQ(tl::ReadCommandLine(prog), c.valid);
  EXPECT_EQ(prog.app.chosenHotKey, c.hotKey);
  EXPECT_EQ(prog.app.hotKeyText, c.hotKeyText);
  // The stored command line is in capitals, as the tail /nomenu has to be found by this search
  // too.
  EXPECT_EQ(prog.app.commandLine.find("/NOMENU") != std::string::npos, c.noMenu);
  if (!c.valid) {
    EXPECT_EQ(platform.Console(), std::string("TSR not installed.  Invalid hot key -> ") + c.hotKeyText + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Tails, CommandLine,
                         ::testing::Values(CommandCase{"tsr:2", 0x0C2F, "2", true, false},
                                           CommandCase{"xTSR:2", 0x0C2F, "2", true, false},
                                           CommandCase{"TSR:2/NOMENU", 0x0C2F, "2/NOMENU", true, true},
                                           CommandCase{"TSR: ", 0, "", false, false},
                                           CommandCase{"TSR:&H0C20", 0x0C20, "&H0C20", true, false},
                                           CommandCase{"  \tTSR:3104 /R", 0x0C20, "3104", true, false},
                                           CommandCase{"TSR:5", 5, "5", false, false},
                                           CommandCase{"/nomenu", 0, "", true, true},
                                           // A hot key by its name, in any case.
                                           CommandCase{"TSR:Ctrl+Alt+D", 0x0C20, "CTRL+ALT+D", true, false},
                                           CommandCase{"tsr:ctrl+alt+leftshift+f1 /nomenu", 0x0E3B,
                                                       "CTRL+ALT+LEFTSHIFT+F1", true, true},
                                           CommandCase{"TSR:Alt+-", 0x080C, "ALT+-", true, false},
                                           CommandCase{"TSR:Alt+Ctrl+D", 0, "ALT+CTRL+D", false, false},
                                           CommandCase{"TSR:Ctrl+Alt+Ctrl", 0, "CTRL+ALT+CTRL", false, false},
                                           CommandCase{"TSR:D", 0, "D", false, false}));

TEST(StartUp, PrintsTheBannerAndPutsTheScreenBack) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(2, 59), tltest::DefaultOptions());
  platform.FillScreen(tl::MakeCell('$', 0x07));
  platform.SetCursorPosition(0x0503);
  bool sawViewer = false;
  // Looks at the screen while the viewer is up; without it, a row of $ that was never overwritten
  // would pass for a restored one.
  platform.Check([&] { sawViewer = platform.Text(2, 1, 5) == "P1 L1"; });
  EXPECT_EQ(tltest::Run(platform), 0);
  EXPECT_TRUE(sawViewer);
  EXPECT_EQ(platform.Console(), std::string(tl::kBanner) + "\n");
  EXPECT_EQ(platform.RowText(1), std::string(80, '$'));
  EXPECT_EQ(platform.Cursor().position, 0x0503);
  EXPECT_EQ(platform.ScreenSaves(), 1);
  EXPECT_EQ(platform.ScreenRestores(), 1);
  EXPECT_EQ(platform.OpenFiles(), 0);
}

TEST(StartUp, RemovalWithoutResidentCopy) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(1, 5), tltest::DefaultOptions());
  platform.SetCommandTail("/r");
  EXPECT_EQ(tltest::Run(platform), 0);
  EXPECT_EQ(platform.Console(), std::string(tl::kBanner) + "\nTomelark viewer not installed.\n");
  EXPECT_EQ(platform.ScreenSaves(), 0);
}

TEST(StartUp, RefusesADocumentThatCannotFit) {
  // 3 pages of 59 lines: two page slots of the largest stored page (345
  // bytes: 59 lengths, 9 lines of 4 bytes and 50 of 5), and the page table
  // (32 bytes) where it is held in memory, each in whole paragraphs with
  // one more for DOS: 736 bytes, or 784.
  const uint32_t needed = tl::kPageTableHeld ? 784u : 736u;
  // 345 bytes round up to 352, and with 16 more a slot takes 368, twice 736; the table adds 32 +
  // 16. Exactly that much has to do, and one byte less must not. The message rounds the need up to
  // 1 KB and the free memory down to 0 KB.
  for (uint32_t free : {needed, needed - 1}) {
    tl::TestingPlatform platform;
    tltest::Install(platform, tltest::NumberedPages(3, 59), tltest::DefaultOptions());
    platform.SetBlockMemoryFree(free);
    platform.Keys({tl::key::kEsc});
    EXPECT_EQ(tltest::Run(platform), 0);
    if (free == needed) {
      EXPECT_EQ(platform.Console(), std::string(tl::kBanner) + "\n");
      EXPECT_EQ(platform.ScreenSaves(), 1);
    } else {
      EXPECT_EQ(platform.Console(), std::string(tl::kBanner) +
                                        "\nNot enough memory for this document: it needs 1 KB, 0 KB are free.\n");
      EXPECT_EQ(platform.ScreenSaves(), 0);
    }
  }
}

// The path overwrites the start of the banner and does not push it along, so the length stays 76
// and the text after the path is the banner from that same position.
TEST(StartUp, IdentTextNamesTheProgramFile) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(1, 5), tltest::DefaultOptions());
  tl::Program prog(platform);
  ASSERT_FALSE(tl::StartUp(prog).has_value());
  ASSERT_EQ(prog.app.identText.size(), 76u);
  EXPECT_EQ(prog.app.identText.substr(0, tltest::kProgramPath.size()), tltest::kProgramPath);
  EXPECT_EQ(prog.app.identText.substr(tltest::kProgramPath.size()),
            std::string(tl::kBanner).substr(tltest::kProgramPath.size()));
}

TEST(StartUp, ColourOrMonochromeTextAttribute) {
  for (int16_t type : {1, 7}) {
    tl::TestingPlatform platform;
    tlb::Options options = tltest::DefaultOptions();
    options.monoAttr = 0x07;
    options.colourAttr = 0x1E;
    tltest::Install(platform, tltest::NumberedPages(1, 5), options);
    platform.SetDisplayType(type);
    uint8_t attr = 0;
    platform.Check([&] { attr = platform.AttrAt(2, 1); });
    tltest::Run(platform);
    EXPECT_EQ(attr, type == 1 ? 0x07 : 0x1E);
  }
}

}  // namespace
