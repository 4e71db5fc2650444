// Fuzzes the scan of stored lines: wherever a line holds the text once
// expanded (the letters a to z in either case), the scan must stop in that
// line at an item that may hide the text or where the text may stand in
// stored form, so that the search expands it; the scan never reports a
// place outside what it was given, and never reads outside it (the
// sanitizers see that).
//
// Input: the first byte gives the text's length (1 to 25, its remainder
// by 25) and the bytes of a next line (its quotient), then the text
// (upper-cased as the search keeps it), then the stored bytes.
#include <algorithm>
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
  // The stored bytes in a buffer of their own, so that any read past them
  // shows: the line, then (data[0] / 25 of them, at most 10) the bytes of
  // the next line, which the scan runs on into, as it does over a page.
  const std::vector<uint8_t> bytes(data + 1 + length, data + size);
  const size_t next = std::min<size_t>(data[0] / 25, bytes.size());
  const size_t end = bytes.size() - next;
  const std::string decoded = tl::DecodeLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), end));

  const tl::StoredPattern pattern = tl::MakeStoredPattern(text);
  bool expanded = pattern.everyLine;
  for (size_t pos = 0; !expanded && pos < end;) {
    const size_t k = tl::NextStoredCandidate(pattern, bytes.data(), pos, bytes.size());
    if (k < pos || k > bytes.size()) Fail("a place outside the bytes");
    if (k >= end) break;
    if (tl::ForcesExpansion(pattern, bytes.data(), k, end) || tl::StoredStretchAt(pattern, bytes.data(), k, end)) {
      expanded = true;
    } else {
      pos = k + 1;
    }
  }
  if (HoldsFolded(decoded, text) && !expanded) Fail("a line that holds the text is passed over");
  return 0;
}
