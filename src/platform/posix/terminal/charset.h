// The terminal's charset: the bytes that show each code page 437
// character, and the characters of typed bytes 0x80..0xFF.
//
// In UTF-8 every character has its glyph. In another charset (the
// locale's, through iconv) a character the charset lacks, or has only as
// more than one byte, shows as the program's ASCII form: the print job's
// conversion for 0x80..0xFF, so that frames stay frames, and plain marks
// for the graphic forms of 0x01..0x1F and 0x7F.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tl {

struct TerminalCharset {
  std::array<std::string, 256> glyphs;
  // Characters of the bytes 0x80..0xFF typed (0: none), or nothing for
  // UTF-8.
  std::optional<std::array<char32_t, 128>> upperHalf;
};

TerminalCharset Utf8Charset();
// The charset named by `codeset` (nl_langinfo(CODESET)); when iconv does
// not know it, plain ASCII.
TerminalCharset LocaleCharset(const std::string& codeset);

// The ASCII character that stands for a code page 437 byte.
char AsciiForm(uint8_t code);

}  // namespace tl
