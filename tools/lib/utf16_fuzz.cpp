// Fuzzes the UTF-16 decoder: the text cut in two decodes as the whole, the
// result is valid UTF-8, and it encodes back to the input unless a unit
// that cannot be decoded became U+FFFD.
//
// Input: byte 0 picks the byte order (bit 0) and byte 1 the place of the
// cut; the rest is the UTF-16 text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utf16.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "utf16 fuzz: %s\n", what);
  std::abort();
}

// The code points of valid UTF-8, or fails.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) Fail("invalid UTF-8 lead byte");
    if (i + static_cast<size_t>(extra) >= s.size()) Fail("cut-off UTF-8 sequence");
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
      if ((t & 0xC0) != 0x80) Fail("invalid UTF-8 continuation byte");
      c = (c << 6) | (t & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Fail("invalid code point");
    out += c;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool bigEndian = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t cut = text.empty() ? 0 : data[1] % (text.size() + 1);

  std::string whole;
  tlb::Utf16Decoder all(bigEndian);
  all.Decode(text, whole);
  all.Finish(whole);
  std::string parts;
  tlb::Utf16Decoder two(bigEndian);
  two.Decode(text.substr(0, cut), parts);
  two.Decode(text.substr(cut), parts);
  two.Finish(parts);
  if (parts != whole) Fail("parts decode differently from the whole");

  std::string again;
  bool replaced = false;
  for (char32_t c : CodePoints(whole)) {
    if (c == 0xFFFD) replaced = true;
    auto put = [&](uint16_t u) {
      again += static_cast<char>(bigEndian ? u >> 8 : u & 0xFF);
      again += static_cast<char>(bigEndian ? u & 0xFF : u >> 8);
    };
    if (c >= 0x10000) {
      put(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(c));
    }
  }
  if (again != text && !replaced) Fail("does not encode back to the input");
  return 0;
}
