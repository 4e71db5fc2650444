#include "document/codec.h"

#include <algorithm>

#include "document/trailer.h"

// On x86-64 the bulk of a line, its literal bytes and space pairs, is
// expanded sixteen stored bytes at a time with SSSE3 byte shuffles, when
// the processor has them. Everything else takes the portable loop.
#if defined(__x86_64__) && defined(__GNUC__)
#define TL_DECODE_SHUFFLE 1
#include <immintrin.h>
#endif

namespace tl {
namespace {

#if TL_DECODE_SHUFFLE
// For each pattern of space pairs among eight stored bytes (bit j set: byte
// j is a space pair), where each byte and each pair's space goes in the
// output, and how many pairs there are.
struct ExpandTables {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t pairCount[256];  // bits set in the pattern
  // Read from offset 16 - k: a shuffle that moves byte 16 - k + i to i.
  uint8_t shiftDown[32];
};

constexpr ExpandTables MakeExpandTables() {
  ExpandTables t{};
  for (int m = 0; m < 256; ++m) {
    int o = 0;
    for (int j = 0; j < 8; ++j) {
      if ((m >> j) & 1) {
        t.shuffle[m][o] = 15;  // the space kept in byte 15
        ++o;
      }
      t.shuffle[m][o] = static_cast<uint8_t>(j);
      ++o;
    }
    t.pairCount[m] = static_cast<uint8_t>(o - 8);
    for (; o < 16; ++o) t.shuffle[m][o] = 0x80;
  }
  for (int i = 0; i < 32; ++i) t.shiftDown[i] = static_cast<uint8_t>(i < 16 ? i : 0x80);
  return t;
}

constexpr ExpandTables kExpand = MakeExpandTables();

// Expands up to `count` (1-8) stored bytes, held in bytes 0-7 of x with
// their high bits cleared and a space in byte 15, whose high bits were
// `pairs`, at w; returns the new end of the output. Writes sixteen bytes.
__attribute__((target("ssse3"))) inline char* ExpandHalf(__m128i x, unsigned pairs, unsigned count,
                                                          char* w) {
  const __m128i pattern = _mm_load_si128(reinterpret_cast<const __m128i*>(kExpand.shuffle[pairs]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(x, pattern));
  return w + count + kExpand.pairCount[pairs & ((1u << count) - 1u)];
}

// Expands all sixteen bytes of x (none of them FC or above) at w.
__attribute__((target("ssse3"))) inline char* ExpandBlock(__m128i x, unsigned count, char* w) {
  const unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(x));
  const __m128i low7 = _mm_and_si128(x, _mm_set1_epi8(0x7F));
  const __m128i low = _mm_insert_epi16(low7, 0x2020, 7);
  const __m128i high = _mm_or_si128(_mm_srli_si128(low7, 8), _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                            0, 0, 0, 0, 0x20));
  w = ExpandHalf(low, pairs & 0xFF, count < 8 ? count : 8, w);
  if (count > 8) w = ExpandHalf(high, pairs >> 8, count - 8, w);
  return w;
}

// Expands literal bytes and space pairs from p on, up to the first lead
// byte FC-FF, the end of the line, or until the output comes within 32
// bytes of the limit. Moves p and w on.
__attribute__((target("ssse3"))) inline void ExpandBulk(const uint8_t* begin, const uint8_t*& p,
                                                        const uint8_t* end, char*& w, const char* limit) {
  const __m128i leadFloor = _mm_set1_epi8(static_cast<char>(0xFC));
  // Whole blocks of sixteen without a lead byte: the common case, kept
  // free of any dependence of p on the data.
  while (end - p >= 16 && limit - w >= 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes FC and above: their unsigned maximum with FC is themselves.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, leadFloor), x)) != 0) break;
    w = ExpandBlock(x, 16, w);
    p += 16;
  }
  // Then the part of a block up to its first lead byte, or the line's last
  // bytes.
  if (p >= end || limit - w < 32) return;
  const size_t left = static_cast<size_t>(end - p);
  __m128i x;
  unsigned valid = 0xFFFF;
  if (left >= 16) {
    x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if (end - begin >= 16) {
    // The line's last sixteen bytes, moved down so that p comes first.
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    x = _mm_shuffle_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpand.shiftDown + 16 - left)));
    valid = (1u << left) - 1u;
  } else {
    alignas(16) uint8_t tail[16] = {};
    __builtin_memcpy(tail, p, left);
    x = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
    valid = (1u << left) - 1u;
  }
  const unsigned leads =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, leadFloor), x))) & valid;
  const unsigned count = leads != 0 ? static_cast<unsigned>(__builtin_ctz(leads))
                                    : (left >= 16 ? 16u : static_cast<unsigned>(left));
  if (count == 0) return;
  w = ExpandBlock(x, count, w);
  p += count;
}

bool HaveShuffles() { return __builtin_cpu_supports("ssse3"); }
#endif

// Expands the item at p (p < end, w < limit); returns false at an item cut
// off by the end of the line, which is dropped.
inline bool DecodeItem(const uint8_t*& p, const uint8_t* end, char*& w, const char* limit) {
  const uint8_t b = *p++;
  if (b <= 0xFB) {
    // A literal byte or a space pair, without a branch between the two:
    // text alternates between them too often for prediction.
    const int pair = b >> 7;
    w[0] = static_cast<char>(pair ? ' ' : b);
    w[1] = static_cast<char>(b & 0x7F);
    w += 1 + pair;
  } else if (b == 0xFC) {
    if (p >= end) return false;
    *w++ = static_cast<char>(*p++);
  } else if (b == 0xFF) {
    if (p >= end) return false;
    const size_t n = std::min<size_t>(*p++, static_cast<size_t>(limit - w));
    std::fill_n(w, n, ' ');
    w += n;
  } else {  // FD, FE: character run
    if (end - p < 2) return false;
    const size_t n = std::min<size_t>(p[0], static_cast<size_t>(limit - w));
    std::fill_n(w, n, static_cast<char>(p[1]));
    w += n;
    p += 2;
  }
  return true;
}

size_t DecodePortable(const uint8_t* p, const uint8_t* end, char* out) {
  char* const limit = out + kMaxDecodedLine;
  char* w = out;
  while (p < end && w < limit && DecodeItem(p, end, w, limit)) {
  }
  return static_cast<size_t>(std::min(w, limit) - out);
}

#if TL_DECODE_SHUFFLE
__attribute__((target("ssse3"))) size_t DecodeShuffled(const uint8_t* const begin, const uint8_t* end,
                                                       char* out) {
  const uint8_t* p = begin;
  char* const limit = out + kMaxDecodedLine;
  char* w = out;
  while (p < end && w < limit) {
    ExpandBulk(begin, p, end, w, limit);
    if (p >= end || !DecodeItem(p, end, w, limit)) break;
  }
  return static_cast<size_t>(std::min(w, limit) - out);
}
#endif

}  // namespace

size_t DecodeLineTo(std::string_view stored, char* out) {
  const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
#if TL_DECODE_SHUFFLE
  if (HaveShuffles()) return DecodeShuffled(p, p + stored.size(), out);
#endif
  return DecodePortable(p, p + stored.size(), out);
}

const char* CheckStoredLine(std::string_view stored) {
  // Decoded item by item as DecodeLine does it, into room for one
  // character more than a line may have.
  char text[kMaxDecodedLine + 3];
  const char* const limit = text + kMaxDecodedLine + 1;
  const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
  const uint8_t* const end = p + stored.size();
  char* w = text;
  while (p < end) {
    const uint8_t lead = *p;
    if (lead >= 0xFD && end - p >= 2 && p[1] == 0) return "a run has the count 0";
    if (!DecodeItem(p, end, w, limit)) return "an item is cut off by the end of the line";
    if (w - text > kMaxDecodedLine) return "it decodes to more than 154 characters";
  }
  return nullptr;
}

void DecodeLineInto(std::string_view stored, std::string& out) {
  char text[kDecodeBufferSize];
  out.assign(text, DecodeLineTo(stored, text));
}

std::string DecodeLine(std::string_view stored) {
  std::string out;
  DecodeLineInto(stored, out);
  return out;
}

}  // namespace tl
