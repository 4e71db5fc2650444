// What a repaint may send: cursor moves (CUP), colours (SGR) and the
// cursor's visibility (DECTCEM), and no other escape sequence.
#pragma once

#include <cstddef>
#include <string>

namespace tltest {

inline bool OnlyCupSgrDectcem(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return false;
    size_t j = i + 2;
    bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    size_t start = j;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == ':')) ++j;
    if (j >= bytes.size()) return false;
    std::string params = bytes.substr(start, j - start);
    char final = bytes[j];
    if (privateMode ? !(params == "25" && (final == 'h' || final == 'l')) : !(final == 'H' || final == 'm')) {
      return false;
    }
    i = j;
  }
  return true;
}

}  // namespace tltest
