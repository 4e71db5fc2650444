// The document builder: code page table, line encoder, page splitter,
// attaching and reading back, and the command line.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

#include "builder.h"
#include "cli.h"
#include "document/codec.h"
#include "document/stored_page.h"
#include "document/trailer.h"

namespace {

using tlb::Page;

// Builds a string from byte values given as ints, narrowing them to char one at a time. A listed
// zero would be kept, which a plain literal passed to std::string would end at, and a byte
// followed by a hex digit can't run into it as it can in an escape such as \x7FE.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Used on both sides of comparisons and in failure messages, so that control and high bytes show
// up as readable pairs such as "FF 04 B4 ".
std::string Hex(std::string_view s) {
  std::string out;
  // Two hex digits, a blank and the terminating zero fill the four bytes exactly. A wider format
  // needs a larger buffer.
  char buffer[4];
  for (char c : s) {
    // The cast to uint8_t keeps a high byte from being sign-extended where char is signed; 0xB4
    // would otherwise print as FFFFFFB4 and be cut short by the buffer.
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<uint8_t>(c));
    out += buffer;
  }
  return out;
}

// ---- Code page 437 -------------------------------------------------------

TEST(BuilderCp437, MatchesIconvWherePrintableAndGraphicFormsElsewhere) {
  // The byte order is named so that iconv writes no byte order mark in front of the character. The
  // four bytes are then read as a char32_t, which makes the comparison hold on a little-endian
  // machine.
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // The counter is an int because a uint8_t would wrap at 0xFF and never reach 0x100. Bytes below
  // 0x20 and 0x7F are left out since iconv maps them to control characters, while the builder
  // gives their graphic forms; those are spot-checked after the loop.
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    char in = static_cast<char>(b);
    char32_t out = 0;
    // iconv advances both pointers and lowers both counts, so all four are set up afresh for each
    // byte.
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(&out);
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    EXPECT_EQ(tlb::Cp437ToUnicode(static_cast<uint8_t>(b)), out) << "byte " << b;
  }
  iconv_close(cd);
  EXPECT_EQ(tlb::Cp437ToUnicode(0x00), U'\0');
  EXPECT_EQ(tlb::Cp437ToUnicode(0x01), U'☺');
  EXPECT_EQ(tlb::Cp437ToUnicode(0x0C), U'♀');
  EXPECT_EQ(tlb::Cp437ToUnicode(0x1F), U'▼');
  EXPECT_EQ(tlb::Cp437ToUnicode(0x7F), U'⌂');
  EXPECT_EQ(tlb::Cp437ToUnicode(0xFF), U'\u00A0');
}

// The round trip over all 256 bytes also proves that no two bytes share a character. The result
// has to be wider than a byte, as -1 stands for "no such character" and must differ from 0xFF.
TEST(BuilderCp437, ReverseMapIsTheInverseAndKnowsNothingElse) {
  for (int b = 0; b < 0x100; ++b) EXPECT_EQ(tlb::UnicodeToCp437(tlb::Cp437ToUnicode(static_cast<uint8_t>(b))), b) << "byte " << b;
  EXPECT_EQ(tlb::UnicodeToCp437(U'═'), 0xCD);
  EXPECT_EQ(tlb::UnicodeToCp437(U'β'), 0xE1);  // drawn as ß
  // Byte 0x01 means ☺, so the control character U+0001 has no byte of its own here. Accepting it
  // is left to the paginator, which warns about it.
  EXPECT_EQ(tlb::UnicodeToCp437(U'\u0001'), -1);
  EXPECT_EQ(tlb::UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(tlb::UnicodeToCp437(U'😀'), -1);
}

// ---- Line encoder --------------------------------------------------------

TEST(BuilderEncodeLine, CompactForms) {
  struct Case {
    std::string text;
    std::string stored;
  };
  // In the stored form FC b is one literal byte, FD n b is a run of n times b, and FF n is n
  // blanks. Other bytes from 80 up are a blank plus the byte with its top bit cleared. In "Total:
  // 42" the five blanks become FF 04 for four of them, then B4 for the fifth together with "4" (34
  // + 80). Three dashes stay as they are, because a run also costs three bytes; two CD bytes do
  // become a run, since two escapes would cost four.
  const Case cases[] = {
      {"", ""},
      {"Total:     42", Bytes({0x54, 0x6F, 0x74, 0x61, 0x6C, 0x3A, 0xFF, 0x04, 0xB4, 0x32})},
      {"\xB3  x", Bytes({0xFC, 0xB3, 0xA0, 0x78})},
      {"----", Bytes({0xFD, 0x04, 0x2D})},
      {"---", "---"},
      {"a b", Bytes({0x61, 0xE2})},
      {" ", " "},
      {"  ", Bytes({0xA0})},
      {"   x", Bytes({0xA0, 0xF8})},
      {"          x", Bytes({0xFF, 0x09, 0xF8})},
      {"x          ", Bytes({0x78, 0xFF, 0x0A})},
      {" |", " |"},        // 7C-7F cannot follow in a space pair
      {" \x7F", " \x7F"},
      {" \xE9", Bytes({0x20, 0xFC, 0xE9})},
      {"\xFF", Bytes({0xFC, 0xFF})},
      {"\xCD\xCD", Bytes({0xFD, 0x02, 0xCD})},
      {std::string(136, '='), Bytes({0xFD, 0x88, 0x3D})},
      {" " + std::string(3, '\xC4'), Bytes({0x20, 0xFD, 0x03, 0xC4})},
  };
  for (const Case& c : cases) {
    // Compared as hex so that a failure shows the stored bytes rather than unprintable text.
    EXPECT_EQ(Hex(tlb::EncodeLine(c.text)), Hex(c.stored)) << "text \"" << c.text << "\"";
  }
}

// Random lines made of the things text is made of: plain and high bytes,
// runs of one byte, runs of spaces and spaces before any byte.
std::string RandomLine(std::mt19937& rng, size_t maxLength) {
  std::uniform_int_distribution<int> length(0, static_cast<int>(maxLength));
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> run(1, 40);
  size_t target = static_cast<size_t>(length(rng));
  std::string s;
  while (s.size() < target) {
    switch (kind(rng)) {
      case 0: s += static_cast<char>(byte(rng)); break;
      // Gives 0x20 to 0x7E, the printable ASCII range.
      case 1: s += static_cast<char>(0x20 + byte(rng) % 0x5F); break;
      case 2: s.append(static_cast<size_t>(run(rng)), static_cast<char>(byte(rng))); break;
      case 3: s.append(static_cast<size_t>(run(rng)), ' '); break;
      case 4: s += ' '; s += static_cast<char>(byte(rng)); break;
      // Gives 0x78 to 0x87. With the top bit set, 7C to 7F would become FC to FF and be taken for
      // the escape codes, so a blank before them can't be folded in.
      default: s += static_cast<char>(0x78 + byte(rng) % 16); break;  // around 7C-7F and 80
    }
  }
  // The last piece may overshoot, by up to 39 bytes for a run of 40. The loop ends at or past the
  // target, so this cuts and does not pad.
  s.resize(target);
  return s;
}

TEST(BuilderEncodeLine, RoundTripsRandomLinesAndNeverCostsMoreThanEscapes) {
  // A fixed seed gives the same lines on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(1234);
  for (int k = 0; k < 20000; ++k) {
    std::string line = RandomLine(rng, tlb::kWrapColumn);
    std::string stored = tlb::EncodeLine(line);
    ASSERT_EQ(tl::DecodeLine(stored), line) << "stored " << Hex(stored);
    // The cost without any folding: one byte for ASCII and two for a high byte with its FC escape.
    // The encoder may do better but not worse, and the paginator's 255-byte limit leans on that
    // bound.
    size_t plain = 0;
    for (char c : line) plain += static_cast<uint8_t>(c) < 0x80 ? 1 : 2;
    ASSERT_LE(stored.size(), plain) << "text " << Hex(line);
  }
}

// ---- Pages from text -----------------------------------------------------

TEST(BuilderPaginateText, PagesLinesAndCharacters) {
  struct Case {
    std::string text;
    int linesPerPage;
    std::vector<Page> pages;
  };
  // A line end right after a form feed belongs to the form feed, so "a\n\f\nb\n" starts page two
  // with "b", and only a second line end there makes an empty line. A form feed at the very end
  // opens no page, and one after a page that has just filled up adds no empty page. Tabs go to the
  // next multiple of 8: "x" is followed by 7 blanks, and "abcdefgh", already at column 8, by 8.
  // Empty text still gives one empty page.
  const Case cases[] = {
      {"", 59, {{}}},
      {"a\nb\n", 59, {{"a", "b"}}},
      {"a\nb", 59, {{"a", "b"}}},
      {"a\n\n", 59, {{"a", ""}}},
      {"a\r\nb\r\n", 59, {{"a", "b"}}},
      {"a\fb", 59, {{"a"}, {"b"}}},
      {"a\n\fb\n", 59, {{"a"}, {"b"}}},
      {"a\n\f\nb\n", 59, {{"a"}, {"b"}}},
      {"a\n\f\r\n\nb\n", 59, {{"a"}, {"", "b"}}},
      {"\f\nb\n", 59, {{}, {"b"}}},
      {"a\n\f\f\nb", 59, {{"a"}, {}, {"b"}}},
      {"a\n\f\n", 59, {{"a"}}},
      {"1\n2\n3\n4\n5\n", 2, {{"1", "2"}, {"3", "4"}, {"5"}}},
      {"1\n2\n\f3\n", 2, {{"1", "2"}, {"3"}}},
      {"x\ty\n", 59, {{"x       y"}}},
      {"abcdefgh\tz\t\n", 59, {{"abcdefgh        z       "}}},
      {"\xEF\xBB\xBF" "a", 59, {{"a"}}},
      {"☺═é ½\u00A0", 59, {{"\x01\xCD\x82 \xAB\xFF"}}},
      {"5 €", 59, {{"5 EUR"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    EXPECT_EQ(tlb::PaginateText(c.text, c.linesPerPage, warnings), c.pages)
        << "text \"" << c.text << "\"";
    // The message after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << "text \"" << c.text << "\": " << warnings.front();
  }
}

// The characters are replaced, not dropped, so the columns after them keep their place. There is
// one warning for each of the two here: one gives the code point, the other has none to give
// because \xFF does not decode.
TEST(BuilderPaginateText, UnmappableCharactersBecomeQuestionMarksWithTheLineNamed) {
  std::vector<std::string> warnings;
  auto pages = tlb::PaginateText("ok\nok\nsmile 😀 \xFF!\n", 59, warnings);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][2], "smile ? ?!");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("line 3: ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("U+1F600"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("invalid UTF-8"), std::string::npos) << warnings[1];
}

TEST(BuilderPaginateText, LongLinesWrapAtABlankOrAt135) {
  std::vector<std::string> warnings;
  std::string words;
  for (int k = 0; k < 40; ++k) words += "word ";
  // The first line has no blank and is cut hard at 135, leaving 65. The second is 200 characters
  // of five-character groups: 27 groups end with a blank at column 135, so the cut drops that
  // blank and leaves 134. The other 13 groups, 65 characters, go on the next line with their last
  // blank kept.
  auto pages = tlb::PaginateText(std::string(200, 'a') + "\n" + words + "\n", 59, warnings);
  ASSERT_EQ(pages.size(), 1u);
  const Page& lines = pages[0];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(135, 'a'));
  EXPECT_EQ(lines[1], std::string(65, 'a'));
  EXPECT_EQ(lines[2].size(), 134u);  // 27 words, the blank after them dropped
  EXPECT_EQ(lines[2] + " " + lines[3], words);
  // One warning for each input line that was wrapped, however many pieces it became.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("line 1: longer than 135", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1].rfind("line 2: ", 0), 0u) << warnings[1];
}

TEST(BuilderPaginateText, LinesOfEscapedBytesWrapToFitTheStoredLimit) {
  std::string text;
  // The two characters alternate so that no run can form and each costs a two-byte escape. 127 of
  // them take 254 bytes and a 128th would make 256, over the 255 limit, so 140 characters split
  // into 127 and 13.
  for (int k = 0; k < 70; ++k) text += "éü";  // 140 characters, 280 bytes escaped
  std::vector<std::string> warnings;
  auto pages = tlb::PaginateText(text, 59, warnings);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0].size(), 127u);
  EXPECT_EQ(pages[0][1].size(), 13u);
  EXPECT_LE(tlb::EncodeLine(pages[0][0]).size(), 255u);
  EXPECT_EQ(warnings.size(), 1u);

  // Both characters take two bytes in UTF-8, so cutting at 260 bytes falls between characters. The
  // line is now under the 135 column limit, which shows that the stored size alone is enough to
  // force a wrap and brings a different warning.
  text.resize(260);  // 130 characters: short enough, but 260 bytes stored
  warnings.clear();
  pages = tlb::PaginateText(text, 59, warnings);
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0].size(), 127u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("255 stored bytes"), std::string::npos) << warnings[0];
}

// Lines of up to 300 bytes are more than twice the wrap width, so many wrap several times. Each
// resulting piece must meet the page length, the column limit and the stored limit together, and
// still decode to itself.
TEST(BuilderPaginateText, EveryLineOfRandomTextFitsTheStoredForm) {
  std::mt19937 rng(99);
  std::string text;
  for (int k = 0; k < 2000; ++k) text += tlb::Cp437ToUtf8(RandomLine(rng, 300)) + "\n";
  std::vector<std::string> warnings;
  for (const Page& page : tlb::PaginateText(text, 59, warnings)) {
    ASSERT_LE(page.size(), 59u);
    for (const std::string& line : page) {
      ASSERT_LE(line.size(), 135u);
      std::string stored = tlb::EncodeLine(line);
      ASSERT_LE(stored.size(), 255u);
      ASSERT_EQ(tl::DecodeLine(stored), line);
    }
  }
}

TEST(BuilderExtractText, GivesPagesBackThroughPaginateText) {
  std::mt19937 rng(7);
  std::vector<Page> pages(5);
  for (Page& page : pages) {
    page.resize(std::uniform_int_distribution<size_t>(0, 30)(rng));
    // 120 bytes cost at most 240 when stored and stay under the 135 columns, so no line is wrapped
    // and the pages can come back unchanged and without warnings.
    for (std::string& line : page) line = RandomLine(rng, 120);  // fits 255 stored bytes
  }
  // Text can't show an empty page at its end, as a form feed there opens no page. A last line of
  // text keeps the final page from being lost on the way back.
  pages.back().push_back("last");
  std::vector<std::string> warnings;
  EXPECT_EQ(tlb::PaginateText(tlb::ExtractText(pages), 30, warnings), pages);
  EXPECT_TRUE(warnings.empty());
}

// ---- Attaching and reading back -----------------------------------------

TEST(BuilderAttachDocument, LaysOutPagesTableAndTrailer) {
  // Filler of a known length; the layout checks below count from its 1000 bytes.
  std::vector<uint8_t> exe(1000, 0x90);
  std::vector<Page> pages = {{"Title", "", "  indented ----"}, {}, {"\xC9\xCD\xCD\xBB"}};
  tlb::Options o;
  o.title = "My Document";
  o.shortTitle = "Doc";
  o.fileName = "MANUAL";
  o.print = true;
  o.margin = 5;
  std::vector<uint8_t> file = tlb::AttachDocument(exe, pages, o);

  // The trailer alone takes 116 bytes; the pages and the page table come on top.
  ASSERT_GT(file.size(), 1000u + 116u);
  EXPECT_TRUE(std::equal(exe.begin(), exe.end(), file.begin()));
  auto trailerBytes = std::span<const uint8_t>(file).last<tl::kTrailerSize>();
  EXPECT_EQ(trailerBytes[0], 0xEE);
  EXPECT_EQ(trailerBytes[1], 0xFF);
  tl::DocTrailer t = tl::ParseTrailer(trailerBytes);
  // Text fields are padded with blanks to a fixed width: 11 characters and 28 blanks make 39 for
  // the title, and 6 and 6 make 12 for the file name.
  EXPECT_EQ(std::string(t.title.begin(), t.title.end()), "My Document" + std::string(28, ' '));
  EXPECT_EQ(std::string(t.fileName.begin(), t.fileName.end()), "MANUAL      ");
  EXPECT_EQ(t.pageCount, 3);
  EXPECT_EQ(t.linesPerPage, 59);
  EXPECT_EQ(t.defaultMargin, 5);
  // Switches are stored as -1 for on and 0 for off.
  EXPECT_EQ(t.printEnabled, -1);
  EXPECT_EQ(t.residentEnabled, 0);
  EXPECT_EQ(t.skipMenu, 0);
  EXPECT_EQ(t.pageSeparator, -1);
  EXPECT_EQ(t.colourAttr, 0x1F);
  // Positions count from 1, so subtracting one gives the offset. The page table starts there with
  // 8 bytes for each of the 3 pages, and the trailer ends the file.
  EXPECT_EQ(file.size(), t.indexPosition - 1 + 8 * 3 + 116u);

  uint32_t expected = 1001;  // page 1 follows the executable part
  for (int p = 0; p < 3; ++p) {
    // Walks the stored pages as a reader would. Each must start where the one before it ended,
    // including the second page, which has no lines.
    auto record = tl::ParsePageRecord(
        std::span<const uint8_t>(file).subspan(t.indexPosition - 1 + 8 * p).first<8>());
    EXPECT_EQ(record.position, expected) << "page " << p + 1;
    EXPECT_EQ(record.lineCount, pages[p].size());
    std::string_view bytes(reinterpret_cast<const char*>(file.data()) + record.position - 1,
                           record.storedLength);
    tl::StoredPageCutter cut(record.storedLength, record.lineCount, 59);
    ASSERT_EQ(cut.Lines(), static_cast<int32_t>(pages[p].size()));
    for (size_t l = 0; l < pages[p].size(); ++l) {
      // A page starts with the stored length of each of its lines, one byte each, and the line
      // data follows. Byte l is therefore the length of line l; the cutter turns the lengths, fed
      // in order, into offsets from the start of the page.
      const tl::StoredLine line = cut.Next(static_cast<uint8_t>(bytes[l]));
      EXPECT_EQ(tl::DecodeLine(bytes.substr(line.offset, line.length)), pages[p][l]);
    }
    expected += record.storedLength;
  }
  // The page table follows the last page with no gap.
  EXPECT_EQ(t.indexPosition, expected);

  tl::DocTrailer readTrailer;
  std::vector<tl::PageRecord> records;
  std::vector<Page> readPages;
  std::string error;
  // The same file through the builder's own reader, which must agree with the field-by-field check
  // above.
  ASSERT_TRUE(tlb::ReadDocument(file, readTrailer, records, readPages, error)) << error;
  EXPECT_EQ(readPages, pages);
  EXPECT_EQ(records.size(), 3u);
}

TEST(BuilderAttachDocument, RandomDocumentsReadBack) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 20; ++round) {
    // Pages may hold no lines, even the last one. Unlike the text form, the page table records
    // each page, so an empty last page survives.
    std::vector<Page> pages(std::uniform_int_distribution<size_t>(1, 12)(rng));
    for (Page& page : pages) {
      page.resize(std::uniform_int_distribution<size_t>(0, 25)(rng));
      for (std::string& line : page) line = RandomLine(rng, 127);  // 127 escapes fit
    }
    tlb::Options o;
    o.linesPerPage = 25;
    // The executable part may be empty; the first page is then at position 1.
    std::vector<uint8_t> exe(std::uniform_int_distribution<size_t>(0, 300)(rng), 0x55);
    std::vector<uint8_t> file = tlb::AttachDocument(exe, pages, o);
    tl::DocTrailer t;
    std::vector<tl::PageRecord> records;
    std::vector<Page> readPages;
    std::string error;
    ASSERT_TRUE(tlb::ReadDocument(file, t, records, readPages, error)) << error;
    ASSERT_EQ(readPages, pages);
    ASSERT_EQ(records.front().position, exe.size() + 1);
  }
}

TEST(BuilderAttachDocument, RefusesWhatCannotBeStored) {
  std::vector<uint8_t> exe(10, 0);
  tlb::Options o;
  // Holds the options by reference, so the titles changed further down take effect in later calls.
  auto attach = [&](const std::vector<Page>& pages) { return tlb::AttachDocument(exe, pages, o); };
  EXPECT_THROW(attach({}), std::invalid_argument);
  EXPECT_THROW(attach(std::vector<Page>(8191)), std::invalid_argument);
  EXPECT_NO_THROW(attach(std::vector<Page>(8190)));
  // The limit is on the text, not its stored size: 155 equal characters would fit in a three-byte
  // run and are still refused.
  EXPECT_THROW(attach({{std::string(155, 'x')}}), std::invalid_argument);
  EXPECT_NO_THROW(attach({{std::string(154, 'x')}}));
  std::string escapes;
  // The values 0x80 to 0xFF are all different, so none can be folded into a run and each needs its
  // escape. At 128 characters the line is well within the length limit, which leaves the stored
  // size as the reason for refusal.
  for (int k = 0; k < 128; ++k) escapes += static_cast<char>(0x80 + k);  // 256 stored bytes
  EXPECT_THROW(attach({{escapes}}), std::invalid_argument);
  // One line more than the default of 59 per page.
  EXPECT_THROW(attach({Page(60, "x")}), std::invalid_argument);
  o.title = std::string(40, 'T');
  EXPECT_THROW(attach({{"x"}}), std::invalid_argument);
  // The title goes back to the longest allowed, so the next refusal can only come from the short
  // title, which holds 35.
  o.title = std::string(39, 'T');
  o.shortTitle = std::string(36, 'S');
  EXPECT_THROW(attach({{"x"}}), std::invalid_argument);
}

TEST(BuilderReadDocument, RejectsDamagedFilesWithAReason) {
  tlb::Options o;
  // The offsets below depend on this exact file: 50 filler bytes, the line lengths 3 and 3, "one"
  // and "two", one 8-byte page record and the 116-byte trailer, 182 bytes in all. Changing the
  // lines moves the damage elsewhere.
  const std::vector<uint8_t> good = tlb::AttachDocument(std::vector<uint8_t>(50, 0),
                                                        {{"one", "two"}}, o);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  const size_t trailer = good.size() - 116;
  const size_t table = trailer - 8;
  // Each case breaks one field, counted from the start of the page, the record or the trailer. The
  // last one turns the "e" of "one" at offset 54 into FD, which opens a run, but the line ends
  // there with neither count nor byte. In the case before it, a first length of 200 no longer
  // matches the size of the page.
  const Case cases[] = {
      {"short", [](auto& f) { f.resize(100); }, "too short"},
      {"magic", [&](auto& f) { f[trailer] = 0xEF; }, "no document"},
      {"page count", [&](auto& f) { f[trailer + 92] = 0; }, "pages"},
      {"table", [&](auto& f) { f[trailer + 88] += 20; }, "page table"},
      {"page position", [&](auto& f) { f[table + 2] = 0x10; }, "outside the file"},
      {"line count", [&](auto& f) { f[table + 6] = 60; }, "more than the 59"},
      {"line length", [&](auto& f) { f[50] = 200; }, "add up"},
      {"cut-off item", [&](auto& f) { f[50 + 2 + 2] = 0xFD; }, "cut off"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage does not add up and hide the reason being tested.
    std::vector<uint8_t> file = good;
    c.damage(file);
    tl::DocTrailer t;
    std::vector<tl::PageRecord> records;
    std::vector<Page> pages;
    std::string error;
    EXPECT_FALSE(tlb::ReadDocument(file, t, records, pages, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

// ---- Command line --------------------------------------------------------

class BuilderCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/tomelark-build-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    viewer_ = dir_ / "viewer";
    // A stand-alone text is enough, since most tests only need the builder to copy it. The literal
    // is split because the E would otherwise be read as part of the hex escape.
    Write(viewer_, "\x7F" "ELF pretend viewer");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the data is on file before the
    // next call. Binary mode keeps line ends and other bytes as given.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Calls the builder in this process with its three streams replaced by strings. Returns the exit
  // code and leaves the output in out_ and err_, which the next call overwrites, so they must be
  // checked before it.
  int Run(std::vector<std::string> args, const std::string& stdinText = "") {
    args.insert(args.begin(), "tomelark-build");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow after this. The closing null is
    // not counted in the argument count.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::istringstream in(stdinText);
    std::ostringstream out, err;
    int rc = tlb::RunBuilder(static_cast<int>(args.size()), argv.data(), in, out, err);
    out_ = out.str();
    err_ = err.str();
    return rc;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    // The directory is listed in no particular order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_, viewer_;
  std::string out_, err_;
};

TEST_F(BuilderCommandLine, BuildsAnExecutableThatExtractsToItsInput) {
  // Already written the way extraction writes it, with a form feed and line end between pages and
  // a line end after the last line, so the output can be compared byte for byte.
  const std::string text = "Tomelark ☺\n\n  Box ╔══╗ é\n\f\nSecond page\n";
  Write(dir_ / "doc.txt", text);
  auto out = dir_ / "manual.exe";
  // The page length is given in hex to show that the form is accepted; 0x30 appears as 48 in the
  // info below.
  ASSERT_EQ(Run({"--viewer", viewer_, "--title", "Manual", "--print", "--popup",
                 "--lines-per-page", "0x30", "-o", out, dir_ / "doc.txt"}),
            0)
      << err_;
  EXPECT_EQ(err_, "");
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The umask can be read only by setting it, so it is cleared and put back at once. With a mask
  // of 022 the expected mode is 0755.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
  std::string built = Read(out);
  EXPECT_EQ(built.substr(0, Read(viewer_).size()), Read(viewer_));

  ASSERT_EQ(Run({"--extract", out}), 0) << err_;
  EXPECT_EQ(out_, text);
  ASSERT_EQ(Run({"--info", out}), 0) << err_;
  EXPECT_NE(out_.find("\"Manual\""), std::string::npos) << out_;
  // No file name was given, so it is taken from the output's name in capitals.
  EXPECT_NE(out_.find("\"MANUAL.EXE\""), std::string::npos) << out_;
  EXPECT_NE(out_.find("Lines per page:      48"), std::string::npos) << out_;

  // Rebuilding from a built file as the viewer replaces its document.
  ASSERT_EQ(Run({"--viewer", out, "-o", dir_ / "again", "-"}, "other\n"), 0) << err_;
  EXPECT_NE(err_.find("already carries a document"), std::string::npos);
  // Page one starts directly after the original viewer bytes. Had the old document been kept, the
  // length of its longer first line would stand here.
  EXPECT_EQ(Read(dir_ / "again").substr(0, Read(viewer_).size() + 1), Read(viewer_) + '\x05');  // the length of "other"
}

TEST_F(BuilderCommandLine, ErrorsLeaveNothingBehind) {
  Write(dir_ / "doc.txt", "text\n");
  // An existing output lets the loop see whether a failed run overwrites or removes it.
  Write(dir_ / "out", "previous");
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int code;  // 1 for the command line, 2 for a file that cannot be read or written
  };
  const std::string in = dir_ / "doc.txt", out = dir_ / "out", v = viewer_;
  // Exit code 1 covers what is wrong with the command itself, including an output that would
  // overwrite one of its own inputs; 2 covers files. The title of 38 T and two é is 42 bytes long
  // but reported as 40, since titles are counted in characters.
  const Case cases[] = {
      {{"--viewer", v, "-o", out, dir_ / "missing.txt"}, "cannot read INPUT", 2},
      {{"--viewer", v, "-o", out, in, dir_ / "missing.txt"}, "cannot read INPUT", 2},
      {{"--viewer", dir_ / "none", "-o", out, in}, "cannot read the viewer", 2},
      {{"--viewer", v, "--title", std::string(40, 'T'), "-o", out, in}, "the title is 40", 1},
      {{"--viewer", v, "--title", std::string(38, 'T') + "éé", "-o", out, in}, "the title is 40", 1},
      {{"--viewer", v, "--short-title", std::string(36, 'S'), "-o", out, in}, "short title is 36", 1},
      {{"--viewer", v, "--lines-per-page", "12x", "-o", out, in}, "needs a number", 1},
      {{"--viewer", v, "--lines-per-page", "0", "-o", out, in}, "must be 1 to 255", 1},
      {{"--viewer", v, "--colour-attr", "0x100", "-o", out, in}, "must be 0 to 255", 1},
      {{"--viewer", v, "--margin", "-1", "-o", out, in}, "needs a number", 1},
      {{"--viewer", v, "--bogus", "-o", out, in}, "unknown option --bogus", 1},
      {{"--viewer", v, "-o", out}, "no INPUT", 1},
      {{"--viewer", v, in}, "no output file", 1},
      {{"--viewer", v, "-o", "-", in}, "cannot be written to standard output", 1},
      {{"--viewer", v, "-o", out, "-", "-"}, "standard input (\"-\") can be read only once", 1},
      {{"--viewer", v, "-o", dir_ / "no-such-dir" / "out", in}, "cannot write", 2},
      {{"--viewer", v, "-o", dir_, in}, "cannot write", 2},
      {{"--viewer", v, "-o", in, in}, "would replace INPUT", 1},
      {{"--viewer", v, "-o", v, in}, "would replace the viewer", 1},
      {{"--extract", in}, "is not a document", 2},
      {{"--info", in}, "is not a document", 2},
  };
  const std::string viewerBytes = Read(viewer_);
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // Exactly one line end: the error is a single line with no warnings or usage text around it.
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(Read(out), "previous") << c.message;
    EXPECT_EQ(Read(in), "text\n") << c.message;
    EXPECT_EQ(Read(viewer_), viewerBytes) << c.message;
    // The full listing also catches a temporary file left next to the output.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"doc.txt", "out", "viewer"})) << c.message;
  }
}

TEST_F(BuilderCommandLine, TooManyPagesIsAnError) {
  std::string lines;
  // With one line per page this makes 8191 pages, one over the limit. Two lines per page would
  // need 4096, which is why the message can name 2 as enough.
  for (int k = 0; k < 8191; ++k) lines += "x\n";
  EXPECT_EQ(Run({"--viewer", viewer_, "--lines-per-page", "1", "-o", dir_ / "out", "-"}, lines), 2);
  EXPECT_NE(err_.find("more than 8190 pages of 1 line, the most a document holds"), std::string::npos) << err_;
  EXPECT_NE(err_.find("at least 2 lines per page"), std::string::npos) << err_;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

TEST_F(BuilderCommandLine, WarningsNameTheInputLine) {
  // The long line comes second so that the number in the warning can't be right by chance.
  Write(dir_ / "doc.txt", "fine\n" + std::string(140, 'x') + "\n");
  ASSERT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "doc.txt"}), 0) << err_;
  EXPECT_NE(err_.find("warning: " + (dir_ / "doc.txt").string() + ": line 2: longer than 135"),
            std::string::npos)
      << err_;
}

}  // namespace

namespace {

// ---- The builder as an author's tool ---------------------------------------

TEST(BuilderTextPaginator, PartsCutAnywhereGiveTheSamePagesAndPagesLeaveEarly) {
  std::mt19937 rng(12);
  // The start holds what is easily broken by a cut: the byte order mark, a CR and LF pair,
  // multi-byte characters, an invalid byte, and a form feed whose line end comes in a later part.
  std::string text = "\xEF\xBB\xBFTitle line\r\n\tTabbed é ☺ \xFF\x01\n\f\r\nnext page\n";
  for (int k = 0; k < 300; ++k) text += "line " + std::to_string(k) + " ╔═╗ café\r\n";
  text += std::string(9000, 'w') + " tail\n";  // a line cut as it grows
  for (int k = 0; k < 40; ++k) text += "word" + std::string(k % 7, ' ');
  text += "\f";
  std::vector<std::string> wholeWarnings;
  // The text handed over in one piece is the reference for pages and warnings; the rounds differ
  // from it only in where the parts are cut.
  const std::vector<Page> whole = tlb::PaginateText(text, 20, wholeWarnings);

  for (int round = 0; round < 20; ++round) {
    std::vector<Page> pages;
    std::vector<std::string> warnings;
    size_t beforeFinish = 0;
    tlb::TextPaginator paginator(
        20,
        [&](const Page& page, const std::vector<std::string>& stored) {
          // An ASSERT in a callback leaves only the callback, so a mismatch skips this page and
          // shows again in the comparison with the whole.
          ASSERT_EQ(stored.size(), page.size());
          for (size_t l = 0; l < page.size(); ++l) EXPECT_EQ(tl::DecodeLine(stored[l]), page[l]);
          pages.push_back(page);
        },
        [&](const std::string& w) { warnings.push_back(w); });
    for (size_t i = 0; i < text.size();) {
      // Parts of 1 to 9 bytes, small enough to cut inside characters and between CR and LF.
      const size_t n = std::min(text.size() - i, static_cast<size_t>(rng() % 9 + 1));
      paginator.Feed(std::string_view(text).substr(i, n));
      i += n;
      // Overwritten after each part, so it ends as the number of pages delivered before Finish.
      // Only the last page may still be waiting then; otherwise a large document would pile up in
      // memory.
      beforeFinish = pages.size();
    }
    paginator.Finish();
    EXPECT_EQ(pages, whole) << "round " << round;
    EXPECT_EQ(warnings, wholeWarnings) << "round " << round;
    EXPECT_GE(beforeFinish, whole.size() - 1) << "pages are handed over as they fill";
    ASSERT_TRUE(paginator.FirstTextLine());
    // The byte order mark and the CR are not part of the line.
    EXPECT_EQ(*paginator.FirstTextLine(), "Title line");
  }
}

TEST(BuilderTextPaginator, RandomTextsInRandomPartsGiveTheSamePages) {
  std::mt19937 rng(99);
  // The pieces meet in random order, so states carry over from one to the next: a lone "\f" may be
  // followed by "\n", and the unfinished sequence \xE2\x82 by something that does not complete it.
  // The long pieces force wraps, one of them with nothing but blanks.
  const std::vector<std::string> pieces = {"a", "word ", " ", "\t", "\n", "\r\n", "\f", "\f\n",
                                           "é", "☺", "╔", "😀", "\xFF", "\xE2\x82", "\x01", "\0",
                                           std::string(150, 'x'), std::string(300, ' ')};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 400);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    // Pages of 1 to 12 lines, so that form feeds often fall on a page that is just full.
    const int linesPerPage = static_cast<int>(rng() % 12 + 1);
    std::vector<std::string> warnings;
    const std::vector<Page> whole = tlb::PaginateText(text, linesPerPage, warnings);
    std::vector<Page> pages;
    tlb::TextPaginator paginator(
        linesPerPage, [&](const Page& page, const std::vector<std::string>&) { pages.push_back(page); },
        [](const std::string&) {});
    for (size_t i = 0; i < text.size();) {
      const size_t part = std::min(text.size() - i, static_cast<size_t>(rng() % 5 + 1));
      paginator.Feed(std::string_view(text).substr(i, part));
      i += part;
    }
    paginator.Finish();
    ASSERT_EQ(pages, whole) << "round " << round;
  }
}

TEST(BuilderTextPaginator, AHugeLineWrapsAsAShortOneWould) {
  std::string line;
  std::vector<std::string> words;
  for (int k = 0; line.size() < 30000; ++k) {
    // Words of 1 to 13 letters with 1 to 3 blanks between them, so there is a blank to cut at near
    // the end of every wrapped line.
    words.push_back(std::string(static_cast<size_t>(k % 13 + 1), static_cast<char>('a' + k % 26)));
    line += words.back() + std::string(static_cast<size_t>(k % 3 + 1), ' ');
  }
  std::vector<std::string> warnings;
  // 255 lines leave room for the whole text on one page, which keeps page breaks out of the check.
  const std::vector<Page> pages = tlb::PaginateText(line, 255, warnings);
  std::vector<std::string> seen;
  ASSERT_EQ(pages.size(), 1u);
  for (size_t k = 0; k < pages[0].size(); ++k) {
    const std::string& l = pages[0][k];
    EXPECT_LE(l.size(), 135u);
    EXPECT_NE(l.front(), ' ');
    // Blanks at a cut are dropped on both sides. The last line is not cut and may keep the blanks
    // the text ends with.
    if (k + 1 < pages[0].size()) {
      EXPECT_NE(l.back(), ' ');
      EXPECT_GT(l.size(), 67u - 13u) << "cut at a blank in the second half";
    }
    {
      std::istringstream split(l);
      for (std::string w; split >> w;) seen.push_back(w);
    }
  }
  // No word was split, lost or joined to its neighbour at any cut.
  EXPECT_EQ(seen, words);
  // One warning for the whole input line, although it became far more than a hundred lines.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("longer than 135 characters; wrapped into"), std::string::npos);
}

// Shares the temporary directory and Run, but groups its tests under a name of its own.
class BuilderAuthor : public BuilderCommandLine {};

TEST_F(BuilderAuthor, TitlesComeFromTheFirstLineThatHoldsText) {
  // The outer blanks are trimmed before the text is cut to length. The title keeps 20 + 1 + 18 =
  // 39 characters and the short title 20 + 1 + 14 = 35.
  const std::string first = "   " + std::string(20, 'A') + " " + std::string(30, 'B') + "  ";
  Write(dir_ / "doc.txt", "\n  \n" + first + "\nrest\n");
  ASSERT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "doc.txt"}), 0) << err_;
  ASSERT_EQ(Run({"--info", dir_ / "out"}), 0) << err_;
  EXPECT_NE(out_.find("Title:               \"" + std::string(20, 'A') + " " + std::string(18, 'B') + "\""),
            std::string::npos) << out_;
  EXPECT_NE(out_.find("Short title:         \"" + std::string(20, 'A') + " " + std::string(14, 'B') + "\""),
            std::string::npos) << out_;

  // A long --title gives the short title its first 35 characters.
  ASSERT_EQ(Run({"--viewer", viewer_, "--title", std::string(36, 'T'), "-o", dir_ / "out", dir_ / "doc.txt"}), 0);
  ASSERT_EQ(Run({"--info", dir_ / "out"}), 0);
  EXPECT_NE(out_.find("Short title:         \"" + std::string(35, 'T') + "\""), std::string::npos) << out_;

  // A first line of ornament only shows nothing in the backdrop: a warning.
  Write(dir_ / "rule.txt", "══════════\nText\n");
  ASSERT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "rule.txt"}), 0);
  EXPECT_NE(err_.find("holds no letters or digits"), std::string::npos) << err_;
  ASSERT_EQ(Run({"--viewer", viewer_, "--short-title", "* * *", "-o", dir_ / "out", dir_ / "doc.txt"}), 0);
  EXPECT_NE(err_.find("shows only its ornament"), std::string::npos) << err_;
  // The same input without the ornament gives no warning, so the two above come from the short
  // title alone.
  ASSERT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "doc.txt"}), 0);
  EXPECT_EQ(err_, "");
}

TEST_F(BuilderAuthor, JoinsInputsStandardInputAndExtractsToStandardOutput) {
  Write(dir_ / "a.txt", "one\ntwo");  // no line end: the next input starts a new line
  Write(dir_ / "b.txt", "three ÿ\x01\n");
  ASSERT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "a.txt", "-", dir_ / "b.txt"}, "from stdin\n"), 0);
  // Line numbers start again with each input, so the warning points into b.txt and not into the
  // joined text.
  EXPECT_NE(err_.find("warning: " + (dir_ / "b.txt").string() + ": line 1: control character"), std::string::npos) << err_;
  ASSERT_EQ(Run({"--extract", dir_ / "out", "-o", "-"}), 0) << err_;
  // The control character \x01 was stored as byte 1, whose character is ☺, so it comes back as
  // that. "two" is on a line of its own though a.txt has no line end.
  EXPECT_EQ(out_, "one\ntwo\nfrom stdin\nthree ÿ☺\n");
  // As an output, "-" means standard output and must not create a file of that name.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(BuilderAuthor, BinaryInputIsRefusedAfterAFewWarnings) {
  std::string binary;
  std::mt19937 rng(5);
  for (int k = 0; k < 200000; ++k) binary += static_cast<char>(rng() % 256);
  Write(dir_ / "data.bin", binary);
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "data.bin"}), 2);
  EXPECT_NE(err_.find("does not look like UTF-8 text"), std::string::npos) << err_;
  // Warnings are capped; without that, random data would print one for nearly every line.
  EXPECT_LE(std::count(err_.begin(), err_.end(), '\n'), 7) << err_;  // 5 warnings, their count, the error
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));

  // Without line ends, and with form feeds that end lines without a line end.
  std::string noLines;
  // Turning each line end into a form feed leaves one endless input line that still fills pages,
  // so the refusal can't depend on reaching a line end.
  for (char c : binary) noLines += c == '\n' ? '\f' : c;
  Write(dir_ / "data.bin", noLines);
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "data.bin"}), 2);
  EXPECT_NE(err_.find("does not look like UTF-8 text"), std::string::npos) << err_;
  // Zero bytes are valid UTF-8, so this input has to be refused for another reason than
  // undecodable bytes.
  Write(dir_ / "data.bin", std::string(100000, '\0'));
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "data.bin"}), 2);

  // Text with a few bad bytes here and there is built, with warnings.
  std::string latin;
  // One invalid byte in each line of 21, nine in 189: a share this small must still pass as text.
  for (int k = 0; k < 9; ++k) latin += "caf\xE9 au lait, line " + std::to_string(k) + "\n";
  Write(dir_ / "latin.txt", latin);
  EXPECT_EQ(Run({"--viewer", viewer_, "-o", dir_ / "out", dir_ / "latin.txt"}), 0) << err_;
}

TEST_F(BuilderAuthor, VersionHelpAndExitCodes) {
  ASSERT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.substr(0, out_.find('\n') + 1), "tomelark-build 1.8 (Tomelark Viewer v1.8)\n");
  EXPECT_NE(out_.find("MIT licence"), std::string::npos) << out_;
  ASSERT_EQ(Run({"--help"}), 0);
  // One needle contains a line end, so wrapping the help text differently breaks this test even if
  // the wording stays.
  for (const char* needle : {"Exit status: 0", "1 for a usage error", "2 when an\ninput cannot be read",
                             "man -P cat tomelark-build | col -b", "strip"}) {
    EXPECT_NE(out_.find(needle), std::string::npos) << needle;
  }
}

TEST_F(BuilderAuthor, InfoOnAStrippedDocumentSaysItsTrailerIsMissing) {
  Write(dir_ / "doc.txt", "text\n");
  // Uses the real program as the viewer, because strip accepts only a proper executable and the
  // pretend one is plain text.
  ASSERT_EQ(Run({"--viewer", TOMELARK_BINARY, "-o", dir_ / "doc", dir_ / "doc.txt"}), 0) << err_;
  const std::string strip = "strip " + (dir_ / "doc").string() + " 2>/dev/null";
  // A failing strip, for instance because it is not installed, skips the test; the file would
  // still hold its document then and the checks would mean nothing.
  if (std::system(strip.c_str()) != 0) GTEST_SKIP() << "no strip here";
  // strip writes out only what belongs to the executable, so the document appended after it is
  // gone. The builder is expected to tell this apart from a file that was never a document.
  EXPECT_EQ(Run({"--info", dir_ / "doc"}), 2);
  EXPECT_NE(err_.find("its trailer is missing"), std::string::npos) << err_;
  EXPECT_NE(err_.find("strip and executable packers remove the document"), std::string::npos) << err_;
}

TEST(ViewerProgram, VersionPrintsTheBannerWithoutATerminal) {
  // Standard input comes from /dev/null and both outputs go into a pipe, so the program has no
  // terminal on any of them. The macro has to be a string literal to join with the rest of the
  // command.
  FILE* p = popen(TOMELARK_BINARY " --version </dev/null 2>&1", "r");
  ASSERT_NE(p, nullptr);
  char buffer[1024] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, p);
  // pclose returns the status of the command, so this also checks for a normal exit with code 0.
  EXPECT_EQ(pclose(p), 0);
  const std::string shown(buffer, n);
  EXPECT_EQ(shown.substr(0, shown.find('\n') + 1),
            "Tomelark Viewer v1.8, a self-contained document viewer for the text screens.\n");
  EXPECT_NE(shown.find("MIT licence"), std::string::npos) << shown;
}

}  // namespace
