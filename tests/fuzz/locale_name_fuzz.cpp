// Whatever the environment holds, the charset is taken from a locale's
// name only when the name that counts (LC_ALL, else LC_CTYPE, else LANG)
// has a codeset part spelling UTF-8, and the case of the name does not
// matter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/terminal/capabilities.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three values cut at NULs; a value that is the byte 01 alone is unset.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string values[3];
  bool set[3] = {false, false, false};
  for (int i = 0; i < 3 && !text.empty(); ++i) {
    const size_t nul = text.find('\0');
    values[i] = std::string(text.substr(0, nul));
    set[i] = values[i] != "\x01";
    text = nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1);
  }
  const auto arg = [&](int i) { return set[i] ? values[i].c_str() : nullptr; };
  const bool utf8 = tl::LocaleNameSaysUtf8(arg(0), arg(1), arg(2));

  // The first value that is set and not empty is the one that counts.
  int chosen = -1;
  for (int i = 0; i < 3 && chosen < 0; ++i) {
    if (set[i] && !values[i].empty()) chosen = i;
  }
  if (chosen < 0) {
    Require(!utf8);
    return 0;
  }
  const std::string& name = values[chosen];
  Require(tl::LocaleNameSaysUtf8(name.c_str(), nullptr, nullptr) == utf8);
  Require(tl::LocaleNameSaysUtf8(nullptr, nullptr, Upper(name).c_str()) == utf8);
  if (utf8) {
    const size_t dot = name.find('.');
    Require(dot != std::string::npos && dot > 0 && name.find('/') == std::string::npos);
    std::string letters;
    for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) letters += c;
    }
    Require(letters == "utf8");
  }
  return 0;
}
