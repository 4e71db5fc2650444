#include "document/stored_scan.h"

#include <algorithm>

#include "screen/cp437.h"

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

// How often a character comes in running text, roughly, in hundredths of a
// percent of all characters: the blank is the commonest of all, then the
// letters by their English frequencies, then digits and punctuation; an
// upper-case letter counts for both cases.
constexpr uint8_t kDigitRate = 40, kPunctuationRate = 60, kRareRate = 4;
int Frequency(uint8_t c) {
  static constexpr int16_t kLetters[26] = {650, 120, 220, 340, 1010, 180, 160, 490, 560, 12, 60, 320, 190,
                                           540, 600, 150, 8,   480, 500, 730, 220, 80,  190, 15,  160, 6};
  if (IsLetter(c)) return kLetters[c - 'A'];
  if (c == ' ') return 1700;
  if (c >= '0' && c <= '9') return kDigitRate;
  switch (c) {
    case '.': case ',': return 2 * kPunctuationRate;
    case '-': case '\'': case '"': case ':': case ')': case '(': case '/': case '*': case '=': case '>':
    case '<': case ';': case '_':
      return kPunctuationRate;
    default: return kRareRate;
  }
}

#if TL_SCAN_WIDE
// Looks from k on while 32 + last bytes (33 at least) remain; returns true with k at the
// first candidate, or false with k where it stopped.
__attribute__((target("avx2"))) bool ScanWide(const StoredPattern& pattern, const uint8_t* bytes, size_t& k,
                                              size_t end, size_t last) {
  // Lead bytes FC-FE: one more than them is FD-FF, and FF wraps to 00.
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i leadFloor = _mm256_set1_epi8(static_cast<char>(0xFD));
  const __m256i m0 = _mm256_set1_epi8(static_cast<char>(pattern.mask[0]));
  const __m256i v0 = _mm256_set1_epi8(static_cast<char>(pattern.value[0]));
  const __m256i m1 = _mm256_set1_epi8(static_cast<char>(pattern.mask[last]));
  const __m256i v1 = _mm256_set1_epi8(static_cast<char>(pattern.value[last]));
  const bool anchored = pattern.length > 0;
  const bool blanks = pattern.blanksAfterFirst;
  const size_t reach = last > 0 ? last : 1;
  while (end - k >= 32 + reach) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
    const __m256i up = _mm256_add_epi8(a, one);
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + 1));
    // FF 00, a run of no blanks, joins the bytes on either side of it.
    const __m256i emptyRun = _mm256_and_si256(_mm256_cmpeq_epi8(up, _mm256_setzero_si256()),
                                          _mm256_cmpeq_epi8(after, _mm256_setzero_si256()));
    __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(up, leadFloor), up), emptyRun);
    if (anchored) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + last));
      const __m256i first = _mm256_cmpeq_epi8(_mm256_and_si256(a, m0), v0);
      __m256i second = _mm256_cmpeq_epi8(_mm256_and_si256(b, m1), v1);
      if (blanks) {
        second = _mm256_or_si256(second, _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(0x20)),
                                                         _mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xFF)))));
      }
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
  if (bestLength == 1) {
    // A single character is found nearly everywhere. A character, blanks
    // and the next character are rarer: after the first, as one stored
    // byte, comes a space pair of the second (one blank), or two blanks as
    // one pair (A0), or a literal blank or a run of blanks (any number).
    int32_t pairRate = 0;
    size_t pairAt = 0, pairBlanks = 0;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
      const auto x = static_cast<uint8_t>(text[i]);
      if (x == ' ' || text[i + 1] != ' ') continue;
      size_t j = i + 1;
      while (j < text.size() && text[j] == ' ') ++j;
      if (j == text.size()) break;
      const auto y = static_cast<uint8_t>(text[j]);
      const int32_t rate = Frequency(x) * (j - i == 2 ? Frequency(y) : 200);
      if (pairBlanks == 0 || rate < pairRate) {
        pairRate = rate;
        pairAt = i;
        pairBlanks = j - i - 1;
      }
    }
    if (pairBlanks != 0 && pairRate < bestRate) {
      const auto x = static_cast<uint8_t>(text[pairAt]);
      const auto y = static_cast<uint8_t>(text[pairAt + 2]);
      pattern.length = 2;
      pattern.blanksAfterFirst = true;
      pattern.mask[0] = IsLetter(x) ? 0x5F : 0x7F;
      pattern.value[0] = x;
      if (pairBlanks == 1 && y <= 0x7B) {
        // The pair of the second, in either case for a letter.
        pattern.mask[1] = IsLetter(y) ? 0xDF : 0xFF;
        pattern.value[1] = static_cast<uint8_t>(y | 0x80);
      } else {
        pattern.mask[1] = 0xFF;
        pattern.value[1] = pairBlanks == 1 ? 0x20 : 0xA0;
      }
      return pattern;
    }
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

FoldedNeedle MakeFoldedNeedle(std::string_view upper) {
  FoldedNeedle needle;
  needle.text = upper.substr(0, 255);
  const auto rate = [&](size_t i) { return Frequency(static_cast<uint8_t>(needle.text[i])); };
  size_t first = 0;
  for (size_t i = 1; i < needle.text.size(); ++i) {
    if (rate(i) < rate(first)) first = i;
  }
  // The second: the rarest of the others, the farthest from the first
  // among equals.
  size_t second = first;
  for (size_t i = 0; i < needle.text.size(); ++i) {
    if (i == first) continue;
    const auto distance = [&](size_t k) { return k > first ? k - first : first - k; };
    if (second == first || rate(i) < rate(second) || (rate(i) == rate(second) && distance(i) > distance(second))) {
      second = i;
    }
  }
  needle.first = static_cast<uint8_t>(first);
  needle.second = static_cast<uint8_t>(second);
  return needle;
}

namespace {

bool FoldedAt(const char* at, std::string_view text) {
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = at[k];
    if (UpperAscii(c) != text[k]) return false;
  }
  return true;
}

}  // namespace

int16_t FindFolded(std::string_view line, const FoldedNeedle& needle) {
  const std::string_view text = needle.text;
  if (text.empty() || text.size() > line.size()) return 0;
  const size_t places = line.size() - text.size() + 1;
  const char* const data = line.data();
  const char a = text[needle.first];
  size_t i = 0;
#if defined(__SSE2__)
  {
    const char b = text[needle.second];
    // Sixteen places at a time by the two characters; a letter matches in
    // either case, as its byte with 20 set is the lower-case letter.
    const bool aLetter = a >= 'A' && a <= 'Z', bLetter = b >= 'A' && b <= 'Z';
    const __m128i aFold = _mm_set1_epi8(aLetter ? 0x20 : 0), bFold = _mm_set1_epi8(bLetter ? 0x20 : 0);
    const __m128i aWant = _mm_set1_epi8(static_cast<char>(aLetter ? a | 0x20 : a));
    const __m128i bWant = _mm_set1_epi8(static_cast<char>(bLetter ? b | 0x20 : b));
    for (; i + 16 <= places; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + needle.first));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + needle.second));
      const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, aFold), aWant),
                                         _mm_cmpeq_epi8(_mm_or_si128(y, bFold), bWant));
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (FoldedAt(data + at, text)) return static_cast<int16_t>(at + 1);
      }
    }
  }
#endif
  const char aLower = LowerAscii(a);
  for (; i < places; ++i) {
    const char c = data[i + needle.first];
    if ((c == a || c == aLower) && FoldedAt(data + i, text)) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

bool StoredStretchAt(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end) {
  const size_t length = static_cast<size_t>(pattern.length);
  if (end - k < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[k + i];
    if ((b & pattern.mask[i]) == pattern.value[i]) continue;
    if (i == 1 && pattern.blanksAfterFirst && (b == 0x20 || b == 0xFF)) continue;
    return false;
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
  // and at k a lead byte FC-FE or the run of no blanks FF 00.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i leadFloor = _mm_set1_epi8(static_cast<char>(0xFD));
  const __m128i m0 = _mm_set1_epi8(static_cast<char>(firstMask));
  const __m128i v0 = _mm_set1_epi8(static_cast<char>(firstValue));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(lastMask));
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(lastValue));
  const bool blanks = pattern.blanksAfterFirst;
  const size_t reach = last > 0 ? last : 1;
  while (end - k >= 16 + reach) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i up = _mm_add_epi8(a, one);
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + 1));
    // FF 00, a run of no blanks, joins the bytes on either side of it.
    const __m128i emptyRun = _mm_and_si128(_mm_cmpeq_epi8(up, _mm_setzero_si128()),
                                          _mm_cmpeq_epi8(after, _mm_setzero_si128()));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(up, leadFloor), up), emptyRun);
    if (anchored) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + last));
      const __m128i first = _mm_cmpeq_epi8(_mm_and_si128(a, m0), v0);
      __m128i second = _mm_cmpeq_epi8(_mm_and_si128(b, m1), v1);
      if (blanks) {
        second = _mm_or_si128(second, _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(0x20)),
                                                   _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xFF)))));
      }
      hits = _mm_or_si128(hits, _mm_and_si128(first, second));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(mask));
    k += 16;
  }
#endif
  for (; k < end; ++k) {
    const uint8_t b = bytes[k];
    if (ForcesExpansion(bytes, k, end)) return k;
    if (anchored && end - k > last && (b & firstMask) == firstValue) {
      const uint8_t l = bytes[k + last];
      if ((l & lastMask) == lastValue || (pattern.blanksAfterFirst && (l == 0x20 || l == 0xFF))) return k;
    }
  }
  return end;
}

}  // namespace tl
