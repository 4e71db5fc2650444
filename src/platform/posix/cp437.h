// Code page 437, the character set of the PC text screen, and Unicode.
// The table holds the graphic forms of all 256 codes: 0x01 is the smiling
// face and 0x7F the house, as on the PC screen, not control characters.
#pragma once

#include <cstdint>
#include <string>

namespace tl {

// The Unicode character that shows code page 437 byte `code` on a terminal.
// Code 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 byte of a typed Unicode character: 0x20..0x7E for
// ASCII, 0x80..0xFF for the accented letters, box drawing and symbols;
// -1 when the character has no such form. The graphic forms of the
// control codes (0x01..0x1F, 0x7F) are never typed, so they give -1.
int UnicodeToCp437(char32_t ch);

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

// Appends the UTF-8 glyph of code page 437 byte `code` to `out`.
inline void AppendCp437Glyph(std::string& out, uint8_t code) {
  if (code >= 0x20 && code < 0x7F) {
    out.push_back(static_cast<char>(code));
  } else {
    AppendUtf8(out, Cp437ToUnicode(code));
  }
}

}  // namespace tl
