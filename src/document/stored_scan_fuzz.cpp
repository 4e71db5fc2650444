// Fuzzes the scan of stored lines: wherever a line holds the text once
// expanded (the letters a to z in either case), the scan must stop in that
// line at a lead byte or at the text's stretch in stored form, so that the
// search expands it; the scan never reports a place outside what it was
// given, and never reads outside it (the sanitizers see that).
//
// Input: the first byte gives the text's length (1 to 25), then the text
// (upper-cased as the search keeps it), then one stored line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/codec.h"
#include "document/stored_scan.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "stored scan fuzz: %s\n", what);
  std::abort();
}

bool HoldsFolded(std::string line, const std::string& text) {
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return line.find(text) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = 1 + data[0] % 25;
  if (size < 1 + length) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, length);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // The stored line in a buffer of its own, so that any read past it shows.
  const std::vector<uint8_t> line(data + 1 + length, data + size);
  const std::string decoded =
      tl::DecodeLine(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));

  const tl::StoredPattern pattern = tl::MakeStoredPattern(text);
  bool expanded = pattern.everyLine;
  for (size_t pos = 0; !expanded && pos < line.size();) {
    const size_t k = tl::NextStoredCandidate(pattern, line.data(), pos, line.size());
    if (k < pos || k > line.size()) Fail("a place outside the bytes");
    if (k == line.size()) break;
    if (tl::ForcesExpansion(line.data(), k, line.size()) || tl::StoredStretchAt(pattern, line.data(), k, line.size())) {
      expanded = true;
    } else {
      pos = k + 1;
    }
  }
  if (HoldsFolded(decoded, text) && !expanded) Fail("a line that holds the text is passed over");
  return 0;
}
