// Code page 437 for the builder: the shared table, and whole strings.
#pragma once

#include <string>
#include <string_view>

#include "screen/cp437.h"

namespace tlb {

using tl::AppendUtf8;
using tl::Cp437ToUnicode;
using tl::UnicodeToCp437;

// The UTF-8 text of a code page 437 byte string (0x00 as U+0000).
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace tlb
