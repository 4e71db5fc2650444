// The stored line form, written greedily from left to right.
#include <algorithm>
#include <cstdint>

#include "builder.h"

namespace tlb {
namespace {

constexpr uint8_t kEscape = 0xFC;
constexpr uint8_t kCharRun = 0xFD;
constexpr uint8_t kSpaceRun = 0xFF;
constexpr size_t kMaxRun = 255;

// Output goes through a pointer into room reserved beforehand: a line of
// n bytes never needs more than 2n + 2 stored bytes.
void Put(char*& out, uint8_t b) { *out++ = static_cast<char>(b); }

// Space pairs can carry a following byte 00-7B.
bool Pairable(uint8_t b) { return b < 0x7C; }

// `m` spaces (1..255). When `next` is pairable the last space may take it
// along; returns whether it did.
bool PutSpaces(char*& out, size_t m, bool pairable, uint8_t next) {
  if (pairable) {
    // Space pairs: two spaces per byte (A0), the last odd one paired with
    // the next byte. Space run: FF (m-1), then the last space with the
    // next byte. Ties go to the space run.
    if (m == 1) {
      Put(out, static_cast<uint8_t>(0x80 | next));
      return true;
    }
    size_t pairCost = (m % 2 == 1) ? (m + 1) / 2 : m / 2 + 1;
    if (pairCost < 3) {
      for (size_t k = 0; k < m / 2; ++k) Put(out, 0xA0);
      if (m % 2 == 1) {
        Put(out, static_cast<uint8_t>(0x80 | next));
        return true;
      }
      return false;  // the next byte is encoded on its own (it may start a run)
    }
    Put(out, kSpaceRun);
    Put(out, static_cast<uint8_t>(m - 1));
    Put(out, static_cast<uint8_t>(0x80 | next));
    return true;
  }
  if (m == 1) {
    Put(out, 0x20);
  } else if (m == 2) {
    Put(out, 0xA0);
  } else {
    Put(out, kSpaceRun);
    Put(out, static_cast<uint8_t>(m));
  }
  return false;
}

}  // namespace

std::string EncodeLine(std::string_view s) {
  const size_t n = s.size();
  std::string stored(2 * n + 2, '\0');
  char* out = stored.data();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    size_t r = 1;
    while (i + r < n && s[i + r] == s[i]) ++r;
    if (c == ' ') {
      i += r;
      while (r > kMaxRun) {
        Put(out, kSpaceRun);
        Put(out, static_cast<uint8_t>(kMaxRun));
        r -= kMaxRun;
      }
      const bool pairable = i < n && Pairable(static_cast<uint8_t>(s[i]));
      if (PutSpaces(out, r, pairable, pairable ? static_cast<uint8_t>(s[i]) : 0)) ++i;
      continue;
    }
    // Character runs pay off from four plain bytes, or from two bytes that
    // would each need an escape.
    const size_t minRun = c < 0x80 ? 4 : 2;
    i += r;
    while (r >= minRun) {
      size_t k = std::min(r, kMaxRun);
      Put(out, kCharRun);
      Put(out, static_cast<uint8_t>(k));
      Put(out, c);
      r -= k;
    }
    for (; r > 0; --r) {
      if (c >= 0x80) Put(out, kEscape);
      Put(out, c);
    }
  }
  stored.resize(static_cast<size_t>(out - stored.data()));
  return stored;
}

}  // namespace tlb
