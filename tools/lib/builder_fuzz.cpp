// Fuzzes the builder's text input: UTF-8 text to pages, pages to a program
// file and back. Checks the builder's promises: pages of at most
// linesPerPage lines, lines of at most 135 characters whose stored form
// fits in 255 bytes and decodes back exactly, a program file that reads
// back to the same pages, and extracted text that paginates to them again.
//
// With a wrap column below 135, no line wider than it keeps a blank at
// which it could have wrapped.
//
// Input: byte 0 is the lines per page (0 stands for 59) and picks the wrap
// column (135 for a multiple of 3, else 20 + byte 0 mod 116); the rest is
// the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"
#include "document/codec.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t detail) {
  std::fprintf(stderr, "builder fuzz: %s (%zu)\n", what, detail);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int linesPerPage = data[0] == 0 ? 59 : data[0];
  const int wrap = data[0] % 3 == 0 ? tlb::kWrapColumn : 20 + data[0] % 116;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> warnings;
  const std::vector<tlb::Page> pages = tlb::PaginateText(text, linesPerPage, warnings, wrap);
  if (pages.empty()) Fail("no page", 0);
  for (size_t p = 0; p < pages.size(); ++p) {
    if (pages[p].size() > static_cast<size_t>(linesPerPage)) Fail("page longer than linesPerPage", p);
    for (const std::string& line : pages[p]) {
      if (line.size() > static_cast<size_t>(tlb::kWrapColumn)) Fail("line longer than 135", line.size());
      const std::string stored = tlb::EncodeLine(line);
      if (stored.size() > static_cast<size_t>(tlb::kMaxStoredLine)) Fail("stored line too long", stored.size());
      if (tl::DecodeLine(stored) != line) Fail("stored line does not decode back", p);
      const size_t w = static_cast<size_t>(wrap);
      for (size_t j = w; wrap < tlb::kWrapColumn && line.size() > w && j > w / 2; --j) {
        if (line[j] != ' ') continue;
        size_t head = j;
        while (head > 0 && line[head - 1] == ' ') --head;
        if (head > w / 2 && tlb::EncodeLine(line.substr(0, head)).size() <= 255) {
          Fail("a line wider than the wrap column kept a blank to wrap at", j);
        }
        break;
      }
    }
  }
  if (pages.size() > static_cast<size_t>(tl::kMaxPages)) return 0;

  tlb::Options options;
  options.title = "Fuzz";
  options.shortTitle = "Fuzz";
  options.fileName = "FUZZ";
  options.linesPerPage = linesPerPage;
  const std::vector<uint8_t> exe = {'M', 'Z', 'x'};
  const std::vector<uint8_t> file = tlb::AttachDocument(exe, pages, options);
  tl::DocTrailer trailer;
  std::vector<tl::PageRecord> records;
  std::vector<tlb::Page> back;
  std::string error;
  if (!tlb::ReadDocument(file, trailer, records, back, error)) Fail("program file unreadable", 0);
  if (back != pages) Fail("program file reads back different pages", back.size());
  if (trailer.pageCount != static_cast<int32_t>(pages.size()) || trailer.linesPerPage != linesPerPage) {
    Fail("trailer", static_cast<size_t>(trailer.pageCount));
  }

  // Extracted text paginates to the same pages; a last page without lines
  // has nothing to show in the text and is lost.
  std::vector<tlb::Page> expected = pages;
  if (expected.size() > 1 && expected.back().empty()) expected.pop_back();
  std::vector<std::string> again;
  const std::vector<tlb::Page> reread =
      tlb::PaginateText(tlb::ExtractText(pages), linesPerPage, again, wrap);
  if (reread != expected) Fail("extracted text paginates differently", reread.size());
  return 0;
}
