// Code page 437, the character set of the PC text screen, in its graphic
// forms: 0x01 is ☺, 0x1F ▼, 0x7F ⌂ and 0xFF the no-break space. The
// builder reads and writes UTF-8 text, so it needs both directions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tlb {

// 256 entries, indexed by byte. 0x00 maps to U+0000 (the viewer shows it
// as a blank); every other byte has its own visible character.
const char32_t* Cp437ToUnicode();

// The code page 437 byte that shows `c`, or -1 when there is none. The
// inverse of the table above, plus a few look-alike code points that
// fonts draw the same (Greek small beta for ß, micro sign and mu, ohm sign
// and Omega, n-ary sum and Sigma, element-of and epsilon, empty set and phi).
int UnicodeToCp437(char32_t c);

// Appends the UTF-8 form of `c` to `out`.
void AppendUtf8(char32_t c, std::string& out);

// The UTF-8 text of a code page 437 byte string, by the table above.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace tlb
