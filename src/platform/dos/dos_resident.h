// The resident engine on DOS: a terminate-and-stay-resident program behind
// a hot key. The interrupt hooks (resident.S) watch the keyboard and count
// the BIOS calls in progress; at the first safe timer tick, or at the DOS
// idle call, they switch to the program's own stack and call RunPopUp,
// which switches DOS to this process, checks that the interrupted program's
// screen is one the program can draw over and runs the program's pop-up
// entry, which keeps that screen and puts it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resident_engine.h"

namespace tl {

class DosResidentEngine final : public ResidentEngine {
 public:
  DosResidentEngine();
  DosResidentEngine(const DosResidentEngine&) = delete;
  DosResidentEngine& operator=(const DosResidentEngine&) = delete;

  ArmResult ArmPopUp(HotKey hotKey, std::string_view identText) override;
  int GoResident(std::string_view identText, const PopUpEntry& entry) override;
  ResidentHandle FindResidentCopy(std::string_view identText) override;
  int16_t RemoveResident(ResidentHandle handle, std::string_view identText) override;
  void PopDown() override { poppedDown_ = true; }
  void SelectEnvironment(int16_t selector) override { selector_ = selector; }
  std::string GetEnvironmentValue(std::string_view name) override;

  // The DOS error number of the last refusal (111, 112, 102), or 0.
  int16_t LastError() const { return lastError_; }
  // True while a pop-up runs.
  bool PoppedUp() const { return running_; }

  // Called by the hooks on the program's stack.
  void RunPopUp();
  void FinishPopUp();
  // A failure the program cannot go on from: shown on the last row, a key
  // awaited, then the pop-up ends. Only inside a pop-up.
  [[noreturn]] void AbortPopUp(const char* text);

 private:
  // The segment of the environment block that the selector names, or 0.
  uint16_t SelectedEnvironment();
  bool SaveForeground();
  void RestoreForeground();

  bool armed_ = false;
  bool running_ = false;
  bool poppedDown_ = false;
  bool skipped_ = false;
  bool aborted_ = false;
  bool removedSelf_ = false;
  int16_t lastError_ = 0;
  int16_t selector_ = 0;
  uint8_t dosMajor_ = 0, dosMinor_ = 0;
  PopUpEntry entry_;

  // The interrupted program, for the time of a pop-up.
  uint16_t foregroundPsp_ = 0;
  uint16_t dtaOffset_ = 0, dtaSegment_ = 0;
  // DOS's extended error as function 59h gave it, in the parameter list
  // that function 5D0Ah takes back: AX BX CX DX SI DI DS ES, a reserved
  // word, the computer and the process.
  std::array<uint16_t, 11> extendedError_{};
  std::array<uint16_t, 6> breakVectors_{};  // 1Bh, 23h, 24h: offset, segment
  uint8_t videoMode_ = 0, videoPage_ = 0;
  uint16_t cursorShape_ = 0, cursorPosition_ = 0;
};

}  // namespace tl
