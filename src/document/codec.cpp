#include "document/codec.h"

#include <algorithm>

#include "document/trailer.h"

namespace tl {

void DecodeLineInto(std::string_view stored, std::string& out) {
  // Two bytes of room past the limit for the last literal or space pair;
  // runs are cut to the limit before they are written.
  out.resize(kMaxDecodedLine + 2);
  char* const begin = out.data();
  char* const limit = begin + kMaxDecodedLine;
  char* w = begin;
  const auto* p = reinterpret_cast<const uint8_t*>(stored.data());
  const auto* end = p + stored.size();
  while (p < end && w < limit) {
    uint8_t b = *p++;
    if (b <= 0xFB) {
      // A literal byte or a space pair, without a branch between the two:
      // text alternates between them too often for prediction.
      const int pair = b >> 7;
      w[0] = static_cast<char>(pair ? ' ' : b);
      w[1] = static_cast<char>(b & 0x7F);
      w += 1 + pair;
    } else if (b == 0xFC) {
      if (p >= end) break;  // cut-off escape: dropped
      *w++ = static_cast<char>(*p++);
    } else if (b == 0xFF) {
      if (p >= end) break;
      size_t n = std::min<size_t>(*p++, static_cast<size_t>(limit - w));
      std::fill_n(w, n, ' ');
      w += n;
    } else {  // FD, FE: character run
      if (end - p < 2) break;
      size_t n = std::min<size_t>(p[0], static_cast<size_t>(limit - w));
      std::fill_n(w, n, static_cast<char>(p[1]));
      w += n;
      p += 2;
    }
  }
  out.resize(static_cast<size_t>(std::min(w, limit) - begin));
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
