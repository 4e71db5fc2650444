// Small text helpers shared by every screen: numbers in and out, trimming
// and upper-casing of code page 437 byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/cp437.h"

namespace tl {

// Reads an integer from a text. Leading blanks are skipped. After "&" the
// character that follows is skipped too (as in &H0C20) and the rest is read
// as hexadecimal digits up to the first character that is not one;
// otherwise an optional sign is followed by decimal digits up to the first
// non-digit. No digits read as 0. Computed in 32 bits, wrapping.
int32_t ReadNumber(std::string_view text);

// Decimal text of a number, with a "-" for negatives.
std::string DecimalText(int32_t value);

// The text without trailing blanks and NUL characters.
std::string_view TrimTrailing(std::string_view text);

// Letters a to z become A to Z; no other byte changes.
void UpperCaseInPlace(std::string& text);

}  // namespace tl
