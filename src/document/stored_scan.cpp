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

#if defined(__SSE2__)
// Of the places k + i for the bits i of `anchors` (the stretch may begin
// there) and of `leads` (an item's lead byte may stand there), the first
// that is a candidate: an anchor, or an item that ForcesExpansion; 32
// where none is.
inline unsigned FirstStop(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end, unsigned anchors,
                          unsigned leads) {
  for (unsigned mask = anchors | leads; mask != 0; mask &= mask - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
    if (((anchors >> i) & 1) != 0 ? StoredStretchAt(pattern, bytes, k + i, end)
                                   : ForcesExpansion(pattern, bytes, k + i, end)) {
      return i;
    }
  }
  return 32;
}
#endif

#if TL_SCAN_WIDE
// The patterns' bytes for the wide scan.
struct WideBytes {
  __m256i m0, v0, mm, vm, m1, v1;
};

// For the 32 places from k on: where the stretch may begin (`hits`) and
// where a lead byte FC-FE or a run of no blanks (FF 00) stands (`leads`).
template <bool kAnchored, bool kMiddle, bool kBlanks>
__attribute__((target("avx2"), always_inline)) inline void WideBlock(const WideBytes& w, const uint8_t* bytes, size_t k,
                                                                     size_t middle, size_t last, __m256i& hits,
                                                                     __m256i& leads) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
  // Lead bytes FC-FE: one more than them is FD-FF, and FF wraps to 00.
  const __m256i up = _mm256_add_epi8(a, _mm256_set1_epi8(1));
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + 1));
  // FF 00, a run of no blanks, joins the bytes on either side of it.
  const __m256i emptyRun = _mm256_and_si256(_mm256_cmpeq_epi8(up, _mm256_setzero_si256()),
                                            _mm256_cmpeq_epi8(after, _mm256_setzero_si256()));
  leads = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(up, _mm256_set1_epi8(static_cast<char>(0xFD))), up),
                          emptyRun);
  if constexpr (!kAnchored) {
    hits = _mm256_setzero_si256();
  } else {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + last));
    __m256i first = _mm256_cmpeq_epi8(_mm256_and_si256(a, w.m0), w.v0);
    if constexpr (kMiddle) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k + middle));
      first = _mm256_and_si256(first, _mm256_cmpeq_epi8(_mm256_and_si256(c, w.mm), w.vm));
    }
    __m256i second = _mm256_cmpeq_epi8(_mm256_and_si256(b, w.m1), w.v1);
    if constexpr (kBlanks) {
      second = _mm256_or_si256(second, _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(0x20)),
                                                       _mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(0xFF)))));
    }
    hits = _mm256_and_si256(first, second);
  }
}

// Looks from k on while 32 + last bytes (33 at least) remain, 64 places at
// a time while there is room; returns true with k at the first candidate,
// or false with k where it stopped.
template <bool kAnchored, bool kMiddle, bool kBlanks>
__attribute__((target("avx2"))) bool ScanWideWith(const StoredPattern& pattern, const uint8_t* bytes, size_t& k,
                                                  size_t end, size_t last) {
  const size_t middle = static_cast<size_t>(pattern.middle);
  const WideBytes w{_mm256_set1_epi8(static_cast<char>(pattern.mask[0])),
                    _mm256_set1_epi8(static_cast<char>(pattern.value[0])),
                    _mm256_set1_epi8(static_cast<char>(pattern.mask[middle])),
                    _mm256_set1_epi8(static_cast<char>(pattern.value[middle])),
                    _mm256_set1_epi8(static_cast<char>(pattern.mask[last])),
                    _mm256_set1_epi8(static_cast<char>(pattern.value[last]))};
  const size_t reach = last > 0 ? last : 1;
  __m256i hits0, leads0, hits1, leads1;
  while (end - k >= 64 + reach) {
    WideBlock<kAnchored, kMiddle, kBlanks>(w, bytes, k, middle, last, hits0, leads0);
    WideBlock<kAnchored, kMiddle, kBlanks>(w, bytes, k + 32, middle, last, hits1, leads1);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(hits0, leads0), _mm256_or_si256(hits1, leads1));
    if (!_mm256_testz_si256(any, any)) {
      unsigned at = FirstStop(pattern, bytes, k, end, static_cast<unsigned>(_mm256_movemask_epi8(hits0)),
                              static_cast<unsigned>(_mm256_movemask_epi8(leads0)));
      if (at < 32) {
        k += at;
        return true;
      }
      at = FirstStop(pattern, bytes, k + 32, end, static_cast<unsigned>(_mm256_movemask_epi8(hits1)),
                     static_cast<unsigned>(_mm256_movemask_epi8(leads1)));
      if (at < 32) {
        k += 32 + at;
        return true;
      }
    }
    k += 64;
  }
  while (end - k >= 32 + reach) {
    WideBlock<kAnchored, kMiddle, kBlanks>(w, bytes, k, middle, last, hits0, leads0);
    const unsigned at = FirstStop(pattern, bytes, k, end, static_cast<unsigned>(_mm256_movemask_epi8(hits0)),
                                  static_cast<unsigned>(_mm256_movemask_epi8(leads0)));
    if (at < 32) {
      k += at;
      return true;
    }
    k += 32;
  }
  return false;
}

bool ScanWide(const StoredPattern& pattern, const uint8_t* bytes, size_t& k, size_t end, size_t last) {
  if (pattern.length == 0) return ScanWideWith<false, false, false>(pattern, bytes, k, end, last);
  if (pattern.middle != 0) return ScanWideWith<true, true, false>(pattern, bytes, k, end, last);
  if (pattern.blanksAfterFirst) return ScanWideWith<true, false, true>(pattern, bytes, k, end, last);
  return ScanWideWith<true, false, false>(pattern, bytes, k, end, last);
}

bool HaveWideScan() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

namespace {

void SetTail(StoredPattern& pattern, std::string_view text) {
  const size_t length = std::min<size_t>(text.size(), StoredPattern::kMaxStretch);
  for (size_t k = 0; k < length; ++k) pattern.tail[k] = static_cast<uint8_t>(text[k]);
  pattern.tailLength = static_cast<int16_t>(length);
}

}  // namespace

StoredPattern MakeStoredPattern(std::string_view text) {
  StoredPattern pattern;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(UpperAscii(ch));
    pattern.chars[c >> 3] = static_cast<uint8_t>(pattern.chars[c >> 3] | (1u << (c & 7)));
  }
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
      SetTail(pattern, text.substr(pairAt));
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
  SetTail(pattern, text.substr(bestStart));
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
  // The middle byte looked at: the rarest of those between.
  for (size_t k = 1; k + 1 < bestLength; ++k) {
    if (pattern.middle == 0 || Frequency(static_cast<uint8_t>(text[bestStart + k])) <
                                   Frequency(static_cast<uint8_t>(text[bestStart + static_cast<size_t>(pattern.middle)]))) {
      pattern.middle = static_cast<int16_t>(k);
    }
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
  const uint8_t* const tail = pattern.tail;
  const size_t length = static_cast<size_t>(pattern.tailLength);
  if (length == 0 || k >= end) return false;
  // A byte that stands for the character c, a letter in either case.
  const auto is = [](uint8_t b, uint8_t c) { return b == c || (c >= 'A' && c <= 'Z' && b == (c | 0x20)); };
  // An escape or a character run at j, where the character c is wanted:
  // no when it stands for another character or is cut off by the end,
  // else perhaps (a run of none joins what is around it).
  const auto item = [&](size_t j, uint8_t c) {
    if (bytes[j] == 0xFC) return end - j > 1 && is(bytes[j + 1], c);
    return end - j > 2 && (bytes[j + 1] == 0 || is(bytes[j + 2], c));
  };
  size_t j = k;
  // The first character, itself or after a blank.
  if (bytes[j] >= 0xFC) return true;
  if (!is(bytes[j] & 0x7F, tail[0])) return false;
  ++j;
  size_t i = 1;
  while (i < length) {
    if (j >= end) return false;
    const uint8_t b = bytes[j];
    if (tail[i] != ' ') {
      // A run of blanks stands for none of it, unless it is a run of none.
      if (b == 0xFF) return end - j > 1 && bytes[j + 1] == 0;
      if (b >= 0xFC) return item(j, tail[i]);
      if (!is(b, tail[i])) return false;
      ++j;
      ++i;
      continue;
    }
    // m blanks, then the character after them, if any.
    size_t m = 0;
    while (i + m < length && tail[i + m] == ' ') ++m;
    const bool last = i + m == length;
    size_t seen = 0;
    bool paired = false;  // the character after the blanks came with the last one
    while (seen < m && !paired) {
      if (j >= end) return false;
      const uint8_t c = bytes[j];
      if (c == 0x20) {
        ++seen;
        ++j;
      } else if (c == 0xFF) {
        if (end - j < 2) return false;
        seen += bytes[j + 1];
        j += 2;
      } else if (c >= 0xFC) {
        return item(j, ' ');
      } else if (c >= 0x80) {
        // A space pair: a blank and a character, which may be a blank too.
        ++seen;
        ++j;
        if ((c & 0x7F) == ' ') {
          ++seen;
        } else {
          if (seen != m) return false;
          if (last) return true;
          if (!is(c & 0x7F, tail[i + m])) return false;
          paired = true;
        }
      } else {
        return false;  // a character where a blank is wanted
      }
    }
    // More blanks than the text has match only blanks that end it.
    if (seen > m) return last;
    i += m + (paired ? 1 : 0);
  }
  return true;
}

size_t NextStoredCandidate(const StoredPattern& pattern, const uint8_t* bytes, size_t from, size_t end) {
  const bool anchored = pattern.length > 0;
  const size_t last = anchored ? static_cast<size_t>(pattern.length) - 1 : 0;
  const uint8_t firstMask = pattern.mask[0], firstValue = pattern.value[0];
  const uint8_t lastMask = pattern.mask[last], lastValue = pattern.value[last];
  const size_t middle = static_cast<size_t>(pattern.middle);
  const uint8_t middleMask = pattern.mask[middle], middleValue = pattern.value[middle];
  size_t k = from;
#if TL_SCAN_WIDE
  if (HaveWideScan() && ScanWide(pattern, bytes, k, end, last)) return k;
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time: the first byte at k, the middle at k +
  // middle, the last at k + last, and at k a lead byte FC-FE or the run of
  // no blanks FF 00, of which only those that ForcesExpansion stop.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i leadFloor = _mm_set1_epi8(static_cast<char>(0xFD));
  const __m128i m0 = _mm_set1_epi8(static_cast<char>(firstMask));
  const __m128i v0 = _mm_set1_epi8(static_cast<char>(firstValue));
  const __m128i m1 = _mm_set1_epi8(static_cast<char>(lastMask));
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(lastValue));
  const __m128i mm = _mm_set1_epi8(static_cast<char>(middleMask));
  const __m128i vm = _mm_set1_epi8(static_cast<char>(middleValue));
  const bool blanks = pattern.blanksAfterFirst;
  const size_t reach = last > 0 ? last : 1;
  while (end - k >= 16 + reach) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    const __m128i up = _mm_add_epi8(a, one);
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + 1));
    // FF 00, a run of no blanks, joins the bytes on either side of it.
    const __m128i emptyRun = _mm_and_si128(_mm_cmpeq_epi8(up, _mm_setzero_si128()),
                                          _mm_cmpeq_epi8(after, _mm_setzero_si128()));
    const __m128i leads = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(up, leadFloor), up), emptyRun);
    __m128i hits = _mm_setzero_si128();
    if (anchored) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + last));
      __m128i first = _mm_cmpeq_epi8(_mm_and_si128(a, m0), v0);
      if (middle != 0) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + middle));
        first = _mm_and_si128(first, _mm_cmpeq_epi8(_mm_and_si128(c, mm), vm));
      }
      __m128i second = _mm_cmpeq_epi8(_mm_and_si128(b, m1), v1);
      if (blanks) {
        second = _mm_or_si128(second, _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(0x20)),
                                                   _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xFF)))));
      }
      hits = _mm_and_si128(first, second);
    }
    const unsigned anchors = static_cast<unsigned>(_mm_movemask_epi8(hits));
    const unsigned at = FirstStop(pattern, bytes, k, end, anchors, static_cast<unsigned>(_mm_movemask_epi8(leads)));
    if (at < 16) return k + at;
    k += 16;
  }
#endif
  for (; k < end; ++k) {
    const uint8_t b = bytes[k];
    if (ForcesExpansion(pattern, bytes, k, end)) return k;
    if (anchored && end - k > last && (b & firstMask) == firstValue &&
        (bytes[k + middle] & middleMask) == middleValue) {
      const uint8_t l = bytes[k + last];
      if (((l & lastMask) == lastValue || (pattern.blanksAfterFirst && (l == 0x20 || l == 0xFF))) &&
          StoredStretchAt(pattern, bytes, k, end)) {
        return k;
      }
    }
  }
  return end;
}

}  // namespace tl
