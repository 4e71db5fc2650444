// The platform on a Linux terminal. Files are ordinary POSIX files; the
// screen and the keyboard are the controlling terminal, /dev/tty, so that
// standard output stays free for the program's messages and can be
// redirected.
//
// The cell array plays the part of video memory. It reaches the terminal
// when the program waits for a key (WaitForInput) and, at most every 50 ms,
// while a long operation polls the keyboard (ReadKey), through a renderer
// that writes only what changed.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/terminal_renderer.h"

namespace tl {

class PosixPlatform final : public Platform {
 public:
  // Opens /dev/tty and keeps the command line. Only one PosixPlatform may
  // exist at a time: it installs the signal handlers that put the terminal
  // back.
  PosixPlatform(int argc, char** argv);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Whether /dev/tty could be opened; if not, why.
  bool HasTerminal() const { return tty_ >= 0; }
  const std::string& TerminalError() const { return ttyError_; }

  // Leaves the full-screen display and raw mode if either is in effect:
  // the terminal is as the program found it. Safe to call more than once.
  void RestoreTerminal();

  // Files.
  int16_t OpenRead(std::string_view path) override;
  int16_t CreateFile(std::string_view path) override;
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count) override;
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) override;
  bool SeekFile(int16_t handle, int32_t offset) override;
  int32_t FileLength(int16_t handle) override;
  bool CloseFile(int16_t handle) override;
  int16_t LastError() override { return lastError_; }

  void WriteConsole(std::string_view text) override;

  std::string ProgramPath() override;
  std::string CommandTail() override { return commandTail_; }

  uint16_t* VideoCells() override { return cells_.data(); }
  bool MonochromeSegment() override { return DisplayType() == 1; }
  CursorState GetCursor() override { return cursor_; }
  void SetCursorPosition(uint16_t position) override { cursor_.position = position; }
  void SetCursorShape(uint16_t shape) override { cursor_.shape = shape; }
  void Beep() override;
  int16_t DisplayType() override;
  void ScreenSaved() override;
  void ScreenRestored() override;

  KeyCode ReadKey() override;
  void WaitForInput() override;

 private:
  static constexpr int kMaxFiles = 16;
  // The entry in files_ of the handle that stands for the printer.
  static constexpr int kPrinterEntry = -2;

  // The printer behind the names PRN and LPT1..LPT3 is a job on the print
  // system's queue named by PRINTER, else LPDEST, else its default queue.
  // The job gets the bytes as UTF-8 text: code page 437 glyphs, with CR, LF
  // and form feed kept. One printer job is open at a time.
  struct PrinterJob;
  // The handle of a new printer job, or -1 (lastError_ set) when there is
  // no queue or the job cannot be started.
  int16_t OpenPrinter();
  int32_t WritePrinter(const uint8_t* buffer, int32_t count);
  // Ends the job: whether the print system took all of it.
  bool ClosePrinter();

  int Descriptor(int16_t handle);  // -1 (and EBADF) for a bad handle
  int16_t AddDescriptor(int fd);

  void ProbeTerminal();
  bool EnterRawMode();
  void LeaveRawMode();
  enum class LookResult { kTimeout, kInput, kInterrupted };
  // Polls the terminal for up to `timeoutMs` (-1: no limit) and feeds
  // what it sends to the decoder.
  LookResult Look(int timeoutMs);
  KeyCode TakeKey(int64_t now);
  KeyCode GoneKey();
  void Present(int64_t now);
  void AppendSizeNotice(int width, int height);
  void WriteTerminal(std::string_view bytes);

  int tty_ = -1;
  std::string ttyError_;
  std::string commandTail_;
  std::array<int, kMaxFiles> files_;
  int16_t lastError_ = 0;
  std::unique_ptr<PrinterJob> printer_;

  std::array<uint16_t, kScreenCells> cells_{};
  CursorState cursor_;

  // What the terminal can do, found once.
  bool probed_ = false;
  int16_t displayType_ = 7;
  bool alternateScreen_ = true;
  std::string term_;

  struct termios savedModes_ {};
  bool haveSavedModes_ = false;
  bool raw_ = false;
  bool fullScreen_ = false;

  TerminalRenderer renderer_;
  std::string frame_;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  int64_t lastPresent_ = 0;

  KeyDecoder decoder_;
  int64_t lastLook_ = 0;
  int64_t partialSince_ = 0;
  bool forceNext_ = false;
  bool ttyGone_ = false;
  int goneKeys_ = 0;
};

}  // namespace tl
