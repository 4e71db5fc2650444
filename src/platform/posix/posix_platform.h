// The platform on a Linux terminal, put together from its parts:
//   terminal/host.h     the terminal: event loop, session, keys, output,
//                       the cell array and the cursor
//   terminal/           the pieces of the host (session.h, input.h,
//                       key_parser.h, output.h, terminal_renderer.h,
//                       capabilities.h, charset.h, event_loop.h)
//   files/files.h       files; files/print_job.h the printer's job
//   resident/           the resident engine: a shell on a pty, relayed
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
#include "platform/posix/files/files.h"
#include "platform/posix/resident/pty_resident.h"
#include "platform/posix/terminal/capabilities.h"
#include "platform/posix/terminal/event_loop.h"
#include "platform/posix/terminal/host.h"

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
  bool HasTerminal() const { return host_->HasTerminal(); }
  const std::string& TerminalError() const { return ttyError_; }
  // Whether the terminal can show a full screen; if not, the line that
  // says why.
  bool CanShowFullScreen() const { return capabilities_.fullScreen; }
  const std::string& Refusal() const { return capabilities_.refusal; }

  // Leaves the full-screen display and raw mode if either is in effect:
  // the terminal is as the program found it. Safe to call more than once.
  void RestoreTerminal() { host_->Restore(); }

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
  bool CloseFile(int16_t handle) override {
    if (handle == unmapLater_) unmapLater_ = -1;
    return files_.CloseFile(handle);
  }
  std::span<const uint8_t> MapFile(int16_t handle) override {
    if (handle == unmapLater_) unmapLater_ = -1;
    return files_.MapFile(handle);
  }
  // Taking a large mapping down costs about as much as a frame: it waits
  // until the screen has gone out at the next wait for a key.
  void UnmapFile(int16_t handle) override {
    if (unmapLater_ >= 0 && unmapLater_ != handle) files_.UnmapFile(unmapLater_);
    unmapLater_ = handle;
  }
  // Takes the mapping that waits for the next wait for a key down now.
  void UnmapWaiting() {
    if (unmapLater_ >= 0) files_.UnmapFile(unmapLater_);
    unmapLater_ = -1;
  }
  int16_t LastError() { return files_.LastError(); }
  std::string ErrorText() override { return files_.ErrorText(); }
  // For tests: how long a stuck output and the print system are waited for.
  void SetTimeLimits(int32_t writeMs, int32_t printerCloseMs) { files_.SetTimeLimits(writeMs, printerCloseMs); }

  void WriteConsole(std::string_view text) override;

  std::string ProgramPath() override;
  std::string CommandTail() override { return commandTail_; }

  uint16_t* VideoCells() override { return host_->Cells().data(); }
  bool MonochromeSegment() override { return DisplayType() == 1; }
  CursorState GetCursor() override { return host_->Cursor(); }
  void SetCursorPosition(uint16_t position) override { host_->Cursor().position = position; }
  void SetCursorShape(uint16_t shape) override { host_->Cursor().shape = shape; }
  void Beep() override { host_->Beep(); }
  int16_t DisplayType() override { return capabilities_.displayType; }
  int16_t ScreenRows() override {
    return static_cast<int16_t>(TerminalOutput::RowsFor(host_->QuerySize()));
  }
  int16_t ScreenColumns() override {
    return static_cast<int16_t>(TerminalOutput::ColumnsFor(host_->QuerySize()));
  }
  void SetScreenSize(int16_t rows, int16_t columns) override { host_->SetScreenSize(rows, columns); }
  void ScreenLaidOut(int16_t rows) override { host_->ScreenLaidOut(rows); }
  void ScreenSaved() override { host_->ScreenSaved(); }
  void ScreenRestored() override { host_->ScreenRestored(); }

  KeyCode ReadKey() override { return host_->ReadKey(); }
  void WaitForInput() override {
    if (unmapLater_ < 0) {
      host_->WaitForInput();
      return;
    }
    host_->WaitForInput([this] { UnmapWaiting(); });
  }

  ResidentEngine* Resident() override;

 protected:
  // Blocks mapped from the system, which hands out zero pages untouched,
  // so a block costs only the pages the program has written.
  BlockMemory NewBlockMemory(uint32_t bytes) override;

 private:
  Wake WaitToWrite(int fd, int64_t deadline) override;

  bool ownTty_ = false;
  int tty_ = -1;
  std::string ttyError_;
  std::string commandTail_;
  Capabilities capabilities_;
  SystemClock systemClock_;
  EventClock& clock_;
  PosixFiles files_;
  // The file whose mapping goes at the next wait for a key, or -1.
  int16_t unmapLater_ = -1;
  std::unique_ptr<TerminalHost> host_;

  // What the program printed, which a resident copy shows again on the
  // screen it starts from.
  std::string consoleLog_;
  std::unique_ptr<PtyResidentEngine> resident_;
};

}  // namespace tl
