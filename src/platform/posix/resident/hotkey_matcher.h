// Finds the armed hot key in the bytes the terminal sends to the resident
// copy. The bytes go through the key parser; the hot key's token is taken,
// and every other token's bytes go on to the shell's side untouched, in
// order. A start of a sequence (a lone Esc among them) is held only as long
// as the parser holds it. What comes inside a bracketed paste (between
// ESC [200~ and ESC [201~) is text, never the hot key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/terminal/key_parser.h"
#include "platform/resident_engine.h"

namespace tl {

// Whether a token is the hot key: its PC scan code and its Ctrl, Alt and
// Shift exactly as the hot key's shift mask says. A terminal cannot tell
// left Shift from right Shift, so either (or both) in the mask means Shift.
// Besides the parser's forms, the 8-bit forms of Ctrl+Alt+key (the control
// character with bit 7 set, raw or as UTF-8) and Esc Ctrl+H for
// Ctrl+Alt+Backspace count.
bool IsHotKey(const KeyToken& token, HotKey hotKey);

class HotKeyMatcher {
 public:
  explicit HotKeyMatcher(KeyParserSettings settings = {}) : parser_(std::move(settings)) {}

  // 0: nothing is taken, every byte goes on.
  void SetHotKey(HotKey hotKey) { hotKey_ = hotKey; }

  // The bytes fed, cut into runs for the shell's side and presses of the
  // hot key, in the order they came.
  struct Piece {
    bool hotKey = false;
    std::string bytes;
  };
  struct Result {
    std::vector<Piece> pieces;
    std::string passOn;  // all bytes for the shell's side
    int hotKeys = 0;     // presses of the hot key taken
  };
  Result Feed(std::string_view bytes, int64_t now);
  Result Tick(int64_t now);
  std::optional<int64_t> Deadline() const { return parser_.Deadline(); }

 private:
  Result Sort(const std::vector<KeyToken>& tokens, int64_t now);

  KeyParser parser_;
  HotKey hotKey_ = 0;
  // Inside a paste since; a paste whose end never came ends after a
  // pause of kPastePause.
  bool inPaste_ = false;
  int64_t lastPasted_ = 0;
  static constexpr int64_t kPastePause = 1000;
};

}  // namespace tl
