#include "resident/resident.h"

#include <string>
#include <string_view>

#include "screen/text.h"
#include "ui/prompt.h"

namespace tl {
namespace {

constexpr std::string_view kRemoveFailed = "Unable to remove TSR.  Reboot Now";

// Why the copy does not go resident, in one line.
std::string_view RefusalText(ArmResult result) {
  switch (result) {
    case ArmResult::kAlreadyResident:
      return "TSR not installed.  This document is already resident here.";
    case ArmResult::kAlreadyArmed:
      return "TSR not installed.  A hot key is armed already.";
    case ArmResult::kUnavailable:
    case ArmResult::kHotKeyNotSent:
    case ArmResult::kArmed:
      break;
  }
  return "TSR not installed.  Pop-up mode is not available here.";
}

}  // namespace

std::string ResidentIdentity(std::string_view identText, std::string_view programPath) {
  // The identification text holds only the first 76 characters of the
  // path; the rest of a longer path tells such documents apart.
  std::string identity(identText);
  if (programPath.size() > identity.size()) identity += programPath.substr(identity.size());
  return identity;
}

HotKeyNote NoteOfHotKey(ResidentEngine& engine, HotKey hotKey) {
  HotKeyNote note;
  switch (engine.ReachOfHotKey(hotKey)) {
    case HotKeyReach::kEveryTerminal:
      break;
    case HotKeyReach::kSomeTerminals: {
      // A multiplexer passes only what every terminal sends.
      const std::string multiplexer = engine.Multiplexer();
      if (multiplexer.empty()) {
        note.mark = "(some terms)";
      } else {
        note.mark = "(not " + multiplexer + ")";
        note.refusal = multiplexer + " does not pass " + FormatHotKey(hotKey) + " to programs";
      }
      break;
    }
    case HotKeyReach::kNoTerminal:
      note.mark = "(not sent)";
      note.refusal = "no terminal sends " + FormatHotKey(hotKey) + " to a program";
      break;
  }
  return note;
}

ArmResult ArmHotKey(Platform& platform, HotKey hotKey, std::string_view identity) {
  ResidentEngine* engine = platform.Resident();
  if (engine == nullptr) return ArmResult::kUnavailable;
  // A hot key that never arrives would leave the copy out of reach.
  if (kSomeHotKeysMayNotArrive && !NoteOfHotKey(*engine, hotKey).refusal.empty()) return ArmResult::kHotKeyNotSent;
  return engine->ArmPopUp(hotKey, identity);
}

int GoResident(Platform& platform, ResidentState& state, ArmResult armed, HotKey hotKey,
               std::string_view identity, const PopUpEntry& entry) {
  ResidentEngine* engine = platform.Resident();
  if (armed != ArmResult::kArmed || engine == nullptr) {
    std::string reason = engine != nullptr && armed == ArmResult::kUnavailable ? engine->UnavailableReason() : "";
    if (kSomeHotKeysMayNotArrive && engine != nullptr && armed == ArmResult::kHotKeyNotSent) {
      reason = NoteOfHotKey(*engine, hotKey).refusal;
    }
    if (reason.empty()) {
      platform.WriteConsole(RefusalText(armed));
    } else {
      platform.WriteConsole("TSR not installed.  Pop-up mode is not available here: ");
      platform.WriteConsole(reason);
      platform.WriteConsole(".");
    }
    platform.WriteConsole("\n");
    return 0;
  }
  state.poppedUp = -1;
  platform.WriteConsole("TSR Installed.  Press <");
  platform.WriteConsole(FormatHotKey(hotKey));
  platform.WriteConsole("> to view document.\n");
  return engine->GoResident(identity, entry);
}

namespace {

constexpr int kMenuResized = -1;

// The hot-key menu's box with its choices.
void DrawHotKeyMenu(Screen& screen, ResidentEngine* engine, const std::array<HotKey, 4>& hotKeys) {
  OpenMenuWindow(screen, 20);
  FrameMenuWindow(screen, 8);
  FrameMenuWindow(screen, 18);
  FrameMenuWindow(screen, 20);
  screen.PrintAt("TSR Hot Keys", screen.BoxRow(7), screen.BoxColumn(33), kBarAttr);
  constexpr std::string_view kNumbers[4] = {"1) - ", "2) - ", "3) - ", "4) - "};
  for (size_t i = 0; i < 4; ++i) {
    const int16_t row = screen.BoxRow(static_cast<int>(10 + 2 * i));
    screen.PrintAt(kNumbers[i], row, screen.BoxColumn(28), kBarAttr);
    const std::string name = FormatHotKey(hotKeys[i]);
    screen.PrintAt(name, row, screen.BoxColumn(33), kBarAttr);
    // Whether the keyboard here sends it, beside it: at most 12
    // characters, which fit in the box after the longest name.
    if (kSomeHotKeysMayNotArrive && engine != nullptr) {
      screen.PrintAt(NoteOfHotKey(*engine, hotKeys[i]).mark, row, screen.BoxColumn(34 + static_cast<int>(name.size())),
                     kBarAttr);
    }
  }
  screen.PrintAt("Enter Selection:", screen.BoxRow(19), screen.BoxColumn(29), kBarAttr);
}

// The hot-key menu until a choice: its number 1 to 4, 0 for Esc, or
// kMenuResized when the size changed. `refused` is the number of the last
// choice refused (0: none), whose refusal stays on the message line.
int HotKeyMenuOnce(Screen& screen, ResidentEngine* engine, const std::array<HotKey, 4>& hotKeys, int& refused) {
  DrawHotKeyMenu(screen, engine, hotKeys);
  screen.ShowCursor();
  screen.MoveCursor(screen.BoxRow(19), screen.BoxColumn(46));
  for (;;) {
    if (kSomeHotKeysMayNotArrive && refused != 0) {
      ShowMessageLine(screen, NoteOfHotKey(*engine, hotKeys[static_cast<size_t>(refused - 1)]).refusal);
    }
    KeyCode k = screen.WaitKeyOrResize();
    if (k == key::kResized) return kMenuResized;
    int number = 0;
    if (k >= '1' && k <= '4') number = k - '0';
    if (k >= key::kF4 && k <= key::kF1) number = -k - 58;
    if (number != 0) {
      // One the keyboard here cannot send is refused, and the menu waits
      // for another choice.
      const std::string refusal = kSomeHotKeysMayNotArrive && engine != nullptr
                                      ? NoteOfHotKey(*engine, hotKeys[static_cast<size_t>(number - 1)]).refusal
                                      : std::string();
      if (refusal.empty()) return number;
      refused = number;
    }
    if (k == key::kEsc) return 0;
  }
}

// Whether pop-up mode can start here; when it cannot, the message line
// says why until a key is pressed, `repaint` drawing the screen again when
// its size changes meanwhile.
bool PopUpModeCanStart(Screen& screen, ResidentEngine* engine, const Repaint& repaint) {
  const std::string reason = engine != nullptr ? engine->UnavailableReason() : "";
  if (reason.empty()) return true;
  std::string text = "Pop-up mode cannot start: " + reason + ".";
  if (text.size() > 78) text.resize(78);
  MessageUntilKey(screen, text, static_cast<int16_t>(text.size() + 3), repaint);
  return false;
}

}  // namespace

std::optional<HotKey> RunHotKeyMenu(Screen& screen, ResidentEngine* engine, const std::array<HotKey, 4>& hotKeys,
                                    const Repaint& under) {
  // The menu stays under the reason pop-up mode cannot start.
  auto again = [&] {
    under();
    DrawHotKeyMenu(screen, engine, hotKeys);
  };
  int refused = 0;
  for (;;) {
    const int chosen = HotKeyMenuOnce(screen, engine, hotKeys, refused);
    if (chosen == 0) return std::nullopt;
    if (chosen > 0) {
      if (!PopUpModeCanStart(screen, engine, RepaintWith(again))) return std::nullopt;
      return hotKeys[static_cast<size_t>(chosen - 1)];
    }
    // The size changed: the backdrop and the menu again.
    under();
  }
}

bool RemoveFromPopUp(Screen& screen, Platform& platform, std::string_view identity, const Repaint& under) {
  ResidentEngine* engine = platform.Resident();
  const bool removed = engine != nullptr && engine->RemoveResident(0, identity) == -1;
  MessageUntilKey(screen, removed ? std::string_view("TSR Removed.  Press Return to Exit") : kRemoveFailed,
                  removed ? 45 : 40, under);
  return removed;
}

int16_t TakePageRequest(Platform& platform) {
  ResidentEngine* engine = platform.Resident();
  if (engine == nullptr) return 0;
  for (int16_t k = 2; k >= 0; --k) {
    engine->SelectEnvironment(k);
    auto n = static_cast<int16_t>(ReadNumber(engine->GetEnvironmentValue("TOMEPG")));
    if (n != 0) return n;
  }
  return 0;
}

void RemoveResidentCopy(Platform& platform, std::string_view identity) {
  ResidentEngine* engine = platform.Resident();
  ResidentHandle copy = engine ? engine->FindResidentCopy(identity) : 0;
  if (copy == 0) {
    platform.WriteConsole("Tomelark viewer not installed.\n");
    return;
  }
  if (engine->RemoveResident(copy, identity) == -1) {
    platform.WriteConsole(engine->RemovedCopyLeavesMemory()
                              ? "TSR viewer removed from memory.\n"
                              : "Tomelark Viewer unhooked.  Its hot key is free; it leaves memory when its shell ends.\n");
  } else {
    platform.WriteConsole(kRemoveFailed);
    platform.WriteConsole("\n");
  }
}

}  // namespace tl
