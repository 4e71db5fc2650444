// Which hot keys a terminal can send to the resident copy. A terminal
// sends a key in the form every terminal uses (xterm's, which tmux and
// screen also send to their panes), and a few terminals send some keys
// in a form that tells every modifier (CSI u). A hot key reaches the copy
// when the bytes of one of these forms are read back as that hot key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/resident_engine.h"

namespace tl {

// The modifiers of a hot key as a terminal counts them: Shift, Alt, Ctrl
// (kModShift, kModAlt, kModCtrl); left and right Shift are one key to it.
uint8_t TerminalModifiers(HotKey hotKey);

// The bytes a terminal sends for the key of a PC scan code with
// terminal modifiers, in the form every terminal uses; empty when it
// sends nothing for it.
std::string CommonKeyBytes(uint8_t scanCode, uint8_t modifiers);
// The same key in the form that tells every modifier; empty where there
// is no such form.
std::string ReportingKeyBytes(uint8_t scanCode, uint8_t modifiers);

enum class HotKeyReach : uint8_t {
  kEveryTerminal,  // its common form is read as the hot key
  kSomeTerminals,  // only its reporting form is: tmux and screen never pass it
  kNoTerminal,     // neither form is, or there is none
};
HotKeyReach ReachOf(HotKey hotKey);

// The multiplexer the program runs inside, from $TMUX and $TERM ("tmux",
// "screen"), or empty.
std::string MultiplexerOf(const char* tmuxVariable, const char* termVariable);

// What the hot-key menu says of a hot key on a terminal inside that
// multiplexer (empty: none): at most 12 characters beside its name, and
// why it cannot be chosen (empty: it can).
struct HotKeyNote {
  std::string mark;
  std::string refusal;
};
HotKeyNote NoteOf(HotKey hotKey, const std::string& multiplexer);

}  // namespace tl
