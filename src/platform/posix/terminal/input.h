// Keyboard input on the terminal: the key parser fed with what the
// terminal sends, and the keys it gave waiting to be taken one at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/terminal/key_parser.h"

namespace tl {

// Esc followed by a printable character comes as the two keys: the
// program binds no key with Alt.
class TerminalInput {
 public:
  explicit TerminalInput(KeyParserSettings settings = {}) : parser_(std::move(settings)) {}

  void Configure(KeyParserSettings settings) { parser_ = KeyParser(std::move(settings)); }
  const KeyParserSettings& Settings() const { return parser_.Settings(); }

  // Bytes read at `now`; the time passing (a lone Esc is decided).
  void Feed(std::string_view bytes, int64_t now) { Take(parser_.Feed(bytes, now)); }
  void Tick(int64_t now) { Take(parser_.Tick(now)); }
  // When Tick has something to give.
  std::optional<int64_t> Deadline() const { return parser_.Deadline(); }

  bool HasKey() const { return !keys_.empty(); }
  // The next key, or 0.
  KeyCode Next();
  // Drops every key waiting; whether one of `wanted` was among them.
  bool DiscardKeys(std::initializer_list<KeyCode> wanted = {});

 private:
  void Take(const std::vector<KeyToken>& tokens);

  KeyParser parser_;
  std::deque<KeyCode> keys_;
};

}  // namespace tl
