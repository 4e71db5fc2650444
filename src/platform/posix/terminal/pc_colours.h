// The PC's sixteen colours on a terminal: their places among the ANSI
// colours, and the CGA palette they are drawn with in true colour.
#pragma once

#include <cstdint>

namespace tl {

// PC colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as ANSI colour offsets (black, red, green, yellow, blue,
// magenta, cyan, white). The order only swaps red and blue, and cyan and
// yellow, so the same table turns an ANSI offset into a PC colour.
inline constexpr uint8_t kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The CGA palette, as 0xRRGGBB, by PC colour number.
inline constexpr uint32_t kCgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline constexpr int RedOf(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
inline constexpr int GreenOf(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
inline constexpr int BlueOf(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

}  // namespace tl
