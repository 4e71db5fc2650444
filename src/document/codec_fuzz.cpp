// Fuzzes the stored-line decoder and the page splitter against a plain
// decoder written straight from the stored form, and checks their bounds:
// no more than 154 characters a line, exactly linesPerPage lines a page,
// nothing read or written outside the buffers (the sanitizers see that).
//
// Input: the first byte chooses what is tested. Even: the rest is one
// stored line. Odd: the next two bytes are lineCount and linesPerPage
// (0 to 255), the rest the page's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/codec.h"
#include "document/stored_page.h"
#include "document/trailer.h"

namespace {

// One item at a time, left to right; an item cut off by the end of the
// line is dropped, and the text is cut to the longest line the viewer keeps.
std::string ReferenceDecode(std::string_view stored) {
  std::string out;
  size_t i = 0;
  while (i < stored.size()) {
    const auto b = static_cast<uint8_t>(stored[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      i += 1;
    } else if (b <= 0xFB) {
      out += ' ';
      out += static_cast<char>(b & 0x7F);
      i += 1;
    } else if (b == 0xFC) {
      if (i + 2 > stored.size()) break;
      out += stored[i + 1];
      i += 2;
    } else if (b == 0xFF) {
      if (i + 2 > stored.size()) break;
      out.append(static_cast<uint8_t>(stored[i + 1]), ' ');
      i += 2;
    } else {
      if (i + 3 > stored.size()) break;
      out.append(static_cast<uint8_t>(stored[i + 1]), stored[i + 2]);
      i += 3;
    }
  }
  if (out.size() > static_cast<size_t>(tl::kMaxDecodedLine)) out.resize(tl::kMaxDecodedLine);
  return out;
}

void Fail(const char* what) {
  std::fprintf(stderr, "codec fuzz: %s\n", what);
  std::abort();
}

void CheckLine(std::string_view stored) {
  const std::string expected = ReferenceDecode(stored);
  if (tl::DecodeLine(stored) != expected) Fail("DecodeLine differs from the reference");
  // Into a string that held something longer before: nothing of it stays.
  std::string reused(300, 'x');
  tl::DecodeLineInto(stored, reused);
  if (reused != expected) Fail("DecodeLineInto differs from the reference");
}

void CheckPage(std::string_view page, int lineCount, int linesPerPage) {
  // The page cut into its lines and each decoded, as the window does it.
  std::vector<std::string> lines(static_cast<size_t>(linesPerPage));
  tl::StoredPageCutter cut(static_cast<uint32_t>(page.size()), lineCount, linesPerPage);
  for (int i = 0; i < cut.Lines(); ++i) {
    const tl::StoredLine line = cut.Next(static_cast<uint8_t>(page[static_cast<size_t>(i)]));
    if (line.offset > page.size() || line.length > page.size() - line.offset) Fail("a line outside the page");
    lines[static_cast<size_t>(i)] = tl::DecodeLine(page.substr(line.offset, line.length));
  }
  const size_t table = std::min(page.size(), static_cast<size_t>(lineCount));
  size_t cursor = table;
  for (int i = 0; i < linesPerPage; ++i) {
    std::string expected;
    if (static_cast<size_t>(i) < table) {
      const size_t n = static_cast<uint8_t>(page[static_cast<size_t>(i)]);
      if (n > 0 && cursor < page.size()) expected = ReferenceDecode(page.substr(cursor, n));
      cursor += n;
    }
    if (lines[static_cast<size_t>(i)] != expected) Fail("the page's lines differ from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    // A stored line is at most 255 bytes; longer input is still decoded.
    CheckLine(rest.substr(0, 255));
    if (rest.size() > 255) CheckLine(rest);
    return 0;
  }
  if (rest.size() < 2) return 0;
  CheckPage(rest.substr(2), static_cast<uint8_t>(rest[0]), static_cast<uint8_t>(rest[1]));
  return 0;
}
