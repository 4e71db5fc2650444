// Hot keys: a 16-bit word with the shift mask (1 RightShift, 2 LeftShift,
// 4 Ctrl, 8 Alt) in the high byte and the PC scan code in the low byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

using HotKey = uint16_t;

// The readable name of a valid hot key ("Ctrl+Alt+D"), or the empty text
// for an invalid one.
std::string FormatHotKey(const HotKey& hotKey);

// The hot key of a name as FormatHotKey writes it ("Ctrl+Alt+D"), in any
// case, or 0 when the text names none.
HotKey ParseHotKeyName(std::string_view name);

}  // namespace tl
