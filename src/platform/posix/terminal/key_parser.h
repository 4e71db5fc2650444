// Turns the bytes a terminal sends into tokens: each token is the bytes of
// one key press, or of one sequence that means no key, with the PC key code
// they stand for (1..255 a code page 437 character, minus the PC scan code
// for keys without one, 0 none).
//
// The parser is a pure unit: it owns no file descriptor and reads no clock.
// The caller feeds it the bytes it reads with the time it read them and
// ticks it when the deadline it asks for has passed; a lone Esc, or any
// other start of a sequence that may go on, becomes a token only then.
//
// Every byte fed comes out in exactly one token, in order: a token's bytes,
// put together with those of the tokens before it, are the bytes fed. A
// sequence the parser does not know is one token without a key; its bytes
// never turn into keys of their own. Where a key has several modifiers, the
// PC key code is the one with Alt, else Ctrl, else Shift.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tl {

// Keys without a character of their own.
enum class KeyName : uint8_t {
  kBackspace, kTab, kEnter, kEscape, kSpace,
  kUp, kDown, kLeft, kRight, kBegin, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// Modifier bits as terminals count them in their parameters (less one).
inline constexpr uint8_t kModShift = 1;
inline constexpr uint8_t kModAlt = 2;
inline constexpr uint8_t kModCtrl = 4;

struct KeyToken {
  std::string bytes;
  KeyCode key = 0;         // 0: the bytes are no key of the PC keyboard
  uint8_t modifiers = 0;   // kModShift | kModAlt | kModCtrl, as the bytes tell
  uint8_t scanCode = 0;    // the PC scan code of the key pressed, 0 unknown

  bool operator==(const KeyToken&) const = default;
};

// A key sequence of the terminal's own terminfo entry.
struct TerminfoKey {
  std::string bytes;
  KeyName name;
  uint8_t modifiers = 0;
};

struct KeyParserSettings {
  // Keys of the terminal type; they are matched before the fixed forms.
  std::vector<TerminfoKey> terminfoKeys;
  // How long (ms) the start of a sequence waits for the rest of it.
  int64_t escapeDelay = 50;
  // How long an Esc alone at the end of what was read waits: a terminal
  // sends each key's bytes in one write, so the rest of a sequence seldom
  // comes later.
  int64_t loneEscDelay = 50;
  // The input charset's characters for bytes 0x80..0xFF (0: none), or
  // nothing for UTF-8.
  std::optional<std::array<char32_t, 128>> upperHalf;
};

class KeyParser {
 public:
  explicit KeyParser(KeyParserSettings settings = {});

  // Bytes read at time `now` (ms, any monotonic origin). Gives the tokens
  // that are complete; a start of a sequence waits for more bytes or for
  // its time to pass (first, a wait whose time passed before `now` ends).
  std::vector<KeyToken> Feed(std::string_view bytes, int64_t now);
  // Gives what waited, if its time has passed at `now`.
  std::vector<KeyToken> Tick(int64_t now);
  // When Tick has something to give, if bytes are waiting.
  std::optional<int64_t> Deadline() const;

  const KeyParserSettings& Settings() const { return settings_; }

 private:
  struct Parsed;
  Parsed ParseAt(std::string_view s, bool final) const;
  Parsed ParseEscape(std::string_view s, bool final) const;
  Parsed ParseCsi(std::string_view s, bool final) const;
  Parsed ParseSs3(std::string_view s, bool final) const;
  Parsed ParseCharacter(std::string_view s, bool final) const;
  void Drain(bool final, std::vector<KeyToken>& out);

  KeyParserSettings settings_;
  // The wait for what is pending.
  int64_t Delay() const;

  std::string pending_;      // bytes not yet in a token
  int64_t pendingSince_ = 0; // when the last of them arrived
  bool swallowing_ = false;  // inside an overlong control sequence
};

// What the key of each PC scan code from 0 to 57 sends alone on a US
// keyboard: its character, or Esc, DEL (Backspace), Tab and CR; 0 for the
// shift keys and the keys without a character.
inline constexpr std::string_view kScanCodeCharacters{
    "\0\x1b" "1234567890-=" "\x7f\t" "qwertyuiop[]" "\r\0" "asdfghjkl;'`" "\0\\zxcvbnm,./" "\0\0\0 ", 58};

// The KeyCode that a key name gives with modifiers (Alt before Ctrl before
// Shift), 0 when the PC keyboard has none.
KeyCode KeyNameCode(KeyName name, uint8_t modifiers);

}  // namespace tl
