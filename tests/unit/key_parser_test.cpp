// The key parser: the bytes that xterm, rxvt, the Linux console, screen
// and tmux send, the key codes they give, and the tokens that carry them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/terminal/key_parser.h"
#include "platform/posix/terminal/terminfo_query.h"

namespace tl {
namespace {

KeyParserSettings SettingsFor(const char* term) {
  KeyParserSettings settings;
  TerminfoFacts facts;
  if (*term != '\0' && QueryTerminfo(term, facts)) settings.terminfoKeys = facts.keys;
  return settings;
}

// Tokens of `bytes` fed at once and the wait for a lone Esc then run out.
std::vector<KeyToken> Tokens(const KeyParserSettings& settings, const std::string& bytes) {
  KeyParser parser(settings);
  std::vector<KeyToken> tokens = parser.Feed(bytes, 0);
  for (KeyToken& t : parser.Tick(1000)) tokens.push_back(std::move(t));
  return tokens;
}

std::vector<KeyCode> Keys(const std::vector<KeyToken>& tokens) {
  std::vector<KeyCode> keys;
  for (const KeyToken& t : tokens) {
    if (t.key != 0) keys.push_back(t.key);
  }
  return keys;
}

std::string Joined(const std::vector<KeyToken>& tokens) {
  std::string bytes;
  for (const KeyToken& t : tokens) bytes += t.bytes;
  return bytes;
}

struct Case {
  const char* bytes;
  std::vector<KeyCode> keys;
};

// Sequences every terminal type must read alike.
const Case kCommonCases[] = {
    {"\x7f", {8}},
    {"\x08", {8}},
    {"\t", {9}},
    {"\r", {13}},
    {"\n", {10}},
    {"\x1b", {27}},
    {" ", {32}},
    {"aZ1~", {97, 90, 49, 126}},
    {"\x1b[Z", {-15}},
    // F1..F12, in the xterm and the VT220 forms.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {-59, -60, -61, -62}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {-59, -60, -61, -62}},
    {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-63, -64, -65, -66, -67, -68}},
    {"\x1b[23~\x1b[24~", {-133, -134}},
    // The Linux console's F1..F5.
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {-59, -60, -61, -62, -63}},
    // Home and End in all their forms: CSI, SS3 (keypad), <Find>/<Select>,
    // and the rxvt forms.
    {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {-71, -71, -71, -71}},
    {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {-79, -79, -79, -79}},
    {"\x1b[A\x1b[B\x1b[C\x1b[D", {-72, -80, -77, -75}},
    {"\x1bOA\x1bOB\x1bOC\x1bOD", {-72, -80, -77, -75}},
    {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {-73, -81, -82, -83}},
    {"\x1b[G\x1b[E\x1bOE", {-76, -76, -76}},
    // xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl, 7 Ctrl+Alt (Alt
    // counts before Ctrl), 8 Ctrl+Alt+Shift.
    {"\x1b[1;5D\x1b[1;5C", {-115, -116}},
    {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {-119, -117, -132, -118}},
    {"\x1b[1;2A\x1b[1;3A\x1b[1;5A\x1b[1;7A\x1b[1;8A", {-72, -152, -141, -152, -152}},
    {"\x1b[1;6B\x1b[1;4C\x1b[3;3~\x1b[2;5~", {-145, -157, -163, -146}},
    // Ctrl+letters; Ctrl+H is Backspace and Ctrl+I Tab, as on the PC.
    {"\x01\x03\x11\x13\x1a", {1, 3, 17, 19, 26}},
    {"\x1c\x1d\x1f", {28, 29, 31}},
    // Ctrl+letters in the CSI u and modifyOtherKeys forms.
    {"\x1b[97;5u\x1b[27;5;122~", {1, 26}},
    {"\x1b[97:65;2u\x1b[99:67:99;1u", {65, 99}},
    {"\x1b[13;3u\x1b[9;2u\x1b[27u\x1b[127;3u\x1b[97;2u", {-28, -15, 27, -14, 65}},
    // Esc as an Alt prefix.
    {"\x1b" "a" "\x1b" "A" "\x1b" "x" "\x1b" "q" "\x1b" "m" "\x1b[120;3u", {-30, -30, -45, -16, -50, -45}},
    {"\x1b" "1" "\x1b" "0" "\x1b" "-" "\x1b" "=" "\x1b\x7f" "\x1b\r", {-120, -129, -130, -131, -14, -28}},
    {"\x1b\x1b[A\x1b\x1bOP", {-152, -104}},
    {"\x1b\x1b", {27, 27}},
    {"\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[21;2~", {-84, -87, -88, -93}},
    {"\x1b[1;5P\x1b[15;5~\x1b[21;5~", {-94, -98, -103}},
    {"\x1b[1;3P\x1b[15;3~\x1b[21;3~", {-104, -108, -113}},
    // Shift+F3..F10 of the Linux console and rxvt.
    {"\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~", {-86, -87, -88, -89, -90, -93}},
    // rxvt: Shift and Ctrl arrows, and its $ (Shift) and ^ (Ctrl) forms.
    {"\x1b[a\x1b[d\x1bOc\x1bOd\x1bOa", {-72, -75, -116, -115, -141}},
    {"\x1b[5^\x1b[6^\x1b[7^\x1b[8^\x1b[2$\x1b[11^", {-132, -118, -119, -117, -82, -94}},
    // The keypad in application mode.
    {"\x1bOM\x1bOp\x1bOy\x1bOk\x1bOm", {13, '0', '9', '+', '-'}},
    // UTF-8 input becomes code page 437; a character without a code page
    // 437 form (the euro sign) is dropped.
    {"\xc3\xa9\xc3\x87\xc2\xa3\xe2\x96\x91", {0x82, 0x80, 0x9C, 0xB0}},
    {"\xe2\x82\xac" "b", {98}},
    // Malformed UTF-8 gives no key and does not swallow what follows.
    {"\xc3" "a" "\xff" "b" "\xe0\x80\x80" "c" "\xed\xa0\x80" "d", {'a', 'b', 'c', 'd'}},
    // Pasted text markers, mouse reports, focus reports, private and
    // unknown sequences vanish whole.
    {"\x1b[200~x\x1b[201~", {120}},
    {"\x1b[<0;12;5M" "a" "\x1b[M !!" "b" "\x1b[I\x1b[O" "c", {'a', 'b', 'c'}},
    {"\x1b[?1;2c" "d" "\x1b[99~" "e" "\x1b[1;2y" "f", {'d', 'e', 'f'}},
};

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, ReadAlike) {
  const KeyParserSettings settings = SettingsFor(GetParam());
  for (const Case& c : kCommonCases) {
    const std::vector<KeyToken> tokens = Tokens(settings, c.bytes);
    EXPECT_EQ(Keys(tokens), c.keys) << "bytes " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(Joined(tokens), c.bytes);
  }
}

// Split at every byte into two reads, a sequence gives the same tokens as
// when it comes in one read.
TEST_P(TerminalKeys, SplitAtEveryByteGiveTheSameTokens) {
  const KeyParserSettings settings = SettingsFor(GetParam());
  for (const Case& c : kCommonCases) {
    const std::string bytes = c.bytes;
    const std::vector<KeyToken> whole = Tokens(settings, bytes);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyParser parser(settings);
      std::vector<KeyToken> tokens = parser.Feed(bytes.substr(0, cut), 0);
      for (KeyToken& t : parser.Feed(bytes.substr(cut), 10)) tokens.push_back(std::move(t));
      for (KeyToken& t : parser.Tick(1000)) tokens.push_back(std::move(t));
      EXPECT_EQ(tokens, whole) << ::testing::PrintToString(bytes) << " cut at " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeys,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color",
                                           "linux", "rxvt-unicode", "unknown-terminal", ""));

// Keys that only one terminal's terminfo entry describes.
TEST(KeyParser, TerminfoKeysComeFirst) {
  KeyParserSettings settings;
  settings.terminfoKeys = {{"\x1b[[Z", KeyName::kF9, 0}, {"\x1bXY", KeyName::kHome, kModShift}};
  EXPECT_EQ(Keys(Tokens(settings, "\x1b[[Z\x1bXY\x1bX")), (std::vector<KeyCode>{-67, -71, -45}));
  // A start of a terminfo key waits for the rest.
  KeyParser parser(settings);
  EXPECT_TRUE(parser.Feed("\x1bX", 0).empty());
  EXPECT_EQ(Keys(parser.Feed("Y", 10)), std::vector<KeyCode>{-71});
}

TEST(KeyParser, LinuxTerminfoGivesItsFunctionKeys) {
  const KeyParserSettings settings = SettingsFor("linux");
  bool found = false;
  for (const TerminfoKey& key : settings.terminfoKeys) {
    found |= key.bytes == "\x1b[[A" && key.name == KeyName::kF1;
  }
  EXPECT_TRUE(found);
}

// Inputs that crashed or gave different keys from run to run before: each
// is one token without a key, and the key after it still comes through.
TEST(KeyParser, MalformedSequencesAreOneTokenWithoutAKey) {
  const std::string cases[] = {
      std::string("\x1b[") + std::string(16, ';') + "1x",
      "\x1b[-A", "\x1b[?A", "\x1b[~", "\x1b[u", "\x1b[27;5~", "\x1b[;5u",
      std::string("\x1b[") + std::string(40, ';') + "u",
      "\x1b[99999999999999999999;99999999999999999999~",
      "\x1b[1;99999999999999999A",
      "\x1b[27;5;99999999999~",
      "\x1b[1;2;3;4;5;6;7;8;9A",
  };
  for (const std::string& bytes : cases) {
    const std::vector<KeyToken> tokens = Tokens({}, bytes + "q");
    ASSERT_FALSE(tokens.empty());
    // The big parameters are capped: they are no keys, except that an
    // overflowing modifier is still a modifier.
    if (bytes != "\x1b[1;99999999999999999A") {
      ASSERT_EQ(tokens.size(), 2u) << ::testing::PrintToString(bytes);
      EXPECT_EQ(tokens[0].bytes, bytes);
      EXPECT_EQ(tokens[0].key, 0) << ::testing::PrintToString(bytes);
    }
    EXPECT_EQ(tokens.back().key, 'q') << ::testing::PrintToString(bytes);
    EXPECT_EQ(Joined(tokens), bytes + "q");
  }
}

TEST(KeyParser, OverlongSequenceIsPassedOverUpToItsEnd) {
  const std::string bytes = "\x1b[" + std::string(100000, '1') + "~x";
  KeyParser parser;
  std::vector<KeyToken> tokens;
  // Fed in reads of 4096 bytes, as the platform reads them.
  for (size_t i = 0; i < bytes.size(); i += 4096) {
    for (KeyToken& t : parser.Feed(bytes.substr(i, 4096), 0)) tokens.push_back(std::move(t));
  }
  EXPECT_EQ(Keys(tokens), std::vector<KeyCode>{'x'});
  EXPECT_EQ(Joined(tokens), bytes);
}

TEST(KeyParser, LoneEscIsDecidedAfterFiftyMilliseconds) {
  KeyParser parser;
  EXPECT_FALSE(parser.Deadline().has_value());
  EXPECT_TRUE(parser.Feed("\x1b", 1000).empty());
  EXPECT_EQ(parser.Deadline(), 1050);
  EXPECT_TRUE(parser.Tick(1049).empty());
  const std::vector<KeyToken> tokens = parser.Tick(1050);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].key, 27);
  EXPECT_EQ(tokens[0].bytes, "\x1b");
  EXPECT_FALSE(parser.Deadline().has_value());
}

TEST(KeyParser, RestOfASequenceWithinTheTimeCompletesIt) {
  struct Timing {
    int64_t delay;
    int64_t gap;
    std::vector<KeyCode> keys;
  };
  const Timing timings[] = {
      {50, 49, {-81}}, {50, 50, {27, '[', '6', '~'}}, {10, 9, {-81}}, {10, 30, {27, '[', '6', '~'}},
      {2500, 600, {-81}},
  };
  for (const Timing& t : timings) {
    KeyParserSettings settings;
    settings.escapeDelay = t.delay;
    settings.loneEscDelay = t.delay;
    KeyParser parser(settings);
    std::vector<KeyToken> tokens = parser.Feed("\x1b", 0);
    for (KeyToken& k : parser.Feed("[6~", t.gap)) tokens.push_back(std::move(k));
    EXPECT_EQ(Keys(tokens), t.keys) << t.delay << " " << t.gap;
  }
  // An Esc that ends a read waits its own, shorter time; a sequence cut
  // after its first bytes the whole time.
  {
    KeyParserSettings settings;
    settings.loneEscDelay = 8;
    KeyParser split(settings);
    EXPECT_TRUE(split.Feed("\x1b", 0).empty());
    EXPECT_EQ(split.Deadline(), 8);
    EXPECT_EQ(Keys(split.Feed("[6~", 7)), std::vector<KeyCode>{-81});
    EXPECT_TRUE(split.Feed("\x1b[", 100).empty());
    EXPECT_EQ(split.Deadline(), 150);
    EXPECT_EQ(Keys(split.Feed("6~", 149)), std::vector<KeyCode>{-81});
    EXPECT_TRUE(split.Feed("\x1b", 200).empty());
    EXPECT_EQ(Keys(split.Tick(208)), std::vector<KeyCode>{27});
  }
  // Each byte restarts the wait.
  KeyParser parser;
  EXPECT_TRUE(parser.Feed("\x1b", 0).empty());
  EXPECT_TRUE(parser.Feed("[", 40).empty());
  EXPECT_TRUE(parser.Feed("6", 80).empty());
  EXPECT_EQ(Keys(parser.Feed("~", 120)), std::vector<KeyCode>{-81});
}

TEST(KeyParser, IncompleteSequencesAtTheirTime) {
  const Case cases[] = {
      {"\x1b[", {}},            // Alt+[ has no PC code
      {"\x1bO", {-24}},         // Alt+O
      {"\x1b[1;5", {}},
      {"\xc3", {}},
      {"\x1b\xc3", {}},
      {"\x1b\x1b", {27, 27}},
  };
  for (const Case& c : cases) {
    KeyParser parser;
    EXPECT_TRUE(parser.Feed(c.bytes, 0).empty()) << ::testing::PrintToString(c.bytes);
    const std::vector<KeyToken> tokens = parser.Tick(50);
    EXPECT_EQ(Keys(tokens), c.keys) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(Joined(tokens), c.bytes);
    EXPECT_FALSE(parser.Deadline().has_value());
  }
}

TEST(KeyParser, TokensTellModifiersAndScanCodes) {
  struct Expect {
    const char* bytes;
    uint8_t modifiers;
    uint8_t scanCode;
  };
  const Expect cases[] = {
      {"\x1b\x04", kModAlt | kModCtrl, 32},   {"\x1b[100;7u", kModAlt | kModCtrl, 32},
      {"\x1b[27;7;100~", kModAlt | kModCtrl, 32}, {"\x04", kModCtrl, 32},
      {"\x1b[1;2P", kModShift, 59},            {"x", 0, 45},
      {"\x1b[24;5~", kModCtrl, 88},           {" ", 0, 57},
      {"\x1b;", kModAlt, 39},                 {"\x1b[91;3u", kModAlt, 26},
  };
  for (const Expect& e : cases) {
    const std::vector<KeyToken> tokens = Tokens({}, e.bytes);
    ASSERT_EQ(tokens.size(), 1u) << e.bytes;
    EXPECT_EQ(tokens[0].modifiers, e.modifiers) << ::testing::PrintToString(e.bytes);
    EXPECT_EQ(tokens[0].scanCode, e.scanCode) << ::testing::PrintToString(e.bytes);
  }
}

TEST(KeyParser, SingleByteCharsetGoesThroughItsTable) {
  KeyParserSettings settings;
  std::array<char32_t, 128> latin1{};
  for (size_t i = 0; i < 128; ++i) latin1[i] = static_cast<char32_t>(0x80 + i);
  latin1[0x7F] = 0;  // a byte the charset lacks
  settings.upperHalf = latin1;
  EXPECT_EQ(Keys(Tokens(settings, "\xe9\xc7\xa3\x85\xff" "a\x1b\xe9")),
            (std::vector<KeyCode>{0x82, 0x80, 0x9C, 'a'}));
}

TEST(KeyParser, KeysComeOutInOrder) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "\x1b[6~q";
  const std::vector<KeyToken> tokens = Tokens({}, bytes);
  ASSERT_EQ(tokens.size(), 6000u);
  for (size_t i = 0; i < tokens.size(); ++i) ASSERT_EQ(tokens[i].key, i % 2 ? 'q' : -81);
}

}  // namespace
}  // namespace tl
