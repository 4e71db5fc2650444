// The one interface between the viewer and the outside world: files, the
// console, the process, the text screen, the keyboard and the resident
// engine. Everything the core needs of the operating system goes
// through here, so the same core runs on a Linux terminal, on the virtual
// screen of the tests and on DOS.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resident_engine.h"

namespace tl {

// Signed 16-bit key code: 1..255 a code page 437 character, minus the PC
// scan code for keys without a character (Up is -72), 0 no key.
using KeyCode = int16_t;

// Cursor shape (start scan line high byte, end scan line low byte) and
// position (row - 1 high byte, column - 1 low byte), as the PC BIOS keeps them.
struct CursorState {
  uint16_t shape = 0x0607;
  uint16_t position = 0;
};

// The PC's text screen, which every box is laid out for: on a larger
// screen the boxes keep their size and are centred as a block.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenCells = kScreenRows * kScreenColumns;
// The largest screen the program lays itself out on; a larger terminal
// shows it at the top left.
inline constexpr int kMaxScreenRows = 255;
inline constexpr int kMaxScreenColumns = 255;

// A screen cell as in PC video memory: character in the low byte, attribute
// in the high byte.
inline constexpr uint16_t MakeCell(uint8_t ch, uint8_t attr) {
  return static_cast<uint16_t>(ch | (attr << 8));
}

// A build for a small address space (the DOS build defines
// TOMELARK_SMALL_ADDRESS_SPACE) never has room to read a document ahead:
// code that only runs with that room can be left out of its program.
#ifdef TOMELARK_SMALL_ADDRESS_SPACE
inline constexpr bool kRoomToReadAheadPossible = false;
#else
inline constexpr bool kRoomToReadAheadPossible = true;
#endif

class Platform {
 public:
  // --- Files. Handles are small non-negative numbers; -1 means no file.
  virtual int16_t OpenRead(std::string_view path) = 0;
  // Creates or empties a file for writing. A device name (PRN, LPT1..3)
  // opens the printer instead.
  virtual int16_t CreateFile(std::string_view path) = 0;
  // Bytes read or written, or -1 on error. A write to an output that is
  // stuck (a pipe or a device nobody drains) gives up after a time limit;
  // it takes fewer bytes than given, none included, when a key is typed
  // meanwhile, so that the caller can look at the keyboard.
  virtual int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count) = 0;
  virtual int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) = 0;
  // Offset counted from the first byte of the file.
  virtual bool SeekFile(int16_t handle, int32_t offset) = 0;
  // Length in bytes, -1 on error; the file position does not change.
  virtual int32_t FileLength(int16_t handle) = 0;
  // Closing reports whether everything written reached its destination.
  virtual bool CloseFile(int16_t handle) = 0;
  // The file's bytes in memory, for reading many parts of it without a
  // copy: its first bytes (all of them, or fewer where the platform cannot
  // give more), valid until UnmapFile or CloseFile on the handle. Empty
  // where the platform has no such thing; ReadFile then serves.
  virtual std::span<const uint8_t> MapFile(int16_t) { return {}; }
  virtual void UnmapFile(int16_t) {}
  // The system's own words on why the last file call failed, when it has
  // more to say than the error number (the print system's message);
  // empty otherwise.
  virtual std::string ErrorText() { return {}; }

  // --- Console: standard output, outside the full-screen display.
  virtual void WriteConsole(std::string_view text) = 0;

  // --- Process.
  // Path of the program's own file, or empty when the system cannot tell.
  virtual std::string ProgramPath() = 0;
  // The command tail: on Linux the arguments joined by single blanks.
  virtual std::string CommandTail() = 0;

  // --- Video. The cell array that plays the part of video memory: 80x25,
  // or the size last given to SetScreenSize.
  virtual uint16_t* VideoCells() = 0;
  // True when the text screen would sit at the monochrome segment (B000h);
  // it decides the cursor shapes of the field editor.
  virtual bool MonochromeSegment() = 0;
  virtual CursorState GetCursor() = 0;
  virtual void SetCursorPosition(uint16_t position) = 0;
  virtual void SetCursorShape(uint16_t shape) = 0;
  virtual void Beep() = 0;
  // 1 for a screen without colours, otherwise a colour adapter type (7).
  virtual int16_t DisplayType() = 0;
  // The rows and columns of the screen as it is now: 25 and 80, 24 rows
  // on a terminal of fewer than 25, more on a larger terminal or in a text
  // mode of 43 or 50 rows. They follow the terminal's size while the
  // program has the screen; the core asks once per screen it draws.
  virtual int16_t ScreenRows() { return kScreenRows; }
  virtual int16_t ScreenColumns() { return kScreenColumns; }
  // The core lays its screen out on this size (at most what ScreenRows and
  // ScreenColumns reported, 24 rows and 80 columns at least): from now on
  // VideoCells has that many rows and columns, row after row, and the
  // cells that the old and the new size share keep their places. A
  // platform whose cell array is fixed at 80x25 reports no more than that.
  virtual void SetScreenSize(int16_t rows, int16_t columns) {
    (void)rows;
    (void)columns;
  }
  // The rows the program lays its screens out in from now on (what
  // ScreenRows said when the program last asked).
  virtual void ScreenLaidOut(int16_t rows) { (void)rows; }
  // Called after the core has saved the screen it takes over, and after it
  // has put that screen back: a terminal switches to and from its
  // alternate screen here.
  virtual void ScreenSaved() = 0;
  virtual void ScreenRestored() = 0;

  // --- Keyboard.
  // Does not wait: the next key, or 0. Cheap enough to be called per line.
  virtual KeyCode ReadKey() = 0;
  // The program has nothing to do until a key arrives: show the screen as
  // it stands now, then block until input may be there.
  virtual void WaitForInput() = 0;

  // --- Critical-error hook. Nothing prompts on Linux, so it does nothing.
  virtual void HookCriticalError() {}
  virtual void UnhookCriticalError() {}

  // --- Resident engine, or null when the program cannot go resident here.
  virtual ResidentEngine* Resident() { return nullptr; }
  // --- Memory blocks outside the program's data: the page table, the
  // decoded pages and the bytes of the page being read live there, since
  // on DOS they do not fit in the 64 KiB data segment. A block holds at
  // most 65,535 bytes and is zero-filled. Here they are ordinary memory;
  // the DOS platform takes them from DOS and copies in and out.
  // Returns the block's number, or -1 when there is no memory for it.
  virtual int16_t AllocateBlock(uint32_t bytes) {
    if (bytes > kMaxBlockBytes) return -1;
    const BlockMemory memory = NewBlockMemory(bytes);
    if (memory.bytes == nullptr) return -1;
    blocks_.push_back(Block{memory, bytes});
    return static_cast<int16_t>(blocks_.size() - 1);
  }
  // The block's bytes where the program can address them directly, or
  // nullptr when only the copies below reach them.
  virtual uint8_t* BlockBytes(int16_t block) {
    return HasBlock(block) ? blocks_[static_cast<size_t>(block)].memory.bytes : nullptr;
  }
  virtual void ReadBlock(int16_t block, uint16_t offset, uint8_t* to, uint16_t count) {
    if (HasBlock(block, offset, count)) std::copy_n(blocks_[static_cast<size_t>(block)].memory.bytes + offset, count, to);
  }
  virtual void WriteBlock(int16_t block, uint16_t offset, const uint8_t* from, uint16_t count) {
    if (HasBlock(block, offset, count)) std::copy_n(from, count, blocks_[static_cast<size_t>(block)].memory.bytes + offset);
  }
  // Reads from a file straight into a block: bytes read, or -1 on error.
  virtual int32_t ReadFileToBlock(int16_t handle, int16_t block, uint16_t offset, uint16_t count) {
    if (!HasBlock(block, offset, count)) return -1;
    return ReadFile(handle, blocks_[static_cast<size_t>(block)].memory.bytes + offset, count);
  }
  // Bytes that blocks can still take, all together.
  virtual uint32_t BlockMemoryFree() { return 0x7FFFFFFF; }
  // Whether the program's own memory has room to read a document ahead in
  // large blocks, besides the page window: the search then reads the
  // stored pages itself rather than walking the window.
  virtual bool RoomToReadAhead() { return true; }

  // --- Resident mode. A platform whose resident engine is not there yet
  // refuses "TSR:" with one line instead of showing the document.
  virtual bool RefusesResidentInstall() { return false; }

 protected:
  ~Platform() {
    for (Block& block : blocks_) block.memory.release(block.memory.bytes);
  }

  // Zero-filled bytes for a block, and how to give them back. A platform
  // whose system hands out memory that costs nothing until it is used
  // takes them from there, so that a block the program has not filled yet
  // costs nothing.
  struct BlockMemory {
    uint8_t* bytes = nullptr;
    void (*release)(uint8_t*) = nullptr;
  };
  virtual BlockMemory NewBlockMemory(uint32_t bytes) {
    return BlockMemory{new uint8_t[bytes](), [](uint8_t* p) { delete[] p; }};
  }

  static constexpr uint32_t kMaxBlockBytes = 0xFFFF;

 private:
  bool HasBlock(int16_t block, uint32_t offset = 0, uint32_t count = 0) const {
    return block >= 0 && static_cast<size_t>(block) < blocks_.size() &&
           offset + count <= blocks_[static_cast<size_t>(block)].size;
  }

  struct Block {
    BlockMemory memory;
    uint32_t size = 0;
  };
  std::vector<Block> blocks_;
};

}  // namespace tl
