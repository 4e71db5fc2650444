#include "document/stored_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tl {
namespace {

bool IsLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// How rare a character is in running text, roughly: higher is rarer.
int Rarity(uint8_t c) {
  // English letter frequencies, from the most common to the least.
  constexpr std::string_view kByFrequency = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  if (!IsLetter(c)) return 20;
  return static_cast<int>(kByFrequency.find(static_cast<char>(c)));
}

}  // namespace

StoredPattern MakeStoredPattern(std::string_view text) {
  StoredPattern pattern;
  // The stretches: runs of characters that are neither blanks nor 80-FF.
  size_t bestStart = 0, bestLength = 0;
  int bestScore = -1;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) pattern.leadsOnly = true;
    if (c == ' ' || c >= 0x80) {
      ++i;
      continue;
    }
    size_t j = i;
    int score = 0;
    while (j < text.size() && text[j] != ' ' && static_cast<uint8_t>(text[j]) < 0x80) {
      score += 4 + Rarity(static_cast<uint8_t>(text[j]));
      ++j;
    }
    if (score > bestScore) {
      bestScore = score;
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
