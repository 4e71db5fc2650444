/*
 * Queues parsed keys in order of arrival, leaving out key 0, which Next returns for an empty
 * queue.
 */
#include "platform/posix/input.h"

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

bool TerminalInput::DiscardKeys() {
  constexpr KeyCode kCtrlC = 3;
  // Looked for before the clear, which would lose it.
  const bool interrupt = std::find(keys_.begin(), keys_.end(), kCtrlC) != keys_.end();
  keys_.clear();
  return interrupt;
}

}  // namespace tl
