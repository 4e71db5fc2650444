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

// kEveryTerminal when its common form is read back as the hot key,
// kSomeTerminals when only its reporting form is, kNoTerminal when neither
// is (or the key has no form at all).
HotKeyReach ReachOf(HotKey hotKey);

// The multiplexer the program runs inside, from $TMUX and $TERM ("tmux",
// "screen"), or empty.
std::string MultiplexerOf(const char* tmuxVariable, const char* termVariable);

}  // namespace tl
