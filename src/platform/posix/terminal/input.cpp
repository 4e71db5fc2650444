#include "platform/posix/terminal/input.h"

#include <algorithm>

namespace tl {

void TerminalInput::Take(const std::vector<KeyToken>& tokens) {
  for (const KeyToken& token : tokens) {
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
