// The platform on a Linux terminal, put together from its parts:
//   files.h         files and the printer
//   session.h       raw mode, the full screen, signals and the way back
//   input.h         the key parser and the keys waiting
//   output.h        the renderer, the size notice and when frames go out
//   capabilities.h  what the terminal can do, from TERM, COLORTERM, the
//                   locale and terminfo
//   charset.h       the locale's charset for glyphs and typed characters
//   event_loop.h    the watchers of the terminal and the wake-up pipe,
//                   and the timer of a lone Esc
// The screen and the keyboard are the controlling terminal, /dev/tty, so
// that standard output stays free for the program's messages and can be
// redirected.
//
// The cell array plays the part of video memory. It reaches the terminal
// when the program waits for a key (WaitForInput) and, every 50 ms, while
// a long operation polls the keyboard (ReadKey).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/capabilities.h"
#include "platform/posix/event_loop.h"
#include "platform/posix/files.h"
#include "platform/posix/input.h"
#include "platform/posix/output.h"
#include "platform/posix/pty_resident.h"
#include "platform/posix/session.h"

namespace tl {

// What a PosixPlatform works with; the defaults are the real ones.
struct PosixSetup {
  int tty = -1;                  // the terminal (not owned); -1: open /dev/tty
  EventClock* clock = nullptr;   // nullptr: the system's clock
  // nullopt: TERM, COLORTERM and ESCDELAY from the environment and the
  // codeset of the locale.
  std::optional<TerminalEnvironment> environment;
};

class PosixPlatform final : public Platform, private PosixFiles::Waiter {
 public:
  // Opens /dev/tty and keeps the command line. Only one PosixPlatform may
  // exist at a time: it installs the signal handlers that put the terminal
  // back.
  PosixPlatform(int argc, char** argv, PosixSetup setup = {});
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Whether there is a terminal; if not, why.
  bool HasTerminal() const { return tty_ >= 0; }
  const std::string& TerminalError() const { return ttyError_; }
  // Whether the terminal can show a full screen; if not, the line that
  // says why.
  bool CanShowFullScreen() const { return capabilities_.fullScreen; }
  const std::string& Refusal() const { return capabilities_.refusal; }

  // Leaves the full-screen display and raw mode if either is in effect:
  // the terminal is as the program found it. Safe to call more than once.
  void RestoreTerminal();

  // Files, and the printer behind the device names.
  int16_t OpenRead(std::string_view path) override { return files_.OpenRead(path); }
  int16_t CreateFile(std::string_view path) override { return files_.CreateFile(path); }
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count) override {
    return files_.ReadFile(handle, buffer, count);
  }
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) override {
    return files_.WriteFile(handle, buffer, count);
  }
  bool SeekFile(int16_t handle, int32_t offset) override { return files_.SeekFile(handle, offset); }
  int32_t FileLength(int16_t handle) override { return files_.FileLength(handle); }
  bool CloseFile(int16_t handle) override { return files_.CloseFile(handle); }
  std::span<const uint8_t> MapFile(int16_t handle) override { return files_.MapFile(handle); }
  void UnmapFile(int16_t handle) override { files_.UnmapFile(handle); }
  int16_t LastError() { return files_.LastError(); }
  std::string ErrorText() override { return files_.ErrorText(); }
  // For tests: how long a stuck output and the print system are waited for.
  void SetTimeLimits(int32_t writeMs, int32_t printerCloseMs) { files_.SetTimeLimits(writeMs, printerCloseMs); }

  void WriteConsole(std::string_view text) override;

  std::string ProgramPath() override;
  std::string CommandTail() override { return commandTail_; }

  uint16_t* VideoCells() override { return cells_.data(); }
  bool MonochromeSegment() override { return DisplayType() == 1; }
  CursorState GetCursor() override { return cursor_; }
  void SetCursorPosition(uint16_t position) override { cursor_.position = position; }
  void SetCursorShape(uint16_t shape) override { cursor_.shape = shape; }
  void Beep() override;
  int16_t DisplayType() override { return capabilities_.displayType; }
  int16_t ScreenRows() override;
  void ScreenLaidOut(int16_t rows) override {
    if (rows != output_.Rows()) output_.SetRows(rows);
  }
  void ScreenSaved() override;
  void ScreenRestored() override;

  KeyCode ReadKey() override;
  void WaitForInput() override;

  ResidentEngine* Resident() override;

 protected:
  // Blocks mapped from the system, which hands out zero pages untouched,
  // so a block costs only the pages the program has written.
  BlockMemory NewBlockMemory(uint32_t bytes) override;

 private:
  friend class PtyResidentEngine;

  TerminalSize QuerySize() const;
  void OnTerminalReadable(short revents);
  void ScheduleEscTimer();
  // Draws what changed (everything after a resize).
  void Present(int64_t now);
  // While the notice shows, keys are dropped; Ctrl+C leaves (and in a
  // pop-up Esc and F10 too).
  void DropKeysBehindNotice();
  KeyCode GoneKey();
  // While a write waits for its output: the keys typed meanwhile are read
  // as they come, and the screen is shown as it stands.
  Wake WaitToWrite(int fd, int64_t deadline) override;

  int tty_ = -1;
  bool ownTty_ = false;
  std::string ttyError_;
  std::string commandTail_;
  PosixFiles files_;

  std::array<uint16_t, kScreenCells> cells_{};
  CursorState cursor_;

  Capabilities capabilities_;
  SystemClock systemClock_;
  EventLoop loop_;
  std::unique_ptr<TerminalSession> session_;
  TerminalInput input_;
  TerminalOutput output_;
  std::string frame_;

  int escTimer_ = 0;
  int64_t lastLook_ = 0;
  int goneKeys_ = 0;
  // On the way out: every key is Esc, which leads out of every screen,
  // until the program has put the screen back.
  bool leaving_ = false;

  // What the program printed, which a resident copy shows again on the
  // screen it starts from.
  std::string consoleLog_;
  std::unique_ptr<PtyResidentEngine> resident_;
};

}  // namespace tl
