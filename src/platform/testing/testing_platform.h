// A virtual screen (80x25 unless set) with scripted keys and files in memory, for tests.
// The script is consumed only when the program waits for a key, which is
// when its screen is settled; checks in the script run at that moment.
// Keys the program reads without waiting (the search and the print job
// poll between lines) see only what an earlier batch left in the buffer.
// When the script has run out the keyboard answers Esc; a cap on the keys
// read fails a program that does not end.
//
// A script has to be played out: a check that the program never reached
// fails the test when the platform goes away (the process aborts with a
// message), unless the script says with EndsHere that the program ends at
// that point. A program that asks for a key after that point fails too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tl {

class TestingPlatform final : public Platform {
 public:
  struct Step {
    std::vector<KeyCode> keys;      // delivered together into the buffer
    std::function<void()> check;    // runs before the keys are delivered
    bool end = false;               // the program ends before this step
    int16_t rows = 0, columns = 0;  // a new size before the keys, when not 0
  };

  TestingPlatform();
  ~TestingPlatform();
  TestingPlatform(const TestingPlatform&) = delete;
  TestingPlatform& operator=(const TestingPlatform&) = delete;

  // --- Setting up.
  void AddFile(const std::string& path, std::vector<uint8_t> bytes);
  void SetProgram(const std::string& path, std::vector<uint8_t> bytes);
  void SetCommandTail(std::string tail) { commandTail_ = std::move(tail); }
  void SetDisplayType(int16_t type) { displayType_ = type; }
  void SetMonochromeSegment(bool mono) { monochrome_ = mono; }
  // Failure injection, per file path. Writes, reads, seeks and creations
  // are counted per path from the platform's start, also before the
  // faults are set.
  struct Faults {
    bool failWrites = false;     // every write fails (-1)
    int32_t capacity = -1;       // bytes the file holds (a full disk): a write takes what
                                 // still fits, and fails when nothing does
    // Called as each write begins, with its number counted from 1: the
    // test may look at the screen or type keys (Typeahead), as while a
    // write is held up. Returns the most bytes that write takes (a write
    // that came back early), or -1 for all of them. It must not change
    // the faults themselves.
    std::function<int32_t(int)> onWrite;
    int32_t readLimit = -1;      // most bytes one read gives
    int failReadsAfter = -1;     // reads that succeed before every read fails
    int failRead = 0;            // the read with this number fails, the others do not
    int failSeeksAfter = -1;     // seeks that succeed before every seek fails
    bool failCreate = false;     // creating the file fails
    int failCreates = 0;         // ... only the first so many times
    bool failClose = false;      // closing reports that the data did not all arrive
    int32_t mapBytes = -1;       // MapFile gives this many of the file's first bytes
                                 // (at most all of them); -1 maps nothing
  };
  void SetFaults(const std::string& path, Faults faults) { faults_[path] = std::move(faults); }
  // Files whose writes fail (a full device).
  void FailWritesTo(const std::string& path) { faults_[path].failWrites = true; }
  // What ErrorText says: the system's own words on a failure.
  void SetErrorText(std::string text) { errorText_ = std::move(text); }
  // Fills the screen as the program finds it at start.
  void FillScreen(uint16_t cell);
  void SetKeyCap(int cap) { keyCap_ = cap; }
  // The resident engine handed out; none by default.
  void SetResident(ResidentEngine* engine) { resident_ = engine; }
  // A file that goes away, as when the document is deleted.
  void RemoveFile(const std::string& path) { files_.erase(path); }
  // Memory blocks reached only through copies, as on DOS; how much
  // memory blocks can still take.
  void HideBlockBytes() { hideBlocks_ = true; }
  void SetBlockMemoryFree(uint32_t bytes) { blockMemoryFree_ = bytes; }
  // The size the screen has (80x25 unless set).
  void SetScreenRows(int16_t rows) { rows_ = rows; }
  void SetTerminalSize(int16_t rows, int16_t columns) {
    rows_ = rows;
    columns_ = columns;
  }
  // At the next wait the screen takes this size, and the wait ends.
  void Resize(int16_t rows, int16_t columns);

  // --- The key script.
  void Keys(std::initializer_list<KeyCode> keys);         // one key per wait
  void Type(const std::string& text);                     // one character per wait
  void Batch(std::vector<KeyCode> keys);                  // all at one wait
  void Check(std::function<void()> check);                // at the next wait
  // The program ends here, without asking for another key; what follows
  // in the script is never reached.
  void EndsHere();
  // A script of random keys (a fuzz walk) may end the program anywhere:
  // its checks that are never reached fail nothing.
  void EndsAnywhere() { endsAnywhere_ = true; }
  // Checks of the script that the program has not reached yet.
  int PendingChecks() const;
  // Keys in the buffer before the program starts.
  void Typeahead(std::vector<KeyCode> keys);

  // --- Looking at the results.
  // The cells as the program laid them out, at the size it last gave.
  std::string RowText(int row) const;                      // the whole row
  int LaidOutRows() const { return layoutRows_; }
  int LaidOutColumns() const { return layoutColumns_; }
  std::string Text(int row, int column, int length) const;
  uint8_t AttrAt(int row, int column) const;
  uint8_t CharAt(int row, int column) const;
  // True when every cell of the span has this attribute.
  bool SpanHasAttr(int row, int column, int length, uint8_t attr) const;
  const std::string& Console() const { return console_; }
  int Beeps() const { return beeps_; }
  int Waits() const { return waits_; }
  int KeysRead() const { return keysRead_; }
  const std::vector<uint8_t>* FileBytes(const std::string& path) const;
  int ScreenSaves() const { return saves_; }
  int ScreenRestores() const { return restores_; }
  bool CursorHidden() const { return (cursor_.shape & 0x2000) != 0; }
  int CursorRow() const { return (cursor_.position >> 8) + 1; }
  int CursorColumn() const { return (cursor_.position & 0xFF) + 1; }
  int OpenFiles() const;
  // Reads of a file so far, counted as the faults count them.
  int ReadsOf(const std::string& path) const {
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second.reads;
  }
  int32_t BytesRead() const { return bytesRead_; }

  // --- Platform.
  int16_t OpenRead(std::string_view path) override;
  int16_t CreateFile(std::string_view path) override;
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count) override;
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) override;
  bool SeekFile(int16_t handle, int32_t offset) override;
  int32_t FileLength(int16_t handle) override;
  bool CloseFile(int16_t handle) override;
  std::span<const uint8_t> MapFile(int16_t handle) override;
  void UnmapFile(int16_t handle) override;
  int MappedFiles() const;
  // The search reads ahead on its own (true, as on Linux) or walks the
  // page window (as on DOS).
  void SetRoomToReadAhead(bool room) { roomToReadAhead_ = room; }
  bool RoomToReadAhead() override { return roomToReadAhead_; }
  int16_t LastError() { return lastError_; }
  std::string ErrorText() override { return errorText_; }
  void WriteConsole(std::string_view text) override { console_.append(text); }
  std::string ProgramPath() override { return programPath_; }
  std::string CommandTail() override { return commandTail_; }
  uint16_t* VideoCells() override { return cells_.data(); }
  bool MonochromeSegment() override { return monochrome_; }
  CursorState GetCursor() override { return cursor_; }
  void SetCursorPosition(uint16_t position) override { cursor_.position = position; }
  void SetCursorShape(uint16_t shape) override { cursor_.shape = shape; }
  void Beep() override { ++beeps_; }
  int16_t DisplayType() override { return displayType_; }
  int16_t ScreenRows() override { return rows_; }
  int16_t ScreenColumns() override { return columns_; }
  void SetScreenSize(int16_t rows, int16_t columns) override;
  void ScreenSaved() override { ++saves_; }
  void ScreenRestored() override { ++restores_; }
  KeyCode ReadKey() override;
  ResidentEngine* Resident() override { return resident_; }
  void WaitForInput() override;
  uint8_t* BlockBytes(int16_t block) override { return hideBlocks_ ? nullptr : Platform::BlockBytes(block); }
  uint32_t BlockMemoryFree() override { return blockMemoryFree_; }

  CursorState Cursor() const { return cursor_; }

 private:
  struct OpenFile {
    std::string path;
    bool writing = false;
    int32_t position = 0;
    bool mapped = false;
    // The mapped bytes, in a buffer of their own, so that a read past
    // them shows under the sanitizers.
    std::vector<uint8_t> mapping;
  };

  std::vector<uint16_t> cells_;
  CursorState cursor_;
  std::map<std::string, std::vector<uint8_t>> files_;
  struct Counts {
    int writes = 0, reads = 0, seeks = 0, creates = 0;
  };
  std::map<std::string, Faults> faults_;
  std::map<std::string, Counts> counts_;
  const Faults* FaultsOf(const std::string& path) const;
  uint16_t CellAt(int row, int column) const;
  std::map<int16_t, OpenFile> open_;
  int16_t nextHandle_ = 5;
  int16_t lastError_ = 0;
  std::string errorText_;
  bool endsAnywhere_ = false;
  std::string console_;
  std::string programPath_ = "/opt/tomelark/manual";
  std::string commandTail_;
  int16_t displayType_ = 7;
  int16_t rows_ = kScreenRows;
  int16_t columns_ = kScreenColumns;
  int layoutRows_ = kScreenRows;
  int layoutColumns_ = kScreenColumns;
  bool monochrome_ = false;
  int beeps_ = 0;
  int waits_ = 0;
  int keysRead_ = 0;
  int keyCap_ = 2000;
  int saves_ = 0;
  int restores_ = 0;
  int32_t bytesRead_ = 0;
  bool hideBlocks_ = false;
  bool roomToReadAhead_ = true;
  uint32_t blockMemoryFree_ = 0x7FFFFFFF;
  std::deque<Step> script_;
  std::deque<KeyCode> buffer_;
  ResidentEngine* resident_ = nullptr;
};

}  // namespace tl
