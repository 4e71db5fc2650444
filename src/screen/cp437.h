// Code page 437, the character set of the PC text screen, in its graphic
// forms: 0x01 is the smiling face, 0x1F the down triangle, 0x7F the house
// and 0xFF the no-break space. The terminal shows the bytes by this table,
// typed characters become bytes by it, and the document builder reads and
// writes UTF-8 text through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

// The case folding of the whole system: the letters a to z become A to Z
// and back; no other byte changes (accented letters keep their case).
inline constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The Unicode character of a byte. 0x00 maps to U+0000.
char32_t Cp437ToUnicode(uint8_t code);

// The byte that shows `c`, or -1 when there is none. ASCII from 0x20 on
// and 0x00 stand for themselves; the other ASCII control characters have
// no byte (their bytes show the graphic forms). A few look-alike code
// points that fonts draw the same map too (Greek beta for sharp s, mu for
// the micro sign, the ohm sign, n-ary sum, element-of, phi and empty set).
int UnicodeToCp437(char32_t c);

// Appends the UTF-8 form of `c`.
void AppendUtf8(std::string& out, char32_t c);

// The character at the start of `s`, read as strict UTF-8: overlong forms,
// surrogates and values past U+10FFFF are invalid. An invalid sequence
// counts its bytes up to the one that does not belong; an incomplete one
// (the rest may come later) counts all of `s`.
struct Utf8Decoded {
  enum class Kind : uint8_t { kCharacter, kInvalid, kIncomplete };
  Kind kind = Kind::kIncomplete;
  size_t length = 0;
  char32_t ch = 0;
};
Utf8Decoded DecodeUtf8(std::string_view s);

// Appends the UTF-8 glyph that shows a byte on a terminal: 0x00 is a blank.
void AppendCp437Glyph(std::string& out, uint8_t code);

// Plain ASCII for printers without the PC characters: the line and block
// characters become | - and =, every other byte from 0x80 on +.
void ToAscii(std::string& text);

}  // namespace tl
