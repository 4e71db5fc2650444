// Looking for a text in stored lines without expanding them first.
//
// In a stored line, every byte outside the items FC x, FD n x, FE n x and
// FF n stands for one character (00-7F) or for a space and one character
// (80-FB); FF n stands for blanks only. A stretch of the text that holds no
// blank and no byte 80-FF is then stored as exactly one byte per
// character, its first as a byte or as a space pair, the rest as bytes,
// unless an escape or a character run (lead byte FC-FE) gives some of it,
// or a run of no blanks (FF 00, which no builder writes) stands inside it.
// So a line can only hold the text where that stored form stands, or where
// such an item is; every other line is passed over without decoding it,
// runs of blanks included. The letters a to z match either case.
#pragma once

#include <cstdint>
#include <string_view>

namespace tl {

// Whether the item that may begin at k (before end) can hide the text's
// stretch: a lead byte that stands for characters other than blanks
// (FC-FE), or FF 00, a run of no blanks at all, which joins the bytes
// around it.
inline bool ForcesExpansion(const uint8_t* bytes, size_t k, size_t end) {
  const uint8_t b = bytes[k];
  return (b >= 0xFC && b <= 0xFE) || (b == 0xFF && end - k > 1 && bytes[k + 1] == 0);
}

struct StoredPattern {
  static constexpr int kMaxStretch = 32;
  // Byte k of the stretch's stored form is any byte b with
  // (b & mask[k]) == value[k].
  uint8_t value[kMaxStretch] = {};
  uint8_t mask[kMaxStretch] = {};
  int16_t length = 0;
  // The text holds a byte 80-FF: only lines with a lead byte can hold it.
  bool leadsOnly = false;
  // Nothing narrows the search: every line has to be expanded.
  bool everyLine = false;
  // The stretch is a character, blanks and a character (length 2): its
  // second byte may also be a literal blank (20) or a run of blanks (FF).
  bool blanksAfterFirst = false;
};

// The pattern of a text whose letters are upper case (a-z never occur).
StoredPattern MakeStoredPattern(std::string_view text);

// A text to find in decoded lines, in upper case: places are tried by two
// of its characters, the rarest in running text (blanks are the commonest).
struct FoldedNeedle {
  std::string_view text;
  uint8_t first = 0, second = 0;  // positions in the text
};
FoldedNeedle MakeFoldedNeedle(std::string_view upper);

// The first position (1-based) of the needle in `line` with the letters a
// to z folded, or 0. Reads only line's bytes.
int16_t FindFolded(std::string_view line, const FoldedNeedle& needle);

// The first position k in [from, end) at which the stretch's stored form
// may begin, judged by its first and last bytes, or at which an item
// that ForcesExpansion stands; `end` when there is none. Reads only bytes[from .. end-1].
size_t NextStoredCandidate(const StoredPattern& pattern, const uint8_t* bytes, size_t from, size_t end);

// Whether the whole stored form of the stretch stands at k, before end.
bool StoredStretchAt(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end);

}  // namespace tl
