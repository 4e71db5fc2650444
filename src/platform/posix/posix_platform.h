// The platform on a Linux terminal. Files and the printer are PosixFiles;
// the screen and the keyboard are the controlling terminal, /dev/tty, so that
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
#include "platform/posix/files.h"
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
  int16_t LastError() override { return files_.LastError(); }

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
  PosixFiles files_;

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
