// Looking for a text in stored lines without expanding them first.
//
// In a stored line, every byte outside the items FC x, FD n x, FE n x and
// FF n stands for one character (00-7F) or for a space and one character
// (80-FB); FF n stands for blanks only. A stretch of the text that holds no
// blank and no byte 80-FF is then stored as exactly one byte per
// character, its first as a byte or as a space pair, the rest as bytes,
// unless an escape or a character run of one of the text's characters
// (FC-FE) gives some of it, or a run of nothing (FF 00, FD/FE 00 x, which
// no builder writes) stands inside it. So a line can only hold the text
// where that stored form stands, followed by the rest of the text in
// stored form, or where such an item is; every other line is passed over
// without decoding it, runs of blanks and of other characters included.
// The letters a to z match either case.
#pragma once

#include <cstdint>
#include <string_view>

namespace tl {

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
  // The text from the stretch's first character on (at most kMaxStretch
  // characters of it), which StoredStretchAt looks for.
  uint8_t tail[kMaxStretch] = {};
  int16_t tailLength = 0;
  // A third byte of the stretch that the scan looks at (0: none), the
  // rarest between the first and the last.
  int16_t middle = 0;
  // The characters of the text, the letters in upper case: bit c & 7 of
  // chars[c >> 3] for character c.
  uint8_t chars[32] = {};
  bool Holds(uint8_t c) const {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 0x20);
    return (chars[c >> 3] >> (c & 7)) & 1;
  }
};

// Whether the item that may begin at k (before end) can hide the text's
// stretch, so that the line has to be expanded: an escape or a character
// run of a character that the text holds, one cut off by the end, or a
// run of nothing (FD/FE 00 x, FF 00), which joins the bytes around it. An
// escape or a run of any other character can hold no part of the text,
// and the stretch, if the line holds it, stands before or after it in
// stored form.
inline bool ForcesExpansion(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end) {
  const uint8_t b = bytes[k];
  if (b < 0xFC) return false;
  const size_t after = end - k - 1;
  if (b == 0xFF) return after >= 1 && bytes[k + 1] == 0;
  if (b == 0xFC) return after < 1 || pattern.Holds(bytes[k + 1]);
  return after < 2 || bytes[k + 1] == 0 || pattern.Holds(bytes[k + 2]);
}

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
// may begin, judged by its first, middle and last bytes, or at which an
// item stands that ForcesExpansion (judged up to `end`); `end` when there
// is none. Reads only bytes[from .. end-1].
size_t NextStoredCandidate(const StoredPattern& pattern, const uint8_t* bytes, size_t from, size_t end);

// Whether the text from the stretch's first character on may stand at k,
// before end, in stored form: the first character as a byte or a space
// pair, the others as bytes, the blanks as literal blanks, space pairs and
// runs of blanks, exactly as many as the text has. An escape or a
// character run where a character is wanted may hold it, and so gives a
// yes; so does the end of the text.
bool StoredStretchAt(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end);

}  // namespace tl
