// The search through the stored pages, read from the file or from the file
// mapped into memory (all of it, or too little of it), against the search
// that walks the page window line by line and polls the keyboard before
// every line: over random documents (pages of 1 to 255 lines, with and
// without separator lines, runs, escapes, space pairs and runs of blanks,
// damaged pages, pages that lie past the end of the file) and random
// texts, both must leave the same search and view state, the same window
// and the same screen.
#include <gtest/gtest.h>

#include <random>

#include "document/codec.h"
#include "fixture.h"
#include "screen/text.h"
#include "ui/prompt.h"
#include "viewer/layout.h"

namespace {

// A line of text: words in both cases, blanks alone, in pairs and in runs,
// runs of one character, bytes 80-FF, the letters the texts are made of.
std::string RandomLine(std::mt19937& rng) {
  static const char* const kWords[] = {"zebra", "ZEBRA", "Crossing", "the", "THE", "tenor", "Sail", "sail",
                                       "a", "e", "ze", "bra", "====", "----", "x", "tenors", "zebras",
                                       "==", "=", "|=", "-=", "x|", "=|"};
  std::string line;
  const size_t target = rng() % 8 == 0 ? 0 : rng() % 155;
  // Prose: words and single blanks, now and then a byte 80-FF (escaped).
  const bool prose = rng() % 2 == 0;
  while (line.size() < target) {
    if (prose) {
      line += rng() % 10 == 0 ? std::string(1, static_cast<char>(0x80 + rng() % 128))
                              : std::string(kWords[rng() % (sizeof kWords / sizeof *kWords)]);
      line += ' ';
      continue;
    }
    switch (rng() % 12) {
      case 0: line += std::string(1 + rng() % 6, ' '); break;
      case 1: line += std::string(1 + rng() % 9, "=-*z "[rng() % 5]); break;
      case 2: line += static_cast<char>(0x80 + rng() % 128); break;
      case 3: line += static_cast<char>(0x21 + rng() % 0x5E); break;
      case 4: line += static_cast<char>(0x7C + rng() % 4); break;
      default: line += kWords[rng() % (sizeof kWords / sizeof *kWords)]; line += ' '; break;
    }
  }
  if (line.size() > 154) line.resize(154);
  return line;
}

// A document of random pages; some of them damaged afterwards: stored bytes
// changed at random, line counts that do not match the length table, and
// pages cut short.
std::vector<uint8_t> RandomDocument(std::mt19937& rng, int& linesPerPage, bool& separator, int& pages,
                                    std::vector<tlb::Page>& text) {
  static const int kLinesPerPage[] = {1, 2, 3, 5, 8, 10, 11, 21, 22, 23, 40, 59, 100, 255};
  linesPerPage = kLinesPerPage[rng() % (sizeof kLinesPerPage / sizeof *kLinesPerPage)];
  separator = rng() % 2 == 0;
  pages = 1 + static_cast<int>(rng() % (linesPerPage > 60 ? 4 : 14));
  text.assign(static_cast<size_t>(pages), tlb::Page());
  for (tlb::Page& page : text) {
    const int lines = rng() % 4 == 0 ? static_cast<int>(rng() % static_cast<uint32_t>(linesPerPage + 1)) : linesPerPage;
    for (int l = 0; l < lines; ++l) {
      std::string line = RandomLine(rng);
      while (tlb::EncodeLine(line).size() > 255) line.pop_back();
      page.push_back(line);
    }
  }
  std::vector<uint8_t> file = tltest::ProgramFile(text, tltest::DefaultOptions(linesPerPage, separator));
  if (rng() % 3 != 0) return file;
  const tl::DocTrailer trailer = tl::ParseTrailer(
      std::span<const uint8_t, tl::kTrailerSize>(file.data() + file.size() - tl::kTrailerSize, tl::kTrailerSize));
  const size_t table = trailer.indexPosition - 1;
  const size_t data = tltest::FakeExecutable().size();
  for (int k = static_cast<int>(rng() % 40); k > 0 && table > data; --k) {
    file[data + rng() % (table - data)] = static_cast<uint8_t>(rng());
  }
  for (int p = 0; p < pages; ++p) {
    if (rng() % 3 != 0) continue;
    uint8_t* at = file.data() + table + static_cast<size_t>(p) * tl::kPageRecordSize;
    tl::PageRecord r = tl::ParsePageRecord(std::span<const uint8_t, tl::kPageRecordSize>(at, tl::kPageRecordSize));
    switch (rng() % 4) {
      case 3:  // past the end of the file, in part or whole
        r.position = static_cast<uint32_t>(file.size() - rng() % 200);
        break;
      case 0: r.lineCount = static_cast<uint16_t>(rng() % static_cast<uint32_t>(linesPerPage + 4)); break;
      case 1: r.storedLength = static_cast<uint16_t>(rng() % (r.storedLength + 1u)); break;
      default:  // shorter than its own length table
        r.storedLength = static_cast<uint16_t>(rng() % (std::min<uint32_t>(r.storedLength, r.lineCount) + 1u));
        break;
    }
    tl::SerializePageRecord(r, std::span<uint8_t, tl::kPageRecordSize>(at, tl::kPageRecordSize));
  }
  return file;
}

// A text to look for: part of a line of the document (a hit, unless the
// line is shadowed by an earlier one), or made up.
std::string RandomNeedle(std::mt19937& rng, const std::vector<tlb::Page>& text) {
  static const char* const kMadeUp[] = {"ZEBRA CROSSING", "THE ZEBRA", "TENOR SAIL", "E", "  ", "==", "=",
                                        " Z", "SAIL ", "---", "\xB3", "Z\x82", "ZEBRAS", "x|", " |",
                                        "E E E", "E  A", "A   E", "X |", "A =="};
  std::string needle;
  if (rng() % 2 == 0) {
    needle = kMadeUp[rng() % (sizeof kMadeUp / sizeof *kMadeUp)];
  } else {
    const tlb::Page& page = text[rng() % text.size()];
    const std::string decoded = page.empty() ? std::string() : page[rng() % page.size()];
    if (!decoded.empty()) {
      const size_t from = rng() % decoded.size();
      needle = decoded.substr(from, 1 + rng() % 25);
    }
  }
  needle = std::string(tl::TrimTrailing(needle));
  tl::UpperCaseInPlace(needle);
  if (needle.size() > 25) needle.resize(25);
  return needle;
}

// The document open with its window allocated, as after start-up.
// `mapBytes`: the bytes of the file that the platform maps (-1 none).
struct Session {
  tl::TestingPlatform platform;
  tl::Program prog{platform};
  Session(const std::vector<uint8_t>& file, bool readAhead, int32_t mapBytes) {
    platform.SetProgram(tltest::kProgramPath, file);
    platform.SetRoomToReadAhead(readAhead);
    tl::TestingPlatform::Faults faults;
    faults.mapBytes = mapBytes;
    platform.SetFaults(tltest::kProgramPath, faults);
    platform.SetKeyCap(1 << 20);
    prog.document.programPath = tltest::kProgramPath;
    tltest::Open(prog);
    tl::ReadPageTable(prog.document);
    tl::AllocateLineWindow(prog.window);
    prog.viewer.lastTop = tl::PageStride(prog.document) * prog.document.trailer.pageCount - 21;
  }
};

void ExpectSame(const tl::Program& a, const tl::Program& b, const tl::TestingPlatform& pa,
                const tl::TestingPlatform& pb, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.search.searchText, b.search.searchText);
  EXPECT_EQ(a.search.resumeLine, b.search.resumeLine);
  EXPECT_EQ(a.viewer.hitLine, b.viewer.hitLine);
  EXPECT_EQ(a.viewer.hitColumn, b.viewer.hitColumn);
  EXPECT_EQ(a.viewer.topLine, b.viewer.topLine);
  EXPECT_EQ(a.viewer.lastDrawnTop, b.viewer.lastDrawnTop);
  EXPECT_EQ(a.viewer.searchContinuable, b.viewer.searchContinuable);
  EXPECT_EQ(a.viewer.shownPage, b.viewer.shownPage);
  EXPECT_EQ(a.window.windowPage, b.window.windowPage);
  EXPECT_EQ(a.window.firstPage, b.window.firstPage);
  EXPECT_EQ(a.window.windowFirstLine, b.window.windowFirstLine);
  for (int32_t i = 0; i <= tl::WindowSpan(a.window) + 1; ++i) {
    EXPECT_EQ(tl::WindowLine(a.window, i), tl::WindowLine(b.window, i)) << "window line " << i;
  }
  // The message row is among the rows compared below.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(pa.RowText(row), pb.RowText(row)) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      if (pa.AttrAt(row, column) != pb.AttrAt(row, column)) {
        ADD_FAILURE() << "attribute at row " << row << ", column " << column;
        break;
      }
    }
  }
  EXPECT_EQ(pa.Cursor().position, pb.Cursor().position);
  EXPECT_EQ(pa.KeysRead(), pb.KeysRead());
}

TEST(SearchDifferential, StoredPagesAsThroughTheWindow) {
  std::mt19937 rng(4242);
  int hits = 0, misses = 0, stops = 0;
  for (int doc = 0; doc < 300; ++doc) {
    int linesPerPage = 0, pages = 0;
    bool separator = false;
    std::vector<tlb::Page> text;
    const std::vector<uint8_t> file = RandomDocument(rng, linesPerPage, separator, pages, text);
    // Read, mapped whole, or mapped short of some pages.
    const int32_t size = static_cast<int32_t>(file.size());
    const int32_t mapped = doc % 3 == 0 ? -1 : doc % 3 == 1 ? size : static_cast<int32_t>(rng() % size);
    Session fast(file, true, mapped), plain(file, false, -1);
    const std::string needle = RandomNeedle(rng, text);
    const int32_t lastLine = tl::PageStride(fast.prog.document) * pages;
    // A few searches in a row: some continued from the last hit, some
    // after the view moved, some stopped at once by Esc.
    for (int step = 0; step < 6; ++step) {
      const std::string where = "document " + std::to_string(doc) + " (" + std::to_string(pages) + " pages of " +
                                std::to_string(linesPerPage) + (separator ? ", separators" : "") + "), text \"" +
                                needle + "\", step " + std::to_string(step);
      const bool move = step == 0 || rng() % 3 == 0;
      const int32_t top = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(lastLine));
      const bool fromTop = rng() % 4 == 0;
      const bool esc = rng() % 6 == 0;
      const int16_t offset = static_cast<int16_t>(rng() % 3 == 0 ? 1 + rng() % 56 : 1);
      for (Session* r : {&fast, &plain}) {
        tl::Program& prog = r->prog;
        prog.search.searchText = needle;
        prog.viewer.hOffset = offset;
        if (move) prog.viewer.topLine = top;
        if (fromTop) prog.search.resumeLine = 0;
        tltest::ViewerSettle(prog);
        if (esc) r->platform.Typeahead({27});
      }
      tltest::SearchInView(fast.prog, false);
      tltest::SearchInView(plain.prog, false);
      EXPECT_EQ(fast.platform.MappedFiles(), 0) << "the mapping outlives the search";
      ExpectSame(fast.prog, plain.prog, fast.platform, plain.platform, where + ", after the search");
      hits += fast.prog.viewer.hitColumn != 0;
      misses += fast.prog.viewer.hitColumn == 0 && !esc;
      stops += esc;
      // The viewer's next pass: the view moved to the hit, and the hit drawn.
      for (Session* r : {&fast, &plain}) {
        tltest::ViewerSettle(r->prog);
        if (r->prog.viewer.hitColumn != 0) tltest::ShowSearchHit(r->prog);
      }
      ExpectSame(fast.prog, plain.prog, fast.platform, plain.platform, where + ", shown");
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The random cases reach every outcome.
  EXPECT_GT(hits, 200);
  EXPECT_GT(misses, 100);
  EXPECT_GT(stops, 50);
}

}  // namespace
