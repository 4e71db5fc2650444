// The platform on DOS: files through DOS, the text screen in PC video
// memory, the cursor, the bell and the keyboard through the BIOS.
//
// The cell array plays the part of video memory for the core. While the
// program shows its own screen it is the picture, and it reaches video
// memory (the display page that is shown), cell by changed cell, when the
// program waits for a key and, whenever the BIOS timer has ticked, while a
// long operation polls the keyboard. Before that, and after the program
// has put the old screen back, video memory is the picture and the array
// is read from it. The array has room for the rows of the text mode that
// the program finds at start: the heap grows by what it and the screen's
// saved copy take.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_resident.h"
#include "platform/platform.h"

namespace tl {

class DosPlatform final : public Platform {
 public:
  DosPlatform();
  DosPlatform(const DosPlatform&) = delete;
  DosPlatform& operator=(const DosPlatform&) = delete;

  int16_t OpenRead(std::string_view path) override;
  int16_t CreateFile(std::string_view path) override;
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count) override;
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) override;
  bool SeekFile(int16_t handle, int32_t offset) override;
  int32_t FileLength(int16_t handle) override;
  bool CloseFile(int16_t handle) override;
  int16_t LastError() { return lastError_; }

  void WriteConsole(std::string_view text) override;

  std::string ProgramPath() override;
  std::string CommandTail() override;

  uint16_t* VideoCells() override;
  // The rows of the text mode as the BIOS keeps them (25, or 43 or 50 on
  // an EGA or VGA), as far as the cell array has room; always 80 columns.
  int16_t ScreenRows() override;
  void SetScreenSize(int16_t rows, int16_t columns) override;
  bool MonochromeSegment() override { return videoSegment_ == 0xB000; }
  CursorState GetCursor() override;
  void SetCursorPosition(uint16_t position) override;
  void SetCursorShape(uint16_t shape) override;
  void Beep() override;
  int16_t DisplayType() override;
  void ScreenSaved() override;
  void ScreenRestored() override;

  KeyCode ReadKey() override;
  void WaitForInput() override;

  // Blocks are DOS memory blocks (function 48h), reached through FS.
  int16_t AllocateBlock(uint32_t bytes) override;
  uint8_t* BlockBytes(int16_t) override { return nullptr; }
  void ReadBlock(int16_t block, uint16_t offset, uint8_t* to, uint16_t count) override;
  void WriteBlock(int16_t block, uint16_t offset, const uint8_t* from, uint16_t count) override;
  int32_t ReadFileToBlock(int16_t handle, int16_t block, uint16_t offset, uint16_t count) override;
  uint32_t BlockMemoryFree() override;
  // The data segment has no room for blocks of the search's own.
  bool RoomToReadAhead() override { return false; }

  void HookCriticalError() override;
  void UnhookCriticalError() override;
  ResidentEngine* Resident() override { return &resident_; }

  // Whether the box, save and restore writes wait for the retrace (CGA).
  bool SnowAvoidance() const { return snow_; }

 private:
  // The segment of the display page that is shown.
  uint16_t ActivePageSegment();
  // Fills the array from video memory, or video memory from the array.
  void ReadVideo();
  void Flush();
  // Turns a DOS call's outcome into the platform's error number; a
  // critical error during the call fails it with error 71.
  bool Finish(bool carry, uint16_t ax);
  int16_t ProbeDisplayType();

  // Cells of the screen laid out on: 80 columns of rows_ rows.
  static constexpr int kMaxRows = 50;
  // The rows of the text mode as the BIOS tells them.
  static int16_t BiosRows();
  uint16_t CellCount() const { return static_cast<uint16_t>(rows_ * kScreenColumns); }
  int16_t rows_ = kScreenRows;
  int16_t roomRows_ = 0;  // the rows the cell array has room for
  uint16_t* cells_ = nullptr;
  // On a CGA, what video memory holds, as far as the program has written
  // it (25 rows); null elsewhere.
  uint16_t* shown_ = nullptr;
  bool fullScreen_ = false;
  bool shownValid_ = false;
  uint16_t videoSegment_ = 0xB800;
  // The display page the program draws on: the one shown when it took
  // the screen.
  uint16_t drawSegment_ = 0xB800;
  bool snow_ = false;
  int16_t displayType_ = 0;
  bool enhancedKeyboard_ = false;
  uint32_t lastTick_ = 0;
  int16_t lastError_ = 0;
  bool hooked_ = false;
  static constexpr int kMaxBlocks = 32;
  // Segment and size of each block.
  std::array<uint16_t, kMaxBlocks> blockSegments_{};
  std::array<uint32_t, kMaxBlocks> blockSizes_{};
  int16_t blockCount_ = 0;
  bool BlockRange(int16_t block, uint16_t offset, uint16_t count) const;
  uint16_t oldInt24Offset_ = 0, oldInt24Segment_ = 0;
  DosResidentEngine resident_;
};

}  // namespace tl
