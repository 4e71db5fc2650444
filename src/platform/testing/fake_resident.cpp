/*
 * Plays a resident program's life inside one process: a test queues events, and GoResident drains
 * the queue before it returns. ArmPopUp has to succeed first with the same identification text, or
 * GoResident refuses and leaves the queue full, which the destructor turns into an abort. Removing
 * the armed copy only sets a flag, so later presses are counted as passed on while other events
 * still run.
 */
#include "platform/testing/fake_resident.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/testing/testing_platform.h"

namespace tl {

FakeResidentEngine::~FakeResidentEngine() {
  if (!script_.empty() && !scriptMayNotRun_) {
    std::fprintf(stderr, "fake resident engine: %zu scripted event(s) never ran\n", script_.size());
    std::abort();
  }
}

void FakeResidentEngine::HotKeyPress(uint16_t screenCell) { script_.push_back(Event{true, screenCell, nullptr}); }

void FakeResidentEngine::Then(std::function<void()> event) {
  script_.push_back(Event{false, 0, std::move(event)});
}

void FakeResidentEngine::SetVariable(int16_t selector, const std::string& name, const std::string& value) {
  // The mask keeps the index within the four maps: 5 selects 1, and -1 selects 3.
  environments_[static_cast<size_t>(selector & 3)][name] = value;
}

ArmResult FakeResidentEngine::ArmPopUp(HotKey hotKey, std::string_view identText) {
  if (armed_) return ArmResult::kAlreadyArmed;
  if (std::find(others_.begin(), others_.end(), identText) != others_.end()) return ArmResult::kAlreadyResident;
  armed_ = true;
  hotKey_ = hotKey;
  armedIdent_ = std::string(identText);
  return ArmResult::kArmed;
}

int FakeResidentEngine::GoResident(std::string_view identText, const PopUpEntry& entry) {
  if (!armed_ || identText != armedIdent_) return 255;
  resident_ = true;
  while (!script_.empty()) {
    // The event leaves the queue before it runs, so its action may queue further events and the
    // loop still reaches them.
    Event event = std::move(script_.front());
    script_.pop_front();
    if (!event.press) {
      if (event.action) event.action();
      continue;
    }
    if (removed_) {
      ++passedOn_;
      continue;
    }
    platform_.FillScreen(event.cell);
    ++popUps_;
    inPopUp_ = true;
    poppedDown_ = false;
    entry.PopUp();
    inPopUp_ = false;
    // A pop-up that returns without calling PopDown counts as misuse too.
    if (!poppedDown_) misused_ = true;
  }
  return 0;
}

ResidentHandle FakeResidentEngine::FindResidentCopy(std::string_view identText) {
  auto it = std::find(others_.begin(), others_.end(), identText);
  // A handle is the position plus one, so the second copy gets 2 and 0 is left to mean none found.
  return it == others_.end() ? 0 : static_cast<ResidentHandle>(it - others_.begin()) + 1;
}

int16_t FakeResidentEngine::RemoveResident(ResidentHandle handle, std::string_view identText) {
  if (refuseRemoval_) return 0;
  if (handle == 0) {
    if (!resident_ || identText != armedIdent_) return 0;
    removed_ = true;
    return -1;
  }
  // Erasing moves later copies down by one, so the text has to match as well as the number.
  if (handle < 1 || static_cast<size_t>(handle) > others_.size() ||
      others_[static_cast<size_t>(handle - 1)] != identText) {
    return 0;
  }
  others_.erase(others_.begin() + (handle - 1));
  return -1;
}

void FakeResidentEngine::PopDown() {
  if (!inPopUp_ || poppedDown_) misused_ = true;
  poppedDown_ = true;
  ++popDowns_;
}

std::string FakeResidentEngine::GetEnvironmentValue(std::string_view name) {
  const auto& environment = environments_[static_cast<size_t>(selector_ & 3)];
  auto it = environment.find(std::string(name));
  return it == environment.end() ? std::string() : it->second;
}

}  // namespace tl
