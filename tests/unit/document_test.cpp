#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "document/codec.h"
#include "document/stored_page.h"
#include "document/stored_scan.h"
#include "screen/text.h"
#include "document/document.h"
#include "document/window.h"
#include "fixture.h"

namespace {

using tltest::OpenProgram;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(DecodeLine, ExpandsEveryKindOfItem) {
  struct Case {
    std::string stored;
    std::string decoded;
  };
  const Case cases[] = {
      {Bytes({0x54, 0x6F, 0x74, 0x61, 0x6C, 0x3A, 0xFF, 0x04, 0xB4, 0x32}), "Total:     42"},
      {Bytes({0xFC, 0xB3, 0xA0, 0x78}), Bytes({0xB3, ' ', ' ', 'x'})},
      {Bytes({0xFD, 0x04, 0x2D}), "----"},
      {"", ""},
      {Bytes({0xA0}), "  "},
      {Bytes({0x80}), Bytes({' ', 0x00})},
      {Bytes({0xFF, 0x01}), " "},
      {Bytes({0xFD, 0x01, 0x41}), "A"},
      {Bytes({0xFE, 0x03, 0x2A}), "***"},
      {Bytes({0xFC, 0xFF}), Bytes({0xFF})},
      {Bytes({0xFC, 0x20}), " "},
  };
  for (const Case& c : cases) EXPECT_EQ(tl::DecodeLine(c.stored), c.decoded);
}

TEST(DecodeLine, MalformedLinesStayInsideTheirLimits) {
  // Items cut off by the end of the line are dropped.
  EXPECT_EQ(tl::DecodeLine(Bytes({'a', 0xFC})), "a");
  EXPECT_EQ(tl::DecodeLine(Bytes({'a', 0xFF})), "a");
  EXPECT_EQ(tl::DecodeLine(Bytes({'a', 0xFD, 0x05})), "a");
  // A run of 0 adds nothing.
  EXPECT_EQ(tl::DecodeLine(Bytes({0xFD, 0x00, 'x', 'b'})), "b");
  // Expansion stops at 154 characters.
  std::string huge;
  for (int i = 0; i < 85; ++i) huge += Bytes({0xFF, 0xFF});
  EXPECT_EQ(tl::DecodeLine(huge).size(), 154u);
  EXPECT_EQ(tl::DecodeLine(std::string(200, 'x')).size(), 154u);
}

TEST(CheckStoredLine, NamesWhatBreaksTheForm) {
  struct Case {
    std::string stored;
    const char* why;  // nullptr: well formed
  };
  const Case cases[] = {
      {"", nullptr},
      {Bytes({'a', 0xA0, 0xFC, 0xB3, 0xFD, 0x04, 0x2D, 0xFE, 0x01, 'x', 0xFF, 0x03}), nullptr},
      {Bytes({'a', 0xFC}), "an item is cut off by the end of the line"},
      {Bytes({0xFF}), "an item is cut off by the end of the line"},
      {Bytes({0xFE, 0x05}), "an item is cut off by the end of the line"},
      {Bytes({0xFD, 0x00, 'x'}), "a run has the count 0"},
      {Bytes({0xFF, 0x00}), "a run has the count 0"},
      {Bytes({0xFC, 0x00}), nullptr},  // an escaped NUL is a character
      {std::string(154, 'x'), nullptr},
      {std::string(155, 'x'), "it decodes to more than 154 characters"},
      {std::string(77, '\xC1'), nullptr},  // 77 space pairs: 154
      {std::string(77, '\xC1') + "x", "it decodes to more than 154 characters"},
      {Bytes({0xFF, 0x9A}), nullptr},
      {Bytes({0xFF, 0x9A, 'x'}), "it decodes to more than 154 characters"},
  };
  for (const Case& c : cases) {
    const char* why = tl::CheckStoredLine(c.stored);
    EXPECT_STREQ(why, c.why) << testing::PrintToString(c.stored);
  }
}

// The expansion written item by item as the format states it, without
// any bulk handling, for comparison with the decoder.
std::string DecodeItemByItem(const std::string& stored) {
  std::string out;
  size_t i = 0;
  auto put = [&](uint8_t c) {
    if (out.size() < 154) out.push_back(static_cast<char>(c));
  };
  while (i < stored.size()) {
    const uint8_t b = static_cast<uint8_t>(stored[i++]);
    if (b < 0x80) {
      put(b);
    } else if (b <= 0xFB) {
      put(' ');
      put(b & 0x7F);
    } else if (b == 0xFC) {
      if (i + 1 > stored.size()) break;
      put(static_cast<uint8_t>(stored[i++]));
    } else if (b == 0xFF) {
      if (i + 1 > stored.size()) break;
      for (int k = static_cast<uint8_t>(stored[i++]); k > 0; --k) put(' ');
    } else {
      if (i + 2 > stored.size()) break;
      const int n = static_cast<uint8_t>(stored[i]);
      for (int k = 0; k < n; ++k) put(static_cast<uint8_t>(stored[i + 1]));
      i += 2;
    }
  }
  return out;
}

TEST(DecodeLine, MatchesTheItemByItemExpansion) {
  // Random lines of every length up to 255 bytes, mostly text-like (literal
  // bytes and space pairs in long stretches, which the decoder expands in
  // blocks), with lead bytes FC-FF sprinkled in at random densities, some
  // cut off at the end of the line.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 20000; ++round) {
    const size_t length = rng() % 256;
    const uint32_t leadEvery = 1 + rng() % 64;
    std::string stored;
    for (size_t k = 0; k < length; ++k) {
      uint32_t r = rng();
      uint8_t b = static_cast<uint8_t>(r >> 8);
      if (r % leadEvery == 0) {
        b = static_cast<uint8_t>(0xFC + (r >> 16) % 4);
      } else if (b >= 0xFC) {
        b = static_cast<uint8_t>(b & 0x7F);
      }
      stored.push_back(static_cast<char>(b));
    }
    std::string out;
    tl::DecodeLineInto(stored, out);
    ASSERT_EQ(out, DecodeItemByItem(stored)) << "round " << round;
    // The window reuses its strings: decoding into a longer one gives the
    // same.
    std::string reused(200, '#');
    tl::DecodeLineInto(stored, reused);
    ASSERT_EQ(reused, out);
  }
}

TEST(StoredPageCutter, CutsByTheLengthTable) {
  // Each case: the page bytes, lineCount, linesPerPage and the lines as
  // (offset, length) in the page bytes.
  struct Case {
    std::string page;
    int32_t lineCount, linesPerPage;
    std::vector<std::pair<uint32_t, uint32_t>> lines;
  };
  const Case cases[] = {
      // Lengths 2, 0, 5 with 4 bytes after the table: the third line is
      // cut at the end of the page bytes.
      {Bytes({2, 0, 5}) + "abxy", 3, 4, {{3, 2}, {5, 0}, {5, 2}}},
      // A line whose bytes start past the end is empty.
      {Bytes({2, 9, 3}) + "ab", 3, 3, {{3, 2}, {5, 0}, {5, 0}}},
      // No lines; a line count above linesPerPage: only those shown.
      {"", 0, 4, {}},
      {Bytes({1, 1, 1, 1, 1}) + "abcde", 5, 4, {{5, 1}, {6, 1}, {7, 1}, {8, 1}}},
      // A page shorter than its own length table.
      {Bytes({1, 1}), 4, 4, {{2, 0}, {2, 0}}},
      {Bytes({1, 1}), -3, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.page));
    tl::StoredPageCutter cut(static_cast<uint32_t>(c.page.size()), c.lineCount, c.linesPerPage);
    ASSERT_EQ(cut.Lines(), static_cast<int32_t>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const tl::StoredLine line = cut.Next(static_cast<uint8_t>(c.page[i]));
      EXPECT_EQ(line.offset, c.lines[i].first) << "line " << i + 1;
      EXPECT_EQ(line.length, c.lines[i].second) << "line " << i + 1;
    }
  }
}

TEST(PageWindow, ReadsOnlyThePagesItDoesNotHold) {
  OpenProgram o(tltest::NumberedPages(10, 59), tltest::DefaultOptions());
  tl::Program& prog = o.prog;
  struct Step {
    int16_t page;
    int reads;
  };
  // First load two; P+1 one; P-1 one; same none; P+2 two.
  const Step steps[] = {{3, 2}, {4, 1}, {3, 1}, {3, 0}, {5, 2}, {9, 2}};
  for (const Step& s : steps) {
    int before = prog.window.pagesRead;
    prog.window.windowPage = s.page;
    tl::LoadPageWindow(prog.window);
    EXPECT_EQ(prog.window.pagesRead - before, s.reads) << "page " << s.page;
    EXPECT_EQ(tl::WindowLine(prog.window, 1), "P" + std::to_string(s.page) + " L1");
    EXPECT_EQ(tl::WindowLine(prog.window, 61), "P" + std::to_string(s.page + 1) + " L1");
  }
}

TEST(PageWindow, LinesThroughCopiesAsOnDos) {
  // The DOS platform cannot hand out pointers into its memory blocks: the
  // page bytes are read in pieces and every line is copied out. Pages of
  // 255 lines, the longest lines there are, and every kind of move.
  std::vector<tlb::Page> pages(6);
  for (int p = 1; p <= 6; ++p) {
    for (int l = 1; l <= 255; ++l) {
      std::string line = "P" + std::to_string(p) + " L" + std::to_string(l);
      if (l % 50 == 0) line += std::string(154 - line.size(), static_cast<char>(0xB3));
      pages[static_cast<size_t>(p - 1)].push_back(line);
    }
  }
  tl::TestingPlatform platform;
  tltest::Install(platform, pages, tltest::DefaultOptions(255, true));
  platform.HideBlockBytes();
  tl::Program prog(platform);
  prog.document.programPath = tltest::kProgramPath;
  tltest::Open(prog);
  tl::ReadPageTable(prog.document);
  tl::AllocateLineWindow(prog.window);
  for (int16_t page : {2, 3, 2, 5, 5, 1}) {
    prog.window.windowPage = page;
    tl::LoadPageWindow(prog.window);
    for (int half = 0; half < 2; ++half) {
      for (int l : {1, 50, 199, 200, 255}) {
        std::string want = "P" + std::to_string(page + half) + " L" + std::to_string(l);
        if (l % 50 == 0) want += std::string(154 - want.size(), static_cast<char>(0xB3));
        EXPECT_EQ(tl::WindowLine(prog.window, half * 256 + l), want) << "page " << page << " line " << l;
      }
    }
    EXPECT_EQ(tl::WindowLine(prog.window, 256), std::string(136, '='));
  }
}

TEST(PageWindow, IndicesWithSeparatorLines) {
  OpenProgram o(tltest::NumberedPages(5, 59), tltest::DefaultOptions(59, true));
  tl::Program& prog = o.prog;
  EXPECT_EQ(tl::PageStride(prog.document), 60);
  EXPECT_EQ(tl::FirstLineOfPage(prog.document, 3), 121);
  EXPECT_EQ(tl::PageOfLine(prog.document, 180), 3);
  prog.window.windowPage = 3;
  tl::LoadPageWindow(prog.window);
  EXPECT_EQ(prog.window.windowFirstLine, 121);
  const std::string separator(136, '=');
  EXPECT_EQ(tl::WindowLine(prog.window, 0), separator);
  EXPECT_EQ(tl::WindowLine(prog.window, 59), "P3 L59");
  EXPECT_EQ(tl::WindowLine(prog.window, 60), separator);  // line 180
  EXPECT_EQ(tl::WindowLine(prog.window, 61), "P4 L1");    // line 181
  EXPECT_EQ(tl::WindowLine(prog.window, 120), separator);
}

TEST(PageWindow, IndicesWithoutSeparatorLines) {
  OpenProgram o(tltest::NumberedPages(5, 59), tltest::DefaultOptions(59, false));
  tl::Program& prog = o.prog;
  EXPECT_EQ(tl::PageStride(prog.document), 59);
  EXPECT_EQ(tl::FirstLineOfPage(prog.document, 3), 119);
  prog.window.windowPage = 3;
  tl::LoadPageWindow(prog.window);
  EXPECT_EQ(tl::WindowLine(prog.window, 59), "P3 L59");
  EXPECT_EQ(tl::WindowLine(prog.window, 60), "P4 L1");
  EXPECT_EQ(tl::WindowLine(prog.window, 118), "P4 L59");
  EXPECT_EQ(tl::WindowLine(prog.window, 0), "");
}

TEST(PageWindow, ShortPagesAndInvalidation) {
  // A page storing fewer lines still occupies a full stride.
  std::vector<tlb::Page> pages = {{"only line"}, {"a", "b"}};
  OpenProgram o(pages, tltest::DefaultOptions(59, true));
  tl::Program& prog = o.prog;
  prog.window.windowPage = 1;
  tl::LoadPageWindow(prog.window);
  EXPECT_EQ(tl::WindowLine(prog.window, 1), "only line");
  EXPECT_EQ(tl::WindowLine(prog.window, 2), "");
  EXPECT_EQ(tl::WindowLine(prog.window, 62), "b");
  tl::InvalidateWindow(prog.window);
  EXPECT_EQ(prog.window.windowFirstLine, tl::kNoLine);
  int before = prog.window.pagesRead;
  tl::LoadPageWindow(prog.window);
  EXPECT_EQ(prog.window.pagesRead - before, 2);
}

// Damaged documents: the program must neither crash nor read outside its
// arrays (the sanitizer build checks the latter).
struct Damage {
  const char* name;
  int offset;  // from the start of the trailer, or -1 for a page record
  std::vector<uint8_t> bytes;
  bool opens;
};

class DamagedDocument : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDocument, FailsToOpenOrShowsWhatDecodes) {
  const Damage& d = GetParam();
  std::vector<uint8_t> file = tltest::ProgramFile(tltest::NumberedPages(3, 59), tltest::DefaultOptions());
  size_t trailer = file.size() - 116;
  if (d.offset >= 0) {
    std::copy(d.bytes.begin(), d.bytes.end(), file.begin() + static_cast<long>(trailer) + d.offset);
  } else {
    // The first page record sits at the start of the page table.
    uint32_t index = file[trailer + 88] | file[trailer + 89] << 8 | file[trailer + 90] << 16 | file[trailer + 91] << 24;
    std::copy(d.bytes.begin(), d.bytes.end(), file.begin() + static_cast<long>(index - 1));
  }
  tl::TestingPlatform platform;
  platform.SetProgram(tltest::kProgramPath, file);
  platform.Keys({tl::key::kPgDn, tl::key::kEnd, tl::key::kHome, 'x'});
  EXPECT_EQ(tltest::Run(platform), 0);
  bool showedError = platform.Console().find("Unable to open document.") != std::string::npos;
  EXPECT_EQ(showedError, !d.opens) << d.name;
  EXPECT_EQ(platform.OpenFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, DamagedDocument,
    ::testing::Values(
        Damage{"bad magic", 0, {0xEE, 0xFE}, false},
        Damage{"no pages", 92, {0, 0}, false},
        Damage{"negative page count", 92, {0xFF, 0xFF}, false},
        Damage{"too many pages", 92, {0xFF, 0x1F}, false},
        Damage{"no lines per page", 94, {0, 0}, false},
        Damage{"negative lines per page", 94, {0x00, 0x80}, false},
        Damage{"more pages than the table holds", 92, {0xFE, 0x1F}, true},
        Damage{"page table outside the file", 88, {0xFF, 0xFF, 0xFF, 0x7F}, true},
        Damage{"few lines per page", 94, {3, 0}, true},
        Damage{"page outside the file", -1, {0xFF, 0xFF, 0xFF, 0x7F, 0x10, 0x00, 0x3B, 0x00}, true},
        Damage{"page at position 0", -1, {0, 0, 0, 0, 0x10, 0x00, 0x3B, 0x00}, true},
        Damage{"line count above lines per page", -1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},
               true}),
    [](const ::testing::TestParamInfo<Damage>& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(OpenDocument, ShortFileAndMissingFile) {
  for (size_t size : {0, 10, 115}) {
    tl::TestingPlatform platform;
    std::vector<uint8_t> file(size, 0);
    if (size >= 2) file[0] = 0xEE, file[1] = 0xFF;
    platform.SetProgram(tltest::kProgramPath, file);
    EXPECT_EQ(tltest::Run(platform), 0);
    EXPECT_NE(platform.Console().find("Unable to open document.  File may have been modified.\n"
                                      "Press Return "),
              std::string::npos);
    EXPECT_EQ(platform.Beeps(), 2);
    EXPECT_EQ(platform.KeysRead(), 1);
  }
  tl::TestingPlatform platform;  // no program file at all
  EXPECT_EQ(tltest::Run(platform), 0);
  EXPECT_NE(platform.Console().find("Unable to open document."), std::string::npos);
  EXPECT_EQ(platform.FileBytes(tltest::kProgramPath), nullptr);  // nothing created
}

// Opening only reports: the document layer neither beeps, nor writes,
// nor waits for a key, and leaves no file open.
TEST(OpenDocument, FailureIsAnswerNotMessage) {
  tl::TestingPlatform platform;
  platform.SetProgram(tltest::kProgramPath, std::vector<uint8_t>(200, 0));
  tl::Program prog(platform);
  prog.document.programPath = tltest::kProgramPath;
  EXPECT_FALSE(tltest::Open(prog));
  EXPECT_EQ(prog.document.file, -1);
  EXPECT_EQ(platform.OpenFiles(), 0);
  EXPECT_EQ(platform.Beeps(), 0);
  EXPECT_EQ(platform.Console(), "");
  EXPECT_EQ(platform.KeysRead(), 0);
}

TEST(OpenDocument, SeparatorFlagIsNormalised) {
  for (uint16_t flag : {1, 0xFFFF, 7}) {
    tlb::Options options = tltest::DefaultOptions();
    std::vector<uint8_t> file = tltest::ProgramFile(tltest::NumberedPages(2, 59), options);
    file[file.size() - 2] = static_cast<uint8_t>(flag);
    file[file.size() - 1] = static_cast<uint8_t>(flag >> 8);
    tl::TestingPlatform platform;
    platform.SetProgram(tltest::kProgramPath, file);
    tl::Program prog(platform);
    prog.document.programPath = tltest::kProgramPath;
    EXPECT_TRUE(tltest::Open(prog));
    EXPECT_EQ(prog.document.trailer.pageSeparator, 1);
    tl::CloseDocument(prog.document);
  }
}

// Reads that give a few bytes at a time are read on to the end: the
// trailer, the page table and the pages all arrive.
TEST(ReadFaults, ShortReadsAreReadOn) {
  tl::TestingPlatform platform;
  tltest::Install(platform, tltest::NumberedPages(3, 30), tltest::DefaultOptions(30));
  tl::TestingPlatform::Faults faults;
  faults.readLimit = 3;
  platform.SetFaults(tltest::kProgramPath, faults);
  platform.Keys({tl::key::kPgDn});
  platform.Check([&] {
    EXPECT_EQ(platform.Text(2, 1, 6), "P1 L23");
    EXPECT_EQ(platform.Text(11, 1, 6), "P2 L1 ");
  });
  tltest::Run(platform);
  EXPECT_EQ(platform.Console().find("Unable to open"), std::string::npos);
}

// Every record as the file stores it, in any order, whatever stretch of
// the table it lies in; where the trailer names more pages than the file
// holds records for, those past its end are empty (and the bytes between
// are read as records, as a table read whole reads them); and a record
// that could not be read is empty until the table is read again.
TEST(PageTable, RecordsAsTheFileStoresThem) {
  struct Case {
    const char* name;
    int pages;
    int16_t namedPages;  // the trailer's page count, 0: as built
    bool failRead;       // a read of the table fails first
  };
  const Case cases[] = {
      {"many stretches", 2 * tl::kRecordStretch + 40, 0, false},
      {"more pages named than stored", 30, 8190, false},
      {"a failed read", tl::kRecordStretch + 10, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = tltest::ProgramFile(tltest::NumberedPages(c.pages, 1), tltest::DefaultOptions());
    const size_t trailer = file.size() - 116;
    if (c.namedPages != 0) {
      file[trailer + 92] = static_cast<uint8_t>(c.namedPages);
      file[trailer + 93] = static_cast<uint8_t>(c.namedPages >> 8);
    }
    tl::TestingPlatform platform;
    platform.SetProgram(tltest::kProgramPath, file);
    tl::Document d(platform);
    d.programPath = tltest::kProgramPath;
    ASSERT_TRUE(tl::OpenDocument(d));
    tl::ReadPageTable(d);
    const int32_t named = d.trailer.pageCount;
    const size_t table = d.trailer.indexPosition - 1;
    const auto stored = [&](int32_t page) {
      uint8_t bytes[tl::kPageRecordSize] = {};
      for (size_t i = 0; i < tl::kPageRecordSize; ++i) {
        const size_t at = table + static_cast<size_t>(page - 1) * tl::kPageRecordSize + i;
        if (at < file.size()) bytes[i] = file[at];
      }
      return tl::ParsePageRecord(std::span<const uint8_t, tl::kPageRecordSize>(bytes, tl::kPageRecordSize));
    };
    const auto same = [](const tl::PageRecord& a, const tl::PageRecord& b) {
      return a.position == b.position && a.storedLength == b.storedLength && a.lineCount == b.lineCount;
    };
    if (c.failRead && !tl::kPageTableHeld) {
      tl::TestingPlatform::Faults faults;
      faults.failReadsAfter = 0;
      platform.SetFaults(tltest::kProgramPath, faults);
      EXPECT_TRUE(same(tl::PageRecordOf(d, 3), tl::PageRecord{}));
      platform.SetFaults(tltest::kProgramPath, tl::TestingPlatform::Faults{});
      tl::ReadPageTable(d);
    }
    std::vector<int32_t> order;
    for (int32_t p = 0; p <= named + 1; ++p) order.push_back(p);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int32_t p : order) {
      const tl::PageRecord want = p >= 1 && p <= named ? stored(p) : tl::PageRecord{};
      ASSERT_TRUE(same(tl::PageRecordOf(d, p), want)) << "page " << p;
    }
    EXPECT_EQ(tl::kPageTableHeld, d.pageTableBlock >= 0);
    tl::CloseDocument(d);
  }
}

// The bytes ReadPageBytes leaves in a block of the largest size.
std::string PageBytesRead(tl::Program& prog, int16_t page) {
  const int16_t block = prog.platform.AllocateBlock(tl::kMaxSlotBytes);
  const uint16_t n = tl::ReadPageBytes(prog.document, block, page);
  std::string bytes(n, '\0');
  prog.platform.ReadBlock(block, 0, reinterpret_cast<uint8_t*>(bytes.data()), n);
  return bytes;
}

// A page that cannot be reached reads as empty, and one whose read fails
// part way as the bytes read before the failure, never as filler.
TEST(ReadFaults, FailedSeeksAndReadsOfAPage) {
  OpenProgram clean(tltest::NumberedPages(3, 30), tltest::DefaultOptions(30));
  const std::string page2 = PageBytesRead(clean.prog, 2);
  ASSERT_GT(page2.size(), 20u);
  struct Case {
    const char* name;
    int32_t readLimit;
    int failReadsAfter, failSeeksAfter;
    size_t expected;  // bytes of the page that arrive
  };
  const Case cases[] = {
      {"seek fails", -1, -1, 0, 0},
      {"read fails", -1, 0, -1, 0},
      {"read fails after two short reads", 5, 2, -1, 10},
      {"short reads", 5, -1, -1, page2.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenProgram o(tltest::NumberedPages(3, 30), tltest::DefaultOptions(30));
    tl::TestingPlatform::Faults faults;
    faults.readLimit = c.readLimit;
    // Counted from here: the trailer and the page table have been read.
    faults.failReadsAfter = c.failReadsAfter < 0 ? -1 : c.failReadsAfter + 2;
    faults.failSeeksAfter = c.failSeeksAfter < 0 ? -1 : c.failSeeksAfter + 2;
    o.platform.SetFaults(tltest::kProgramPath, faults);
    EXPECT_EQ(PageBytesRead(o.prog, 2), page2.substr(0, c.expected));
  }
}

}  // namespace

namespace {

TEST(StoredScan, CandidateIsTheFirstAnchoredPlaceOrLeadByte) {
  // Against a position-by-position look, for every start and end over
  // random bytes, so that both the blocks and the last bytes are covered.
  std::mt19937 rng(77);
  for (const char* text : {"ZEBRA CROSSING", "TENOR SAIL", "E", "==", " |=X", "\x82Z", "   ", "E E E", "E  A", "E |"}) {
    const tl::StoredPattern pattern = tl::MakeStoredPattern(text);
    const size_t last = pattern.length > 0 ? static_cast<size_t>(pattern.length) - 1 : 0;
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes(1 + rng() % 90);
      const char pool[] = "zZebraEBRAsSlL=|x  \xFC\xFF\xC5\xBD\xDA\xFD\xFE\0";
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(pool[rng() % 28]);
      for (size_t from = 0; from <= bytes.size(); ++from) {
        const size_t end = from + rng() % (bytes.size() - from + 1);
        size_t expected = end;
        for (size_t k = from; k < end && expected == end; ++k) {
          // A run of blanks (FF n) stops nothing, but a run of none (FF 00
          // or FD/FE 00 x) does, and so does an escape or a character run
          // of a character of the text, or one cut off by the end.
          const auto holds = [&](uint8_t c) { return std::string_view(text).find(tl::UpperAscii(static_cast<char>(c))) != std::string_view::npos; };
          const size_t after = end - k - 1;
          const bool lead =
              (bytes[k] == 0xFC && (after < 1 || holds(bytes[k + 1]))) ||
              ((bytes[k] == 0xFD || bytes[k] == 0xFE) && (after < 2 || bytes[k + 1] == 0 || holds(bytes[k + 2]))) ||
              (bytes[k] == 0xFF && after >= 1 && bytes[k + 1] == 0);
          // After a first character that blanks follow, a literal blank or
          // a run of blanks may come instead.
          const bool lastMatches =
              k + last < end && ((bytes[k + last] & pattern.mask[last]) == pattern.value[last] ||
                                 (pattern.blanksAfterFirst && (bytes[k + last] == ' ' || bytes[k + last] == 0xFF)));
          const size_t middle = static_cast<size_t>(pattern.middle);
          const bool anchored = pattern.length > 0 && lastMatches && (bytes[k] & pattern.mask[0]) == pattern.value[0] &&
                                (bytes[k + middle] & pattern.mask[middle]) == pattern.value[middle] &&
                                tl::StoredStretchAt(pattern, bytes.data(), k, end);
          if (lead || anchored) expected = k;
        }
        ASSERT_EQ(tl::NextStoredCandidate(pattern, bytes.data(), from, end), expected)
            << text << " from " << from << " to " << end;
      }
    }
  }
}

TEST(StoredScan, FindFoldedIsTheFirstPlaceOfTheText) {
  // Against a plain upper-cased find, over lines long and short, so that
  // both the sixteen-place steps and the last places are covered; case
  // matters for nothing but a to z.
  std::mt19937 rng(5);
  const char* pool = "eEaA zZ\x82\x90@`{[";
  for (const char* text : {"E E E", "E  A", "ZE", "E", "@E", "A[", "\x82", "E E E E E E E E E E E E E"}) {
    const tl::FoldedNeedle needle = tl::MakeFoldedNeedle(text);
    for (int round = 0; round < 2000; ++round) {
      std::string line(rng() % 160, ' ');
      for (char& c : line) c = pool[rng() % 14];
      std::string upper = line;
      for (char& c : upper) c = tl::UpperAscii(c);
      const size_t at = upper.find(text);
      ASSERT_EQ(tl::FindFolded(line, needle), at == std::string::npos ? 0 : static_cast<int16_t>(at + 1))
          << text << " in \"" << line << "\"";
    }
  }
  // The two characters tried first are the rarest: not the blanks.
  const tl::FoldedNeedle zebra = tl::MakeFoldedNeedle("THE ZEBRA");
  EXPECT_EQ(zebra.first, 4);
  const tl::FoldedNeedle eae = tl::MakeFoldedNeedle("E  A");
  EXPECT_EQ(eae.first, 3);
  EXPECT_EQ(eae.second, 0);
}

TEST(StoredScan, PatternsOfTexts) {
  // The rarest stretch without blanks; a byte 80-FF needs a lead byte; a
  // text of blanks narrows nothing.
  const tl::StoredPattern zebra = tl::MakeStoredPattern("THE ZEBRA");
  ASSERT_EQ(zebra.length, 5);
  EXPECT_EQ(zebra.value[0], 'Z');
  EXPECT_EQ(zebra.mask[0], 0x5F);
  EXPECT_TRUE(tl::MakeStoredPattern("CAF\x82").leadsOnly);
  EXPECT_TRUE(tl::MakeStoredPattern("  ").everyLine);
  // A stretch's first byte may be a space pair; the others are themselves.
  const tl::StoredPattern equals = tl::MakeStoredPattern("==");
  EXPECT_EQ(equals.mask[0], 0x7F);
  EXPECT_EQ(equals.mask[1], 0xFF);
  const uint8_t stored[] = {'x', 0xBD, '='};  // "x =="
  EXPECT_EQ(tl::NextStoredCandidate(equals, stored, 0, 3), 1u);
  EXPECT_TRUE(tl::StoredStretchAt(equals, stored, 1, 3));
  EXPECT_FALSE(tl::StoredStretchAt(equals, stored, 2, 3));
  // A run of no blanks inside the stretch: "ZEBRA" once decoded, so the
  // line is expanded; a run of blanks there is not.
  // A single character, blanks and a character: the pair after the first.
  const tl::StoredPattern eee = tl::MakeStoredPattern("E E E");
  ASSERT_EQ(eee.length, 2);
  EXPECT_TRUE(eee.blanksAfterFirst);
  const uint8_t paired[] = {'x', 'e', 0xC5, 0xC5, 'x'};  // "xe E Ex"
  EXPECT_EQ(tl::NextStoredCandidate(eee, paired, 0, 5), 1u);
  // The rest of the text is looked for too, its blanks in any stored form.
  const uint8_t shorter[] = {'x', 'e', 0xC5, 'x'};  // "xe Ex"
  EXPECT_EQ(tl::NextStoredCandidate(eee, shorter, 0, 4), 4u);
  const uint8_t spelled[] = {'e', 0x20, 'E', 0xFF, 0x01, 'e'};  // "e E e"
  EXPECT_EQ(tl::NextStoredCandidate(eee, spelled, 0, 6), 0u);
  const uint8_t wider[] = {'e', 0x20, 'E', 0xFF, 0x02, 'e'};  // "e E  e"
  EXPECT_EQ(tl::NextStoredCandidate(eee, wider, 0, 6), 6u);
  // A run of a character that the text does not hold stops nothing.
  const uint8_t dashes[] = {'e', 0xC5, 0xFD, 0x04, '-', 0xC5};  // "e E---- E"
  EXPECT_EQ(tl::NextStoredCandidate(eee, dashes, 0, 6), 6u);
  const uint8_t runOfE[] = {'e', 0xC5, 0x20, 0xFD, 0x04, 'E'};  // "e E EEEE"
  EXPECT_EQ(tl::NextStoredCandidate(eee, runOfE, 0, 6), 0u);
  const uint8_t single[] = {'x', 'e', 'x', 'E'};
  EXPECT_EQ(tl::NextStoredCandidate(eee, single, 0, 4), 4u);
  const tl::StoredPattern word = tl::MakeStoredPattern("ZEBRA");
  const uint8_t joined[] = {'Z', 'E', 0xFF, 0x00, 'B', 'R', 'A'};
  EXPECT_EQ(tl::NextStoredCandidate(word, joined, 0, 7), 2u);
  const uint8_t apart[] = {'Z', 'E', 0xFF, 0x01, 'B', 'R', 'A'};
  EXPECT_EQ(tl::NextStoredCandidate(word, apart, 0, 7), 7u);
}

}  // namespace

namespace {

TEST(ReadPageView, SameBytesAsReadingEachPage) {
  // Pages read in blocks, or from the file mapped into memory (all of it,
  // or the first part, so that the pages after it are read), give what a
  // read of each page gives, in order, out of order, and with reads that
  // give only part of what is asked.
  struct Case {
    int32_t readLimit, mapBytes;
  };
  for (const Case c : {Case{-1, -1}, Case{700, -1}, Case{-1, 1 << 30}, Case{700, 40000}}) {
    tltest::OpenProgram o(tltest::NumberedPages(40, 59, " and some more text to make the pages longer"),
                          tltest::DefaultOptions());
    tl::TestingPlatform::Faults faults;
    faults.readLimit = c.readLimit;
    faults.mapBytes = c.mapBytes;
    o.platform.SetFaults(tltest::kProgramPath, faults);
    tl::PageBlockReader reader;
    std::mt19937 rng(5);
    const int16_t block = o.platform.AllocateBlock(tl::kMaxSlotBytes);
    for (int k = 0; k < 120; ++k) {
      const int16_t page = static_cast<int16_t>(k < 42 ? k : static_cast<int>(rng() % 43));
      const uint16_t read = tl::ReadPageBytes(o.prog.document, block, page);
      const std::string expected(reinterpret_cast<const char*>(o.platform.BlockBytes(block)), read);
      ASSERT_EQ(std::string(tl::ReadPageView(o.prog.document, reader, page)), expected) << "page " << page;
    }
  }
}

TEST(MappedPagesView, PagesThatLieOneAfterAnotherInTheMapping) {
  // As many pages as lie one after another, up to the last page asked for
  // and the bytes allowed; a record that points elsewhere ends the run, and
  // so does the end of the mapping. Their bytes are those of each page.
  tltest::OpenProgram whole(tltest::NumberedPages(10, 59, " and some more text"), tltest::DefaultOptions());
  const auto end = [&](int16_t page) {
    const tl::PageRecord r = tl::PageRecordOf(whole.prog.document, page);
    return static_cast<int32_t>(r.position - 1 + r.storedLength);
  };
  const int32_t start = static_cast<int32_t>(tl::PageRecordOf(whole.prog.document, 1).position - 1);
  struct Case {
    const char* name;
    int16_t first, most;
    uint32_t budget;
    int32_t mapBytes;
    int16_t damaged;  // a page whose record points one byte further on
    int16_t last;     // 0: no bytes
  };
  const Case cases[] = {
      {"all pages", 1, 10, 1u << 30, 1 << 30, 0, 10},
      {"up to the page asked for", 2, 4, 1u << 30, 1 << 30, 0, 4},
      {"as many as the bytes allow", 1, 10, static_cast<uint32_t>(end(3) - start), 1 << 30, 0, 3},
      {"the first page, whatever the bytes allowed", 1, 10, 1, 1 << 30, 0, 1},
      {"to the end of the mapping", 1, 10, 1u << 30, end(5) + 1, 0, 5},
      {"the first page past the mapping", 6, 10, 1u << 30, end(5) + 1, 0, 0},
      {"to a record that points elsewhere", 1, 10, 1u << 30, 1 << 30, 7, 6},
      {"no mapping", 1, 10, 1u << 30, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::OpenProgram o(tltest::NumberedPages(10, 59, " and some more text"), tltest::DefaultOptions());
    tl::TestingPlatform::Faults faults;
    faults.mapBytes = c.mapBytes;
    o.platform.SetFaults(tltest::kProgramPath, faults);
    if (c.damaged != 0) {
      tl::PageRecord r = tl::PageRecordOf(o.prog.document, c.damaged);
      ++r.position;
      --r.storedLength;
      // In the file, and in the table where it is held in memory.
      uint8_t bytes[tl::kPageRecordSize];
      tl::SerializePageRecord(r, std::span<uint8_t, tl::kPageRecordSize>(bytes, tl::kPageRecordSize));
      std::vector<uint8_t> file = *o.platform.FileBytes(tltest::kProgramPath);
      std::copy_n(bytes, tl::kPageRecordSize,
                  file.begin() + (o.prog.document.trailer.indexPosition - 1) + (c.damaged - 1) * tl::kPageRecordSize);
      o.platform.AddFile(tltest::kProgramPath, file);
      tl::ReadPageTable(o.prog.document);
    }
    tl::PageBlockReader reader, each;
    int16_t last = -1;
    const std::string run(tl::MappedPagesView(o.prog.document, reader, c.first, c.most, c.budget, last));
    if (c.last == 0) {
      EXPECT_TRUE(run.empty());
      EXPECT_EQ(last, c.first);
      continue;
    }
    EXPECT_EQ(last, c.last);
    std::string expected;
    for (int16_t p = c.first; p <= c.last; ++p) expected += tl::ReadPageView(o.prog.document, each, p);
    EXPECT_EQ(run, expected);
  }
}

TEST(ReadPageView, APageTheBlockCannotGiveIsReadOnItsOwn) {
  // The block's read fails once: the page is read by itself, and the next
  // pages come from blocks again.
  const std::vector<tlb::Page> pages = tltest::NumberedPages(6, 59);
  tltest::OpenProgram o(pages, tltest::DefaultOptions());
  tl::PageBlockReader reader;
  tl::TestingPlatform::Faults faults;
  faults.failRead = o.platform.ReadsOf(tltest::kProgramPath) + 1;
  o.platform.SetFaults(tltest::kProgramPath, faults);
  const std::string second(tl::ReadPageView(o.prog.document, reader, 2));
  EXPECT_EQ(tltest::StoredPageText(second, o.prog, 2), pages[1]);
  const std::string third(tl::ReadPageView(o.prog.document, reader, 3));
  EXPECT_EQ(tltest::StoredPageText(third, o.prog, 3), pages[2]);
}

}  // namespace
