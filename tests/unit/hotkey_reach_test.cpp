// Which hot keys a terminal sends to the resident copy, from the forms
// terminals send keys in, read back by the copy's own key parser.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/resident/hotkey_matcher.h"
#include "platform/posix/resident/hotkey_reach.h"
#include "resident/hotkey.h"

namespace {

using tl::HotKeyReach;

struct ReachCase {
  tl::HotKey hotKey;
  HotKeyReach reach;
};

constexpr HotKeyReach kEvery = HotKeyReach::kEveryTerminal;
constexpr HotKeyReach kSome = HotKeyReach::kSomeTerminals;
constexpr HotKeyReach kNone = HotKeyReach::kNoTerminal;

// Masks: 1 RightShift, 2 LeftShift, 4 Ctrl, 8 Alt.
const ReachCase kReach[] = {
    // The four offered in the menu.
    {0x0C20, kEvery}, {0x0C2F, kEvery}, {0x0C0F, kSome}, {0x0C0E, kEvery},
    // Keys no terminal sends at all.
    {0x0C46, kNone}, {0x0C45, kNone}, {0x0837, kNone}, {0x0137, kNone},
    // Ctrl with a letter is a control character; H, I and M are
    // Backspace, Tab and Enter, and Shift is lost.
    {0x0424, kEvery}, {0x0423, kSome}, {0x0417, kSome}, {0x0432, kSome}, {0x061E, kSome}, {0x0C23, kSome},
    {0x0E20, kSome}, {0x0A1E, kSome}, {0x021E, kSome},
    // Alt with a letter, a digit or punctuation is Esc and the character.
    {0x081E, kEvery}, {0x0803, kEvery}, {0x080C, kEvery}, {0x0827, kEvery}, {0x081A, kEvery}, {0x0818, kEvery},
    // Ctrl with a digit is the digit or another control character.
    {0x0402, kSome}, {0x0403, kSome}, {0x0407, kSome}, {0x040B, kSome}, {0x0C03, kSome},
    // Ctrl+Space is NUL; Alt+Esc is two Esc keys.
    {0x0439, kEvery}, {0x0839, kEvery}, {0x0801, kSome}, {0x0401, kSome},
    // Tab, Enter and Backspace keep only some of their modifiers.
    {0x020F, kEvery}, {0x080F, kEvery}, {0x040F, kSome}, {0x081C, kEvery}, {0x041C, kSome}, {0x021C, kSome},
    {0x080E, kEvery}, {0x040E, kSome},
    // Function and cursor keys carry every modifier in their sequence.
    {0x043B, kEvery}, {0x0F3B, kEvery}, {0x0C44, kEvery}, {0x0E53, kEvery}, {0x0C4B, kEvery}, {0x0248, kEvery},
    {0x0C4C, kEvery}, {0x0A49, kEvery},
};

TEST(HotKeyReach, FromTheFormsTerminalsSend) {
  for (const ReachCase& c : kReach) {
    ASSERT_FALSE(tl::FormatHotKey(c.hotKey).empty()) << std::hex << c.hotKey;
    EXPECT_EQ(tl::ReachOf(c.hotKey), c.reach) << tl::FormatHotKey(c.hotKey);
  }
}

// Every hot key said to reach the copy from every terminal is taken by the
// copy's matcher from its common form, once, with nothing passed on to
// the shell; the ones said to reach it from some terminals are taken from
// their reporting form and never from the common one.
TEST(HotKeyReach, AgreesWithTheMatcherForEveryHotKey) {
  int every = 0, some = 0, none = 0;
  for (int mask = 1; mask <= 15; ++mask) {
    for (int scan = 1; scan <= 83; ++scan) {
      const auto hotKey = static_cast<tl::HotKey>(mask << 8 | scan);
      if (tl::FormatHotKey(hotKey).empty()) continue;
      const uint8_t modifiers = tl::TerminalModifiers(hotKey);
      const auto taken = [&](const std::string& bytes) {
        tl::HotKeyMatcher matcher;
        matcher.SetHotKey(hotKey);
        tl::HotKeyMatcher::Result fed = matcher.Feed(bytes, 0);
        tl::HotKeyMatcher::Result ticked = matcher.Tick(10000);
        return fed.hotKeys + ticked.hotKeys == 1 && fed.passOn.empty() && ticked.passOn.empty();
      };
      const std::string common = tl::CommonKeyBytes(static_cast<uint8_t>(scan), modifiers);
      const std::string reporting = tl::ReportingKeyBytes(static_cast<uint8_t>(scan), modifiers);
      switch (tl::ReachOf(hotKey)) {
        case HotKeyReach::kEveryTerminal:
          ++every;
          EXPECT_TRUE(taken(common)) << tl::FormatHotKey(hotKey);
          break;
        case HotKeyReach::kSomeTerminals:
          ++some;
          EXPECT_FALSE(taken(common)) << tl::FormatHotKey(hotKey);
          EXPECT_TRUE(taken(reporting)) << tl::FormatHotKey(hotKey);
          break;
        case HotKeyReach::kNoTerminal:
          ++none;
          EXPECT_TRUE(common.empty() && reporting.empty()) << tl::FormatHotKey(hotKey);
          break;
      }
    }
  }
  // PrtSc, NumLock and ScrollLock with each of the 15 masks.
  EXPECT_EQ(none, 45);
  EXPECT_GT(every, 0);
  EXPECT_GT(some, 0);
}

TEST(HotKeyReach, TheMultiplexerAroundTheProgram) {
  struct Case {
    const char* tmux;
    const char* term;
    const char* multiplexer;
  };
  const Case cases[] = {
      {"/tmp/tmux-0/default,123,0", "screen-256color", "tmux"}, {nullptr, "tmux-256color", "tmux"},
      {nullptr, "screen", "screen"}, {nullptr, "screen.xterm-256color", "screen"}, {"", "xterm-256color", ""},
      {nullptr, nullptr, ""}, {nullptr, "linux", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tl::MultiplexerOf(c.tmux, c.term), c.multiplexer) << c.term;
}

}  // namespace
