#include "document/codec.h"

#include <algorithm>

#include "document/trailer.h"

namespace tl {

void DecodeLineInto(std::string_view stored, std::string& out) {
  char buffer[kMaxDecodedLine];
  int used = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
  const auto* end = p + stored.size();
  auto append = [&](char c, int count) {
    int room = kMaxDecodedLine - used;
    if (count > room) count = room;
    for (int i = 0; i < count; ++i) buffer[used + i] = c;
    used += count;
  };
  while (p < end && used < kMaxDecodedLine) {
    uint8_t b = *p++;
    if (b < 0x80) {
      buffer[used++] = static_cast<char>(b);
    } else if (b <= 0xFB) {
      append(' ', 1);
      append(static_cast<char>(b & 0x7F), 1);
    } else if (b == 0xFC) {
      if (p >= end) break;  // cut-off escape: dropped
      buffer[used++] = static_cast<char>(*p++);
    } else if (b == 0xFF) {
      if (p >= end) break;
      append(' ', *p++);
    } else {  // FD, FE: character run
      if (end - p < 2) break;
      int n = p[0];
      char x = static_cast<char>(p[1]);
      p += 2;
      append(x, n);
    }
  }
  out.assign(buffer, static_cast<size_t>(used));
}

std::string DecodeLine(std::string_view stored) {
  std::string out;
  DecodeLineInto(stored, out);
  return out;
}

void SplitPage(std::string_view pageBytes, int lineCount, int linesPerPage,
               std::string* lines) {
  if (lineCount < 0) lineCount = 0;
  size_t tableLength = std::min(pageBytes.size(), static_cast<size_t>(lineCount));
  size_t cursor = tableLength;
  for (int i = 0; i < linesPerPage; ++i) {
    std::string& line = lines[i];
    if (static_cast<size_t>(i) < tableLength) {
      size_t n = static_cast<uint8_t>(pageBytes[static_cast<size_t>(i)]);
      if (n > 0 && cursor < pageBytes.size()) {
        DecodeLineInto(pageBytes.substr(cursor, n), line);
        cursor += n;
        continue;
      }
      cursor += n;
    }
    line.clear();
  }
}

}  // namespace tl
