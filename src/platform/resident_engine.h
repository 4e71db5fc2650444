// The resident engine: what the program needs of the system to stay behind
// a hot key and pop up over the program in the foreground. A platform that
// cannot do this hands out no engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

using HotKey = uint16_t;

// A resident copy found by FindResidentCopy; 0 means none, and passed to
// RemoveResident it means this program itself.
using ResidentHandle = int32_t;

// The program's one pop-up entry: the engine calls it at each hot key, with
// the screen of the interrupted program in the cell array. It returns after
// the program has called PopDown. A plain function and its context, so
// that an engine needs nothing of the program's types.
struct PopUpEntry {
  void (*run)(void* context) = nullptr;
  void* context = nullptr;
  // Puts back what a pop-up that cannot go on had taken (the interrupted
  // program's screen, files), where the engine ends it without the
  // program's exit path.
  void (*abandon)(void* context) = nullptr;
  void PopUp() const {
    if (run != nullptr) run(context);
  }
  void Abandon() const {
    if (abandon != nullptr) abandon(context);
  }
};

// Why ArmPopUp refused.
enum class ArmResult : uint8_t {
  kArmed,
  kAlreadyArmed,     // this process has armed a hot key already
  kAlreadyResident,  // a copy with the same identification is resident here
  kUnavailable,      // the engine cannot watch the keyboard here
  kHotKeyNotSent,    // the keyboard here never sends the hot key (the program's own check)
};

// A build for the PC itself (TOMELARK_PC_KEYBOARD) watches the keyboard at
// its interrupt, where every hot key arrives; a terminal may send no form
// of some, so only there does the hot-key menu ask the engine about them.
#ifdef TOMELARK_PC_KEYBOARD
inline constexpr bool kSomeHotKeysMayNotArrive = false;
#else
inline constexpr bool kSomeHotKeysMayNotArrive = true;
#endif

// How far a hot key reaches the program from the keyboard.
enum class HotKeyReach : uint8_t {
  kEveryTerminal,  // every terminal sends it in a form read as this hot key
  kSomeTerminals,  // only terminals that report every modifier of a key do
  kNoTerminal,     // no terminal sends it to a program
};

class ResidentEngine {
 public:
  // Records the hot key; refuses when this process is armed already or when
  // a copy with the same identification text is resident where this one
  // would see its keys.
  virtual ArmResult ArmPopUp(HotKey hotKey, std::string_view identText) = 0;
  // Keeps the program behind the armed hot key and calls entry at each
  // press. Returns only when the resident copy ends, with the exit code of
  // the process (255 when it could not go resident at all).
  virtual int GoResident(std::string_view identText, const PopUpEntry& entry) = 0;
  // Another resident copy whose identification text is exactly this one.
  virtual ResidentHandle FindResidentCopy(std::string_view identText) = 0;
  // -1 removed (unhooked), 0 refused.
  virtual int16_t RemoveResident(ResidentHandle handle, std::string_view identText) = 0;
  // Whether a removed copy leaves memory at once. A copy that something
  // still runs through (on Linux, the shell it started) is only unhooked,
  // and ends when that ends.
  virtual bool RemovedCopyLeavesMemory() const { return true; }
  // Why ArmPopUp would answer kUnavailable now, in a few words ("the
  // folder of the copies is open to others"); empty when it would not.
  virtual std::string UnavailableReason() { return {}; }
  // Whether the keyboard here sends a hot key.
  virtual HotKeyReach ReachOfHotKey(HotKey) { return HotKeyReach::kEveryTerminal; }
  // The terminal multiplexer the program runs inside ("tmux", "screen"),
  // which passes only what every terminal sends; empty for none.
  virtual std::string Multiplexer() { return {}; }
  // Ends the running pop-up: the interrupted program continues once the
  // pop-up entry has returned.
  virtual void PopDown() = 0;
  // Bit 2: the interrupted program instead of this one; bit 1: that
  // process's parent instead.
  virtual void SelectEnvironment(int16_t selector) = 0;
  // The value of the variable of exactly this name in the selected
  // environment, or the empty text.
  virtual std::string GetEnvironmentValue(std::string_view name) = 0;

 protected:
  ~ResidentEngine() = default;
};

}  // namespace tl
