#include "document/stored_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64, 32 positions at a time with AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define TL_SCAN_WIDE 1
#include <immintrin.h>
#endif

namespace tl {
namespace {

bool IsLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// How often a character comes in running text, roughly, in hundredths of
// a percent: English letter frequencies, and 1% for anything else.
int Frequency(uint8_t c) {
  static constexpr int16_t kLetters[26] = {820, 150, 280, 430, 1270, 220, 200, 610, 700, 15, 77, 400, 240,
                                           670, 750, 190, 10,  600, 630, 910, 280, 98,  240, 15,  200, 7};
  return IsLetter(c) ? kLetters[c - 'A'] : 100;
}

#if TL_SCAN_WIDE
// Looks from k on while 32 + last bytes remain; returns true with k at the
// first candidate, or false with k where it stopped.
__attribute__((target("avx2"))) bool ScanWide(const StoredPattern& pattern, const uint8_t* bytes, size_t& k,
                                              size_t end, size_t last) {
  const __m256i leadFloor = _mm256_set1_epi8(static_cast<char>(0xFC));
  const __m256i m0 = _mm256_set1_epi8(static_cast<char>(pattern.mask[0]));
  const __m256i v0 = _mm256_set1_epi8(static_cast<char>(pattern.value[0]));
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(pattern.mask[last]));
  const __m256i v1 = _mm256_set1_epi8(static_cast<char>(pattern.value[last]));
  const bool anchored = pattern.length > 0;
  while (end - k >= 32 + last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
    __m256i hits = _mm256_cmpeq_epi8(_mm256_max_epu8(a, leadFloor), a);
    if (anchored) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + last));
      const __m256i first = _mm256_cmpeq_epi8(_mm256_and_si256(a, m0), v0);
      const __m256i second = _mm256_cmpeq_epi8(_mm256_and_si256(b, m1), v1);
      hits = _mm256_or_si256(hits, _mm256_and_si256(first, second));
    }
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    if (mask != 0) {
      k += static_cast<size_t>(__builtin_ctz(mask));
      return true;
    }
    k += 32;
  }
  return false;
}

bool HaveWideScan() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

StoredPattern MakeStoredPattern(std::string_view text) {
  StoredPattern pattern;
  // The stretches: runs of characters that are neither blanks nor 80-FF.
  // The one chosen is the one whose first and last characters, which the
  // scan looks at, come together least often.
  size_t bestStart = 0, bestLength = 0;
  int32_t bestRate = 0;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) pattern.leadsOnly = true;
    if (c == ' ' || c >= 0x80) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && static_cast<uint8_t>(text[j]) < 0x80) ++j;
    const size_t lastOfStretch = std::min(j, i + static_cast<size_t>(StoredPattern::kMaxStretch)) - 1;
    const int32_t first = Frequency(c);
    const int32_t rate = lastOfStretch == i ? first * 10000
                                            : first * Frequency(static_cast<uint8_t>(text[lastOfStretch]));
    if (bestLength == 0 || rate < bestRate || (rate == bestRate && j - i > bestLength)) {
      bestRate = rate;
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (pattern.leadsOnly) return pattern;
  if (bestLength == 0) {
    pattern.everyLine = true;
    return pattern;
  }
  if (bestLength > static_cast<size_t>(StoredPattern::kMaxStretch)) {
    bestLength = static_cast<size_t>(StoredPattern::kMaxStretch);
  }
  pattern.length = static_cast<int16_t>(bestLength);
  for (size_t k = 0; k < bestLength; ++k) {
    const uint8_t c = static_cast<uint8_t>(text[bestStart + k]);
    if (IsLetter(c)) {
      // Upper or lower case, and (for the first) as a space pair.
      pattern.mask[k] = 0x5F;
    } else {
      // The first may be a space pair; the rest are the byte itself.
      pattern.mask[k] = k == 0 ? 0x7F : 0xFF;
    }
    pattern.value[k] = c;
  }
  return pattern;
}

size_t RarestCharacter(std::string_view text) {
  size_t best = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (Frequency(static_cast<uint8_t>(text[i])) < Frequency(static_cast<uint8_t>(text[best]))) best = i;
  }
  return best;
}

bool StoredStretchAt(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end) {
  const size_t length = static_cast<size_t>(pattern.length);
  if (end - k < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if ((bytes[k + i] & pattern.mask[i]) != pattern.value[i]) return false;
  }
  return true;
}

size_t NextStoredCandidate(const StoredPattern& pattern, const uint8_t* bytes, size_t from, size_t end) {
  const bool anchored = pattern.length > 0;
  const size_t last = anchored ? static_cast<size_t>(pattern.length) - 1 : 0;
  const uint8_t firstMask = pattern.mask[0], firstValue = pattern.value[0];
  const uint8_t lastMask = pattern.mask[last], lastValue = pattern.value[last];
  size_t k = from;
#if TL_SCAN_WIDE
  if (HaveWideScan() && ScanWide(pattern, bytes, k, end, last)) return k;
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time: the first byte at k, the last at k + last,
  // and lead bytes at k.
  const __m128i leadFloor = _mm_set1_epi8(static_cast<char>(0xFC));
  const __m128i m0 = _mm_set1_epi8(static_cast<char>(firstMask));
  const __m128i v0 = _mm_set1_epi8(static_cast<char>(firstValue));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(lastMask));
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(lastValue));
  while (end - k >= 16 + last) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    __m128i hits = _mm_cmpeq_epi8(_mm_max_epu8(a, leadFloor), a);
    if (anchored) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + last));
      const __m128i first = _mm_cmpeq_epi8(_mm_and_si128(a, m0), v0);
      const __m128i second = _mm_cmpeq_epi8(_mm_and_si128(b, m1), v1);
      hits = _mm_or_si128(hits, _mm_and_si128(first, second));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(mask));
    k += 16;
  }
#endif
  for (; k < end; ++k) {
    const uint8_t b = bytes[k];
    if (b >= 0xFC) return k;
    if (anchored && end - k > last && (b & firstMask) == firstValue &&
        (bytes[k + last] & lastMask) == lastValue) {
      return k;
    }
  }
  return end;
}

}  // namespace tl
