#include "platform/posix/terminal/input.h"

#include <algorithm>

namespace tl {

void TerminalInput::Take(const std::vector<KeyToken>& tokens) {
  for (const KeyToken& token : tokens) {
    // The program binds no key with Alt: Esc with a character after it
    // (typed within the Esc time, or Alt held) is Esc and the character.
    const std::string& b = token.bytes;
    if (b.size() == 2 && b[0] == '\x1b' && b[1] >= 0x20 && b[1] < 0x7F) {
      keys_.push_back(27);
      keys_.push_back(static_cast<KeyCode>(b[1]));
      continue;
    }
    if (token.key != 0) keys_.push_back(token.key);
  }
}

KeyCode TerminalInput::Next() {
  if (keys_.empty()) return 0;
  const KeyCode key = keys_.front();
  keys_.pop_front();
  return key;
}

bool TerminalInput::DiscardKeys(std::initializer_list<KeyCode> wanted) {
  const bool found = std::find_first_of(keys_.begin(), keys_.end(), wanted.begin(), wanted.end()) != keys_.end();
  keys_.clear();
  return found;
}

}  // namespace tl
