// Whatever the terminal sends, the bytes passed on to the shell's side and
// the hot-key presses taken, put back together in their order, are the
// bytes fed; every press taken is the hot key, and the bytes passed on hold
// no press of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/resident/hotkey_matcher.h"

namespace {

void Require(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr tl::HotKey kHotKeys[] = {0x0C20, 0x0C2F, 0x0C0F, 0x0C0E, 0x0E3B, 0x0820, 0x0144};
  const tl::HotKey hotKey = kHotKeys[data[0] % 7];
  // The second byte cuts the input into reads.
  const size_t step = 1 + data[1] % 16;
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  tl::HotKeyMatcher matcher;
  matcher.SetHotKey(hotKey);
  std::string joined;
  int presses = 0;
  auto take = [&](const tl::HotKeyMatcher::Result& r) {
    std::string passOn;
    int hot = 0;
    for (const auto& piece : r.pieces) {
      joined += piece.bytes;
      if (piece.hotKey) {
        ++hot;
        tl::KeyParser parser;
        auto tokens = parser.Feed(piece.bytes, 0);
        auto rest = parser.Tick(1000);
        tokens.insert(tokens.end(), rest.begin(), rest.end());
        Require(tokens.size() == 1 && tl::IsHotKey(tokens.front(), hotKey));
      } else {
        passOn += piece.bytes;
      }
    }
    Require(passOn == r.passOn && hot == r.hotKeys);
    presses += hot;
  };
  int64_t now = 0;
  for (size_t i = 0; i < input.size(); i += step) {
    take(matcher.Feed(input.substr(i, step), now));
    now += data[1] & 0x40 ? 60 : 1;
    take(matcher.Tick(now));
  }
  take(matcher.Tick(now + 10000));
  Require(!matcher.Deadline().has_value());
  Require(joined == input);
  return 0;
}
