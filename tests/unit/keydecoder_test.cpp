// The key decoder of the terminal backend: the bytes that xterm, tmux and
// the Linux console send, and the key codes they must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/key_decoder.h"

namespace tl {
namespace {

std::vector<KeyCode> Decode(const char* term, const std::string& bytes) {
  KeyDecoder decoder(term);
  decoder.Push(bytes);
  std::vector<KeyCode> keys;
  for (KeyCode key; (key = decoder.Next(true)) != 0;) keys.push_back(key);
  return keys;
}

struct Case {
  const char* bytes;
  std::vector<KeyCode> keys;
};

// Sequences every terminal type must decode alike.
const Case kCommonCases[] = {
    {"\x7f", {8}},
    {"\x08", {8}},
    {"\t", {9}},
    {"\r", {13}},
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
    {"\x1b[1;5D\x1b[1;5C", {-115, -116}},
    {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~", {-119, -117, -132, -118}},
    // Ctrl+letters; Ctrl+H is Backspace and Ctrl+I Tab, as on the PC.
    {"\x01\x03\x11\x13\x1a", {1, 3, 17, 19, 26}},
    // Ctrl+letters in the CSI u and modifyOtherKeys forms.
    {"\x1b[97;5u\x1b[27;5;122~", {1, 26}},
    {"\x1b" "a" "\x1b" "A" "\x1b" "x" "\x1b" "q" "\x1b" "m" "\x1b[120;3u", {-30, -30, -45, -16, -50, -45}},
    {"\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[21;2~", {-84, -87, -88, -93}},
    {"\x1b[1;5P\x1b[15;5~\x1b[21;5~", {-94, -98, -103}},
    {"\x1b[1;3P\x1b[15;3~\x1b[21;3~", {-104, -108, -113}},
    // Shift+F3..F10 of the Linux console and rxvt.
    {"\x1b[25~\x1b[34~", {-86, -93}},
    // UTF-8 input becomes code page 437; a character without a code page
    // 437 form (the euro sign) is dropped.
    {"\xc3\xa9\xc3\x87\xc2\xa3\xe2\x96\x91", {0x82, 0x80, 0x9C, 0xB0}},
    {"\xe2\x82\xac" "b", {98}},
    // Mouse reports and unknown sequences vanish.
    {"\x1b[200~x\x1b[201~", {120}},
};

class CommonKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(CommonKeys, DecodeAlike) {
  for (const Case& c : kCommonCases) {
    EXPECT_EQ(Decode(GetParam(), c.bytes), c.keys) << "bytes " << ::testing::PrintToString(c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CommonKeys,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color",
                                           "linux", "unknown-terminal", ""));

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  const std::vector<std::pair<std::string, std::string>> splits = {
      {"\x1b", "[A"}, {"\x1b[", "A"}, {"\x1b[1;5", "D"}, {"\xc3", "\xa9"}, {"\x1b[[", "B"}};
  const KeyCode expected[] = {-72, -72, -115, 0x82, -60};
  for (size_t i = 0; i < splits.size(); ++i) {
    KeyDecoder decoder("xterm");
    decoder.Push(splits[i].first);
    EXPECT_EQ(decoder.Next(false), 0) << i;
    decoder.Push(splits[i].second);
    EXPECT_EQ(decoder.Next(false), expected[i]) << i;
    EXPECT_EQ(decoder.Next(true), 0) << i;
    EXPECT_FALSE(decoder.HasInput()) << i;
  }
}

TEST(KeyDecoder, LoneEscapeIsEscOnlyWhenForced) {
  KeyDecoder decoder("screen");
  EXPECT_EQ(decoder.Next(false), 0);  // nothing there
  decoder.Push("\x1b");
  EXPECT_EQ(decoder.Next(false), 0);
  EXPECT_TRUE(decoder.Partial());
  EXPECT_EQ(decoder.Next(true), 27);
  EXPECT_FALSE(decoder.Partial());
  EXPECT_EQ(decoder.Next(true), 0);
}

TEST(KeyDecoder, KeysComeOutInOrderOneAtATime) {
  KeyDecoder decoder("tmux-256color");
  decoder.Push("q\x1b[B\r");
  EXPECT_EQ(decoder.Next(false), 'q');
  EXPECT_EQ(decoder.Next(false), -80);
  EXPECT_EQ(decoder.Next(false), 13);
  EXPECT_EQ(decoder.Next(false), 0);
  EXPECT_FALSE(decoder.HasInput());
}

TEST(KeyDecoder, MoreBytesThanOneBufferAreAllDecoded) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "\x1b[6~";
  KeyDecoder decoder("xterm");
  decoder.Push(bytes);
  int count = 0;
  for (KeyCode key; (key = decoder.Next(false)) != 0; ++count) ASSERT_EQ(key, -81);
  EXPECT_EQ(count, 3000);
}

}  // namespace
}  // namespace tl
