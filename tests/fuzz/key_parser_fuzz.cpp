// The key parser on any bytes, in any split into reads. Its properties:
// the tokens' bytes put together are exactly the bytes fed, and the same
// bytes give the same keys however the reads cut them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/terminal/key_parser.h"

namespace {

struct Result {
  std::string bytes;
  std::vector<tl::KeyToken> keys;  // the tokens with a key
};

void Take(std::vector<tl::KeyToken> tokens, Result& result) {
  for (tl::KeyToken& token : tokens) {
    result.bytes += token.bytes;
    if (token.key != 0) result.keys.push_back(std::move(token));
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the settings and the cuts.
  const uint8_t control = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  tl::KeyParserSettings settings;
  if (control & 1) {
    settings.terminfoKeys = {{"\x1b[[A", tl::KeyName::kF1, 0},
                             {"\x1b[[", tl::KeyName::kF2, 0},
                             {"\x1bOx", tl::KeyName::kHome, tl::kModShift},
                             {"\x1b[1;5D", tl::KeyName::kF12, 0}};
  }
  if (control & 2) {
    std::array<char32_t, 128> upper{};
    for (size_t i = 0; i < upper.size(); ++i) upper[i] = i % 7 ? static_cast<char32_t>(0x80 + i) : 0;
    settings.upperHalf = upper;
  }

  Result whole;
  {
    tl::KeyParser parser(settings);
    Take(parser.Feed(bytes, 0), whole);
    Take(parser.Tick(1000), whole);
    Check(!parser.Deadline().has_value());
  }

  Result pieces;
  {
    tl::KeyParser parser(settings);
    uint32_t state = control * 2654435761u + static_cast<uint32_t>(size);
    size_t pos = 0;
    int64_t now = 0;
    while (pos < bytes.size()) {
      state = state * 1103515245u + 12345u;
      const size_t take = 1 + (state >> 16) % ((control & 4) ? 3u : 17u);
      Take(parser.Feed(bytes.substr(pos, take), now), pieces);
      pos += take;
      now += 1;  // well within the wait for the rest of a sequence
      if (auto deadline = parser.Deadline()) Check(*deadline > now);
    }
    Take(parser.Tick(now + 1000), pieces);
    Check(!parser.Deadline().has_value());
  }

  Check(whole.bytes == bytes);
  Check(pieces.bytes == bytes);
  Check(whole.keys.size() == pieces.keys.size());
  for (size_t i = 0; i < whole.keys.size(); ++i) {
    Check(whole.keys[i].key == pieces.keys[i].key);
    Check(whole.keys[i].bytes == pieces.keys[i].bytes);
    Check(whole.keys[i].modifiers == pieces.keys[i].modifiers);
  }
  return 0;
}
