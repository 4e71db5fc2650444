/*
 * Builds the two tables of a terminal charset: the bytes to send for each code page 437 byte, and
 * the character for each typed byte from 0x80. For a locale's charset, each glyph begins as its
 * ASCII form and is replaced only where iconv finds a fitting single byte. A second pass with the
 * converter turned round fills the typed half. Both passes share one conversion helper, which
 * resets the descriptor first, so a character that failed leaves no state for the next.
 */
#include "platform/posix/terminal/charset.h"

#include <iconv.h>

#include <cerrno>

#include "screen/cp437.h"

namespace tl {
namespace {

// Converts `in` with `cd`; false when the charset cannot take all of it.
bool Convert(iconv_t cd, const std::string& in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // start afresh
  char buffer[16];
  char* source = const_cast<char*>(in.data());
  size_t sourceLeft = in.size();
  char* target = buffer;
  size_t targetLeft = sizeof buffer;
  if (iconv(cd, &source, &sourceLeft, &target, &targetLeft) == static_cast<size_t>(-1)) return false;
  // Writes out what a stateful charset needs to return to its initial state; those bytes count
  // towards the length the caller tests.
  if (iconv(cd, nullptr, nullptr, &target, &targetLeft) == static_cast<size_t>(-1)) return false;
  out.assign(buffer, static_cast<size_t>(target - buffer));
  return true;
}

}  // namespace

char AsciiForm(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  if (code >= 0x80) {
    std::string text(1, static_cast<char>(code));
    ToAscii(text);
    return text[0];
  }
  switch (code) {
    case 0x00: return ' ';
    case 0x10: case 0x1A: return '>';  // ► →
    case 0x11: case 0x1B: return '<';  // ◄ ←
    case 0x18: case 0x1E: return '^';  // ↑ ▲
    case 0x19: case 0x1F: return 'v';  // ↓ ▼
    case 0x12: case 0x17: case 0x1D: return '|';  // ↕ ↨ ↔
    default: return '*';
  }
}

TerminalCharset Utf8Charset() {
  TerminalCharset charset;
  for (int b = 0; b < 256; ++b) AppendCp437Glyph(charset.glyphs[static_cast<size_t>(b)], static_cast<uint8_t>(b));
  return charset;
}

TerminalCharset LocaleCharset(const std::string& codeset) {
  TerminalCharset charset;
  // The fallbacks go in first, so the table is complete even if iconv does not know the codeset.
  for (int b = 0; b < 256; ++b) charset.glyphs[static_cast<size_t>(b)] = std::string(1, AsciiForm(static_cast<uint8_t>(b)));
  std::array<char32_t, 128> upper{};

  const iconv_t out = iconv_open(codeset.c_str(), "UTF-8");
  if (out != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 1; b < 256; ++b) {
      const char32_t c = Cp437ToUnicode(static_cast<uint8_t>(b));
      if (c < 0x80) continue;  // ASCII, or the ASCII form of a control code
      std::string utf8;
      AppendUtf8(utf8, c);
      std::string bytes;
      // One byte for one column: a wider form could move the frames.
      if (Convert(out, utf8, bytes) && bytes.size() == 1 && static_cast<uint8_t>(bytes[0]) >= 0x80) {
        // In ISO-8859-1, byte 0x82 (é, U+00E9) becomes the single byte 0xE9.
        charset.glyphs[static_cast<size_t>(b)] = bytes;
      }
    }
    iconv_close(out);
  }
  const iconv_t in = iconv_open("UTF-8", codeset.c_str());
  if (in != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 0x80; b < 0x100; ++b) {
      std::string utf8;
      // A byte that is no character by itself, such as the lead byte of a longer one, keeps 0.
      if (!Convert(in, std::string(1, static_cast<char>(b)), utf8) || utf8.empty()) continue;
      // The one character.
      const Utf8Decoded d = DecodeUtf8(utf8);
      if (d.kind != Utf8Decoded::Kind::kCharacter || d.length != utf8.size()) continue;
      upper[static_cast<size_t>(b - 0x80)] = d.ch;
    }
    iconv_close(in);
  }
  charset.upperHalf = upper;
  return charset;
}

}  // namespace tl
