// Resident mode: the program stays behind a hot key and pops up over the
// program in the foreground.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "resident/hotkey.h"
#include "screen/screen.h"
#include "ui/field.h"

namespace tl {

struct ResidentState {
  // -1 in the resident copy, so in every pop-up; 0 in a normal run.
  int16_t poppedUp = 0;
};

// What tells a resident copy of this program file from every other: the
// identification text and the whole program path.
std::string ResidentIdentity(std::string_view identText, std::string_view programPath);
// What the hot-key menu says of a hot key on this keyboard: at most 12
// characters to show beside its name, and why it cannot be the hot key
// here (empty: it can).
struct HotKeyNote {
  std::string mark;
  std::string refusal;
};
HotKeyNote NoteOfHotKey(ResidentEngine& engine, HotKey hotKey);
// Arms the hot key for a copy of that identity; one that the keyboard
// here never sends is refused (kHotKeyNotSent).
ArmResult ArmHotKey(Platform& platform, HotKey hotKey, std::string_view identity);
// Once the screen is put back: when the hot key is armed, prints the
// installed message and stays resident until the copy ends, each hot key
// calling `entry`; returns the exit code. When it is not, says why in one
// line and returns 0.
int GoResident(Platform& platform, ResidentState& state, ArmResult armed, HotKey hotKey,
               std::string_view identity, const PopUpEntry& entry);
// The menu of the built-in hot keys over the main menu's backdrop, which
// `under` draws again when the terminal's size changes: the one chosen,
// or nothing on Esc or when pop-up mode cannot start here (the message
// line then says why until a key is pressed). Beside each, what the
// engine says of whether the keyboard here sends it; one it refuses
// cannot be chosen.
std::optional<HotKey> RunHotKeyMenu(Screen& screen, ResidentEngine* engine, const std::array<HotKey, 4>& hotKeys,
                                    const Repaint& under);
// The main menu's choice 3 inside a pop-up: removes this copy and says
// what happened, `under` drawing the screen again when its size changes
// meanwhile; true when it is removed.
bool RemoveFromPopUp(Screen& screen, Platform& platform, std::string_view identity, const Repaint& under = {});
// At each pop-up: the page that TOMEPG asks for, from the interrupted
// program's environment, then its parent's, then this program's own; 0
// for none.
int16_t TakePageRequest(Platform& platform);
// "/R" from a new run: removes the resident copy of this program file and
// prints what happened.
void RemoveResidentCopy(Platform& platform, std::string_view identity);

}  // namespace tl
