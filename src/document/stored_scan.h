// Looking for a text in stored lines without expanding them first.
//
// In a stored line without a lead byte FC-FF, every byte stands for one
// character (00-7F) or for a space and one character (80-FB). A stretch of
// the text that holds no blank and no byte 80-FF is then stored as exactly
// one byte per character: its first character as a byte or as a space pair,
// the rest as bytes. So a line can only hold the text where that stored
// form stands, or where a lead byte is; every other line is passed over
// without decoding it. The letters a to z match either case.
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
};

// The pattern of a text whose letters are upper case (a-z never occur).
StoredPattern MakeStoredPattern(std::string_view text);

// The position in `text` (upper case) of its rarest character in running
// text, roughly; 0 for an empty text.
size_t RarestCharacter(std::string_view text);

// The first position k in [from, end) at which the stretch's stored form
// may begin, judged by its first and last bytes, or at which a lead byte
// FC-FF stands; `end` when there is none. Reads only bytes[from .. end-1].
size_t NextStoredCandidate(const StoredPattern& pattern, const uint8_t* bytes, size_t from, size_t end);

// Whether the whole stored form of the stretch stands at k, before end.
bool StoredStretchAt(const StoredPattern& pattern, const uint8_t* bytes, size_t k, size_t end);

}  // namespace tl
