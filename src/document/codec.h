// The stored form of a text line and its expansion. Lead bytes:
//   00-7F  the byte itself
//   80-FB  a space, then the byte AND 7F
//   FC x   the byte x, whatever it is
//   FD n x, FE n x   n copies of x
//   FF n   n spaces
// A stored line holds at most 255 bytes and decodes to at most 154
// characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// Expands one stored line. Never reads past the stored bytes and never
// produces more than 154 characters: a line that would decode longer is cut
// there, and an item cut off by the end of the line is dropped.
std::string DecodeLine(std::string_view stored);

// Expands into `out` (replacing its contents), reusing its storage.
void DecodeLineInto(std::string_view stored, std::string& out);

// Room DecodeLineTo needs: the longest line plus what a last item may
// write past it before it is cut.
inline constexpr size_t kDecodeBufferSize = 154 + 2;
// Expands into a buffer of kDecodeBufferSize bytes; returns the length.
size_t DecodeLineTo(std::string_view stored, char* out);

// Why a stored line breaks the rules above, or nullptr when it keeps them:
// an item cut off by the end of the line, a run of 0, or more than 154
// characters decoded. A line that keeps them decodes to exactly what it
// says.
const char* CheckStoredLine(std::string_view stored);

}  // namespace tl
