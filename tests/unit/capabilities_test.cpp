// What the terminal can do, from TERM, COLORTERM, ESCDELAY, the locale
// and the terminfo facts: a table of environments and their results.
#include <gtest/gtest.h>

#include "platform/posix/terminal/capabilities.h"
#include "platform/posix/terminal/terminfo_query.h"
#include "platform/posix/terminal/charset.h"

namespace tl {
namespace {

// Checks how terminal settings turn into capabilities and character sets. Most tests build the
// environment and TerminfoFacts by hand and pass them to ProbeCapabilities, so their results do
// not depend on the machine's terminfo database. The two Terminfo tests do query that database,
// and skip when an entry is missing. The locale and charset tests compare names and glyph tables
// with fixed expectations. Facts fills in only colours, alternate screen and cursor addressing;
// scrolling and erasing keep their defaults and have tests of their own.
TerminfoFacts Facts(int colours, bool alternate, bool cursor = true) {
  TerminfoFacts f;
  f.colours = colours;
  f.alternateScreen = alternate;
  f.cursorAddress = cursor;
  return f;
}

// One row of kCases, filled by position, so a member moved here must move in every row. The
// environment holds TERM, COLORTERM, ESCDELAY and the charset name, in that order.
struct ProbeCase {
  const char* name;
  TerminalEnvironment environment;
  // Holds nullopt where terminfo has no entry for the type, which differs from an entry that
  // reports no colours: the former expects display type 7, the latter 1 unless COLORTERM is set.
  std::optional<TerminfoFacts> facts;
  bool fullScreen;
  int16_t displayType;
  bool alternateScreen;
  bool trueColour;
  bool linuxCursor;
  // The default of 50 stands unless ESCDELAY is wholly a non-negative number in range: "10" gives
  // 10 and "0" gives 0, while "10ms", "-5" and a number of twenty digits all leave 50.
  int64_t escapeDelay;
  bool utf8;
};

// Must stay above kCases: objects in one source file are initialised in order of definition, and
// the rows read this string while they are being built.
const std::string kUtf8 = "UTF-8";

// The "unset" and "unknown" rows both have no facts and differ only in TERM and in fullScreen, so
// a missing TERM is what refuses the screen there, not the missing facts.
const ProbeCase kCases[] = {
    {"xterm", {"xterm-256color", {}, {}, kUtf8}, Facts(256, true), true, 7, true, false, false, 50, true},
    {"truecolour", {"xterm-256color", "truecolor", {}, kUtf8}, Facts(256, true), true, 7, true, true, false, 50, true},
    {"24bit", {"tmux-256color", "24bit", {}, kUtf8}, Facts(256, true), true, 7, true, true, false, 50, true},
    // A terminal without colours is a monochrome screen.
    {"vt100", {"vt100", {}, {}, kUtf8}, Facts(-1, false), true, 1, false, false, false, 50, true},
    {"two colours", {"vt220", {}, {}, kUtf8}, Facts(2, false), true, 1, false, false, false, 50, true},
    // ... unless COLORTERM says otherwise; true colour never goes to one.
    {"vt100 COLORTERM", {"vt100", "yes", {}, kUtf8}, Facts(-1, false), true, 7, false, false, false, 50, true},
    {"linux", {"linux", {}, {}, kUtf8}, Facts(8, false), true, 7, false, false, true, 50, true},
    // A type terminfo does not know is a modern colour terminal.
    {"unknown", {"brand-new-term", {}, {}, kUtf8}, std::nullopt, true, 7, true, false, false, 50, true},
    {"ESCDELAY", {"xterm", {}, "10", kUtf8}, Facts(8, true), true, 7, true, false, false, 10, true},
    {"ESCDELAY 0", {"xterm", {}, "0", kUtf8}, Facts(8, true), true, 7, true, false, false, 0, true},
    {"ESCDELAY bad", {"xterm", {}, "10ms", kUtf8}, Facts(8, true), true, 7, true, false, false, 50, true},
    {"ESCDELAY negative", {"xterm", {}, "-5", kUtf8}, Facts(8, true), true, 7, true, false, false, 50, true},
    {"ESCDELAY huge", {"xterm", {}, "99999999999999999999", kUtf8}, Facts(8, true), true, 7, true, false, false, 50, true},
    {"latin1", {"xterm", {}, {}, "ISO-8859-1"}, Facts(8, true), true, 7, true, false, false, 50, false},
    {"C locale", {"xterm", {}, {}, "ANSI_X3.4-1968"}, Facts(8, true), true, 7, true, false, false, 50, false},
    {"utf8 spelt", {"xterm", {}, {}, "utf8"}, Facts(8, true), true, 7, true, false, false, 50, true},
    // Terminals that cannot show a full screen.
    {"unset", {std::nullopt, {}, {}, kUtf8}, std::nullopt, false, 7, true, false, false, 50, true},
    {"empty", {"", {}, {}, kUtf8}, std::nullopt, false, 7, true, false, false, 50, true},
    {"dumb", {"dumb", {}, {}, kUtf8}, Facts(-1, false, false), false, 1, false, false, false, 50, true},
    {"no cup", {"glass", {}, {}, kUtf8}, Facts(-1, false, false), false, 1, false, false, false, 50, true},
};

TEST(Capabilities, ProbeTable) {
  for (const ProbeCase& c : kCases) {
    const Capabilities got = ProbeCapabilities(c.environment, c.facts);
    EXPECT_EQ(got.fullScreen, c.fullScreen) << c.name;
    // A refusal text is present exactly when the full screen is denied.
    EXPECT_EQ(got.refusal.empty(), c.fullScreen) << c.name;
    EXPECT_EQ(got.displayType, c.displayType) << c.name;
    // Display type 1 and the monochrome style state the same thing twice, so they have to agree in
    // every row.
    EXPECT_EQ(got.style.monochrome, c.displayType == 1) << c.name;
    EXPECT_EQ(got.alternateScreen, c.alternateScreen) << c.name;
    EXPECT_EQ(got.style.trueColour, c.trueColour) << c.name;
    EXPECT_EQ(got.style.linuxCursor, c.linuxCursor) << c.name;
    EXPECT_EQ(got.escapeDelay, c.escapeDelay) << c.name;
    EXPECT_EQ(got.utf8, c.utf8) << c.name;
  }
}

TEST(Capabilities, RefusalIsOneLineNamingTheReason) {
  // No facts are given, so the name "dumb" alone has to bring the refusal; another type without
  // facts, such as "brand-new-term", gets the full screen.
  const Capabilities dumb = ProbeCapabilities({"dumb", {}, {}, kUtf8}, std::nullopt);
  EXPECT_NE(dumb.refusal.find("TERM=dumb"), std::string::npos);
  const Capabilities unset = ProbeCapabilities({std::nullopt, {}, {}, kUtf8}, std::nullopt);
  EXPECT_NE(unset.refusal.find("TERM is not set"), std::string::npos);
  EXPECT_EQ(unset.refusal.find('\n'), std::string::npos);
}

TEST(Capabilities, ScrollingOnlyWhereTerminfoHasAllOfIt) {
  TerminfoFacts facts;
  facts.colours = 8;
  facts.cursorAddress = true;
  facts.scrollRegion = true;
  facts.scrollUp = "\n";
  facts.scrollDown = "\x1bM";
  const Capabilities all = ProbeCapabilities({"xterm", {}, {}, kUtf8}, facts);
  EXPECT_TRUE(all.style.scrollRegion);
  EXPECT_EQ(all.style.scrollUp, "\n");
  EXPECT_EQ(all.style.scrollDown, "\x1bM");
  // Each round starts from a fresh copy of the complete facts and takes away one: the region flag,
  // then the text for scrolling up, then the one for scrolling down. Any single gap must turn
  // scrolling off.
  for (int missing = 0; missing < 3; ++missing) {
    TerminfoFacts partial = facts;
    if (missing == 0) partial.scrollRegion = false;
    if (missing == 1) partial.scrollUp.clear();
    if (missing == 2) partial.scrollDown.clear();
    EXPECT_FALSE(ProbeCapabilities({"xterm", {}, {}, kUtf8}, partial).style.scrollRegion) << missing;
  }
  // A terminal type the database does not know gets no scrolling.
  EXPECT_FALSE(ProbeCapabilities({"strange", {}, {}, kUtf8}, std::nullopt).style.scrollRegion);
}

TEST(Terminfo, XtermScrollsWithARegion) {
  TerminfoFacts facts;
  if (!QueryTerminfo("xterm", facts)) GTEST_SKIP() << "no terminfo entry for xterm";
  EXPECT_TRUE(facts.scrollRegion);
  // A newline on the region's bottom line scrolls it up, and ESC M on its top line scrolls it
  // down.
  EXPECT_EQ(facts.scrollUp, "\n");
  EXPECT_EQ(facts.scrollDown, "\x1bM");
}

// With bce, erased cells take the current background colour. Without it, erasing to the end of a
// coloured line would leave the wrong background, so eraseToEnd must stay empty even though the
// terminal can erase.
TEST(Terminfo, ErasesToTheEndOnlyWithBce) {
  TerminfoFacts xterm, vt100;
  if (!QueryTerminfo("xterm-256color", xterm) || !QueryTerminfo("vt100", vt100)) {
    GTEST_SKIP() << "no terminfo entries for xterm-256color and vt100";
  }
  EXPECT_EQ(xterm.eraseToEnd, "\x1b[K");
  EXPECT_EQ(vt100.eraseToEnd, "");  // it has el, but erases without colour
  // Set by hand so that the last check turns on eraseToEnd alone, whatever the query reported for
  // cursor addressing.
  xterm.cursorAddress = true;
  EXPECT_EQ(ProbeCapabilities({"xterm-256color", {}, {}, kUtf8}, xterm).style.eraseToEnd, "\x1b[K");
}

// A nullptr stands for a variable that is not set. An expected false means only that the name does
// not say UTF-8, not that the charset is something else.
struct LocaleNameCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  bool utf8;
};

// The charset is known from the name only where the name says UTF-8; any
// other name is left to the C library.
const LocaleNameCase kLocaleNames[] = {
    {nullptr, nullptr, "C.UTF-8", true},
    {nullptr, nullptr, "en_GB.utf8", true},
    {nullptr, nullptr, "de_DE.UTF8@euro", true},
    {nullptr, nullptr, "sr_RS.utf-8@latin", true},
    // LC_ALL before LC_CTYPE before LANG; an empty one is unset.
    {"C", nullptr, "C.UTF-8", false},
    {"", nullptr, "C.UTF-8", true},
    {nullptr, "fr_FR.ISO-8859-1", "C.UTF-8", false},
    {nullptr, "", "C.UTF-8", true},
    {"en_US.UTF-8", "fr_FR.ISO-8859-1", "C", true},
    // Not named, or not UTF-8.
    {nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, "", false},
    {nullptr, nullptr, "C", false},
    {nullptr, nullptr, "POSIX", false},
    {nullptr, nullptr, "en_US", false},
    {nullptr, nullptr, "en_US.ISO-8859-15", false},
    {nullptr, nullptr, "en_US.utf16", false},
    {nullptr, nullptr, "en_US.utf8x", false},
    {nullptr, nullptr, "en_US@utf8", false},
    {nullptr, nullptr, ".UTF-8", false},
    {nullptr, nullptr, "/tmp/locales/xx.UTF-8", false},
};

// The first non-empty variable decides alone: LC_ALL "C" gives false although LANG says UTF-8. In
// "sr_RS.utf-8@latin" the part between the dot and the @ counts, whatever its case or hyphen;
// "en_US@utf8" has no such part.
TEST(Capabilities, LocaleNameSaysUtf8) {
  for (const LocaleNameCase& c : kLocaleNames) {
    // The message prints "-" for a null pointer, which must not be streamed as a string.
    EXPECT_EQ(LocaleNameSaysUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// The code is an index into a charset's glyphs, and the three strings are the exact bytes expected
// there for each charset.
struct GlyphCase {
  uint8_t code;
  const char* utf8;
  const char* latin1;
  const char* ascii;
};

// Text characters Latin-1 has keep their form; frames, shades and the
// graphic forms of control codes take ASCII forms.
const GlyphCase kGlyphs[] = {
    {'A', "A", "A", "A"},
    {0x82, "\xc3\xa9", "\xe9", "+"},          // é
    {0x9C, "\xc2\xa3", "\xa3", "+"},          // £
    {0xE1, "\xc3\x9f", "\xdf", "+"},          // ß
    {0xFF, "\xc2\xa0", "\xa0", "+"},          // no-break space
    {0xC4, "\xe2\x94\x80", "-", "-"},         // ─
    {0xCD, "\xe2\x95\x90", "=", "="},         // ═
    {0xB3, "\xe2\x94\x82", "|", "|"},         // │
    {0xDA, "\xe2\x94\x8c", "+", "+"},         // ┌
    {0xB0, "\xe2\x96\x91", "|", "|"},         // ░
    {0x04, "\xe2\x99\xa6", "*", "*"},         // ♦
    {0x1A, "\xe2\x86\x92", ">", ">"},         // →
    {0x00, " ", " ", " "},
};

TEST(Charset, GlyphsInUtf8Latin1AndAscii) {
  const TerminalCharset utf8 = Utf8Charset();
  const TerminalCharset latin1 = LocaleCharset("ISO-8859-1");
  const TerminalCharset ascii = LocaleCharset("ANSI_X3.4-1968");
  for (const GlyphCase& g : kGlyphs) {
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a raw
    // character, unreadable for codes such as 0x04.
    EXPECT_EQ(utf8.glyphs[g.code], g.utf8) << int(g.code);
    EXPECT_EQ(latin1.glyphs[g.code], g.latin1) << int(g.code);
    EXPECT_EQ(ascii.glyphs[g.code], g.ascii) << int(g.code);
  }
  // Every glyph outside UTF-8 is one byte: one column, frames stay put.
  for (const std::string& glyph : latin1.glyphs) EXPECT_EQ(glyph.size(), 1u);
  for (const std::string& glyph : ascii.glyphs) EXPECT_EQ(glyph.size(), 1u);
}

// The upperHalf table turns a typed byte from 0x80 up into a Unicode character, indexed by the
// byte less 0x80: 0xE9 is entry 0x69.
TEST(Charset, TypedBytesOfTheLocale) {
  const TerminalCharset latin1 = LocaleCharset("ISO-8859-1");
  ASSERT_TRUE(latin1.upperHalf.has_value());
  EXPECT_EQ((*latin1.upperHalf)[0xE9 - 0x80], U'\u00e9');
  EXPECT_EQ((*latin1.upperHalf)[0xA3 - 0x80], U'\u00a3');
  const TerminalCharset latin9 = LocaleCharset("ISO-8859-15");
  // Byte 0xA4 tells the two charsets apart: it is the euro sign in ISO-8859-15 but the general
  // currency sign in ISO-8859-1.
  EXPECT_EQ((*latin9.upperHalf)[0xA4 - 0x80], U'\u20ac');
  const TerminalCharset ascii = LocaleCharset("ANSI_X3.4-1968");
  // An entry of 0 marks a byte that stands for no character in the charset.
  EXPECT_EQ((*ascii.upperHalf)[0xE9 - 0x80], 0u);
  // In UTF-8 a byte from 0x80 up is only part of a longer sequence, so no table of single bytes
  // could give its character.
  EXPECT_FALSE(Utf8Charset().upperHalf.has_value());
}

}  // namespace
}  // namespace tl
