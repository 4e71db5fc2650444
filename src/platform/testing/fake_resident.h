// A resident engine for tests: the life of the resident copy is a script of
// hot-key presses and other events, run by GoResident in order. Each press
// fills the screen with the interrupted program's screen and calls the
// program's pop-up entry, unless the copy has been removed, in which case
// the key goes on to the foreground program.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/resident_engine.h"

namespace tl {

class TestingPlatform;

class FakeResidentEngine final : public ResidentEngine {
 public:
  explicit FakeResidentEngine(TestingPlatform& platform) : platform_(platform) {}
  // Ends the test process when scripted events never ran: the copy never
  // went resident, or ended before them.
  ~FakeResidentEngine();
  FakeResidentEngine(const FakeResidentEngine&) = delete;
  FakeResidentEngine& operator=(const FakeResidentEngine&) = delete;

  // --- The script, run once the copy is resident.
  // A press of the hot key over a screen of `screenCell` everywhere.
  void HotKeyPress(uint16_t screenCell = 0x0720);
  // Anything else: a check, a change of environment, a file deleted.
  void Then(std::function<void()> event);

  // --- Setting up.
  // A variable in one of the four environments (selector 0..3).
  void SetVariable(int16_t selector, const std::string& name, const std::string& value);
  // Other copies resident already, by identification text.
  void AddOtherCopy(const std::string& identText) { others_.push_back(identText); }
  void RefuseRemoval() { refuseRemoval_ = true; }
  // Pop-up mode cannot start, for this reason.
  void SetUnavailable(std::string reason) { unavailable_ = std::move(reason); }
  // Whether the keyboard sends a hot key (every terminal does unless
  // set), and the multiplexer around the program.
  void SetHotKeyReach(HotKey hotKey, HotKeyReach reach) { reaches_[hotKey] = reach; }
  void SetMultiplexer(std::string name) { multiplexer_ = std::move(name); }
  // For a test in which the copy is meant not to run the script.
  void ScriptMayNotRun() { scriptMayNotRun_ = true; }

  // --- Looking at the results.
  bool Armed() const { return armed_; }
  HotKey ArmedHotKey() const { return hotKey_; }
  const std::string& ArmedIdent() const { return armedIdent_; }
  bool WentResident() const { return resident_; }
  bool Removed() const { return removed_; }
  int PopUps() const { return popUps_; }
  int PopDowns() const { return popDowns_; }
  // Hot-key presses that reached the foreground program.
  int PassedOn() const { return passedOn_; }
  // Set when PopDown was called outside a pop-up, or twice in one.
  bool Misused() const { return misused_; }
  const std::vector<std::string>& OtherCopies() const { return others_; }

  // --- ResidentEngine.
  ArmResult ArmPopUp(HotKey hotKey, std::string_view identText) override;
  int GoResident(std::string_view identText, const PopUpEntry& entry) override;
  ResidentHandle FindResidentCopy(std::string_view identText) override;
  int16_t RemoveResident(ResidentHandle handle, std::string_view identText) override;
  void PopDown() override;
  void SelectEnvironment(int16_t selector) override { selector_ = selector; }
  std::string GetEnvironmentValue(std::string_view name) override;
  std::string UnavailableReason() override { return unavailable_; }
  HotKeyReach ReachOfHotKey(HotKey hotKey) override {
    auto it = reaches_.find(hotKey);
    return it == reaches_.end() ? HotKeyReach::kEveryTerminal : it->second;
  }
  std::string Multiplexer() override { return multiplexer_; }

 private:
  struct Event {
    bool press = false;
    uint16_t cell = 0;
    std::function<void()> action;
  };

  TestingPlatform& platform_;
  std::deque<Event> script_;
  std::array<std::map<std::string, std::string>, 4> environments_;
  std::vector<std::string> others_;
  std::string unavailable_;
  std::map<HotKey, HotKeyReach> reaches_;
  std::string multiplexer_;
  int16_t selector_ = 0;
  bool armed_ = false;
  HotKey hotKey_ = 0;
  std::string armedIdent_;
  bool resident_ = false;
  bool removed_ = false;
  bool refuseRemoval_ = false;
  bool scriptMayNotRun_ = false;
  bool inPopUp_ = false;
  bool poppedDown_ = false;
  bool misused_ = false;
  int popUps_ = 0;
  int popDowns_ = 0;
  int passedOn_ = 0;
};

}  // namespace tl
