/*
 * Feeds a hot key matcher the bytes terminals send and checks what it counts as the hot key and
 * what it gives back in passOn. SetHotKey arms it, Feed hands it bytes with the current time, and
 * Tick moves the time on without input. Both return a Result, because bytes held as the possible
 * start of a key may be settled by either. The table tries key forms in one read; the tests after
 * it cover state kept between reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/resident/hotkey_matcher.h"

namespace {

// The mask 0x0C, Alt 8 plus Ctrl 4, stands above scan code 0x20, the D key.
constexpr tl::HotKey kCtrlAltD = 0x0C20;
constexpr tl::HotKey kCtrlAltV = 0x0C2F;
constexpr tl::HotKey kCtrlAltLeftShiftF1 = 0x0E3B;
constexpr tl::HotKey kCtrlAltBackspace = 0x0C0E;

struct MatchCase {
  // Becomes part of the gtest name, so it must be unique and hold no spaces or punctuation.
  const char* name;
  tl::HotKey hotKey;
  const char* bytes;
  int hotKeys;
  const char* passOn;
};

class Matcher : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matcher, TakesTheHotKeyAndPassesTheRest) {
  const MatchCase& c = GetParam();
  tl::HotKeyMatcher matcher;
  matcher.SetHotKey(c.hotKey);
  tl::HotKeyMatcher::Result r = matcher.Feed(c.bytes, 0);
  // Settles bytes still held after the read, such as an unfinished sequence; without it they would
  // be absent from passOn.
  tl::HotKeyMatcher::Result later = matcher.Tick(1000);
  EXPECT_EQ(r.hotKeys + later.hotKeys, c.hotKeys) << c.name;
  EXPECT_EQ(r.passOn + later.passOn, c.passOn) << c.name;
}

// In the CSI forms the modifier number is 1 plus Shift 1, Alt 2 and Ctrl 4: "100;7" is 'd' with
// Ctrl+Alt, and 8 adds Shift. Literals are split, as in "\x1b" "d", because a hex escape would
// take the following d as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matcher,
    ::testing::Values(MatchCase{"EscCtrlD", kCtrlAltD, "\x1b\x04", 1, ""},
                      MatchCase{"EightBitUtf8", kCtrlAltD, "\xc2\x84", 1, ""},
                      MatchCase{"EightBitRaw", kCtrlAltD, "\x84", 1, ""},
                      MatchCase{"ModifyOtherKeys", kCtrlAltD, "\x1b[27;7;100~", 1, ""},
                      MatchCase{"CsiU", kCtrlAltD, "\x1b[100;7u", 1, ""},
                      MatchCase{"AmongText", kCtrlAltD, "ls\x1b\x04-l\r", 1, "ls-l\r"},
                      MatchCase{"CtrlAltV", kCtrlAltV, "\x1b\x16", 1, ""},
                      MatchCase{"CtrlAltVEightBit", kCtrlAltV, "\xc2\x96", 1, ""},
                      MatchCase{"CtrlAltVCsiU", kCtrlAltV, "\x1b[118;7u", 1, ""},
                      MatchCase{"CtrlAltVModifyOtherKeys", kCtrlAltV, "\x1b[27;7;118~", 1, ""},
                      MatchCase{"CtrlAltVNotD", kCtrlAltV, "\x1b\x04", 0, "\x1b\x04"},
                      MatchCase{"ExtraShiftIsAnotherKey", kCtrlAltD, "\x1b[100;8u", 0, "\x1b[100;8u"},
                      MatchCase{"ShiftCombination", kCtrlAltLeftShiftF1, "\x1b[1;8P", 1, ""},
                      MatchCase{"ShiftMissing", kCtrlAltLeftShiftF1, "\x1b[1;7P", 0, "\x1b[1;7P"},
                      MatchCase{"RightShiftToo", 0x0D3B, "\x1b[1;8P", 1, ""},
                      MatchCase{"CtrlAltBackspace", kCtrlAltBackspace, "\x1b\x08", 1, ""},
                      MatchCase{"AltBackspaceIsNot", kCtrlAltBackspace, "\x1b\x7f", 0, "\x1b\x7f"},
                      MatchCase{"CtrlDAlone", kCtrlAltD, "\x04", 0, "\x04"},
                      MatchCase{"AltDAlone", kCtrlAltD, "\x1b" "d", 0, "\x1b" "d"},
                      MatchCase{"ArrowsAndMouse", kCtrlAltD, "\x1b[A\x1bOB\x1b[<0;3;4M\x1b[200~x\x1b[201~", 0,
                                "\x1b[A\x1bOB\x1b[<0;3;4M\x1b[200~x\x1b[201~"},
                      MatchCase{"UnknownSequence", kCtrlAltD, "\x1b[99;99;99z\x1b]0;t\x07", 0,
                                "\x1b[99;99;99z\x1b]0;t\x07"},
                      MatchCase{"Utf8Text", kCtrlAltD, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac", 0,
                                "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
                      MatchCase{"Disarmed", 0, "\x1b\x04", 0, "\x1b\x04"},
                      // Pasted text is text, the hot key's bytes too; after
                      // the paste the hot key counts again.
                      MatchCase{"InsideAPaste", kCtrlAltD, "\x1b[200~a\x1b\x04\xc2\x84" "b\x1b[201~\x1b\x04", 1,
                                "\x1b[200~a\x1b\x04\xc2\x84" "b\x1b[201~"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Matcher, APasteWithoutItsEndEndsAfterAPause) {
  tl::HotKeyMatcher matcher;
  matcher.SetHotKey(kCtrlAltD);
  EXPECT_EQ(matcher.Feed("\x1b[200~text", 0).hotKeys, 0);
  EXPECT_EQ(matcher.Feed("\x1b\x04", 500).hotKeys, 0);
  // No Tick comes between, so Feed itself must notice the pause of 1100 since the last read; the
  // gap of 500 before was too short to end the paste.
  EXPECT_EQ(matcher.Feed("\x1b\x04", 1600).hotKeys, 1);
}

TEST(Matcher, SequenceSplitAcrossReads) {
  tl::HotKeyMatcher matcher;
  matcher.SetHotKey(kCtrlAltD);
  tl::HotKeyMatcher::Result first = matcher.Feed("a\x1b[100;", 0);
  EXPECT_EQ(first.passOn, "a");
  EXPECT_EQ(first.hotKeys, 0);
  tl::HotKeyMatcher::Result second = matcher.Feed("7u", 5);
  // The start held back from the first read belongs to the hot key and must not surface now.
  EXPECT_EQ(second.passOn, "");
  EXPECT_EQ(second.hotKeys, 1);
  // Esc then Ctrl+D in the next read.
  EXPECT_EQ(matcher.Feed("\x1b", 10).passOn, "");
  EXPECT_EQ(matcher.Feed("\x04", 20).hotKeys, 1);
}

TEST(Matcher, LoneEscHeldOnlyAsLongAsTheParserHoldsIt) {
  tl::HotKeyMatcher matcher;
  matcher.SetHotKey(kCtrlAltD);
  EXPECT_EQ(matcher.Feed("\x1b", 100).passOn, "");
  ASSERT_TRUE(matcher.Deadline().has_value());
  EXPECT_EQ(matcher.Tick(*matcher.Deadline() - 1).passOn, "");
  // The wait ends exactly at the deadline, not one unit later, and the Esc is passed on, not
  // dropped.
  EXPECT_EQ(matcher.Tick(*matcher.Deadline()).passOn, "\x1b");
  EXPECT_FALSE(matcher.Deadline().has_value());
}

}  // namespace
