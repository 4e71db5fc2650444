// Files and the printer on Linux: the file half of the platform. Handles
// are small numbers into a table of descriptors; the device names PRN and
// LPT1..LPT3 start a job on the print system instead of opening a file.
//
// A regular file is written as it stands. Every other output (a FIFO, a
// character device, the pipe to the print system) is opened and written
// without blocking: a write that finds the output stuck waits for it, with
// the keyboard and the screen going on meanwhile, and gives up when a key
// is typed or when the output has taken nothing for the write time limit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/terminal/event_loop.h"

namespace tl {

class PosixFiles {
 public:
  // Keeps the program going while a write waits for its output.
  class Waiter {
   public:
    enum class Wake : uint8_t { kWritable, kKey, kTimeout };
    // Returns when `fd` can take bytes (or has failed), when a key has
    // been typed, or when the files' clock reaches `deadline` (ms).
    virtual Wake WaitToWrite(int fd, int64_t deadline) = 0;

   protected:
    ~Waiter() = default;
  };

  // How long an output may take nothing before a write gives up on it.
  static constexpr int32_t kWriteTimeLimitMs = 10000;
  // How long the print system may take to accept a finished job.
  static constexpr int32_t kPrinterCloseLimitMs = 30000;

  // Time limits count on `clock`, the one of the event loop.
  explicit PosixFiles(EventClock& clock);
  ~PosixFiles();
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  // Without a waiter a stuck write just waits for its output.
  void SetWaiter(Waiter* waiter) { waiter_ = waiter; }
  void SetTimeLimits(int32_t writeMs, int32_t printerCloseMs) {
    writeLimitMs_ = writeMs;
    printerCloseLimitMs_ = printerCloseMs;
  }

  // As the platform's file calls: handles, byte counts or -1, and the
  // error number of the last call (0 on success). WriteFile returns fewer
  // bytes than asked for (none included) when a key was typed while the
  // output was stuck, or when the output failed after taking part of them.
  int16_t OpenRead(std::string_view path);
  int16_t CreateFile(std::string_view path);
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count);
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count);
  bool SeekFile(int16_t handle, int32_t offset);
  int32_t FileLength(int16_t handle);
  bool CloseFile(int16_t handle);
  // The file mapped into memory, read-only, as it is when mapped.
  std::span<const uint8_t> MapFile(int16_t handle);
  void UnmapFile(int16_t handle);
  int16_t LastError() const { return lastError_; }
  // The print system's own words on the last call's failure, or empty.
  const std::string& ErrorText() const { return errorText_; }

 private:
  static constexpr int kMaxFiles = 16;

  struct Entry {
    int fd = -1;
    bool waits = false;    // not a regular file: written without blocking
    bool printer = false;  // the pipe to the print job
    const uint8_t* map = nullptr;  // the file mapped, or nullptr
    size_t mapLength = 0;
  };

  // The printer behind the names PRN and LPT1..LPT3 is a job of CUPS's lp
  // command on the queue named by PRINTER, else LPDEST, else the default
  // queue. lp gets the bytes on its standard input as UTF-8 text: code
  // page 437 glyphs, with CR, LF and form feed kept. One job at a time.
  struct PrinterJob;
  int16_t OpenPrinter();
  int32_t WritePrinter(int fd, const uint8_t* buffer, int32_t count);
  // Ends the job: whether lp took all of it.
  bool ClosePrinter();
  // Reads what lp has said so far, and whether it has ended.
  void ListenToPrinter();
  bool PrinterEnded(int32_t waitMs);

  enum class Sent : uint8_t { kAll, kKey, kTimeout, kFailed };
  // Writes bytes to a non-blocking descriptor, waiting while it is stuck.
  // `sent` counts the bytes that went out; errno is set for kFailed.
  Sent WriteWaiting(int fd, const char* data, size_t size, size_t& sent);

  Entry* Find(int16_t handle);  // nullptr (and EBADF) for a bad handle
  int16_t AddEntry(const Entry& entry);
  void Succeed() {
    lastError_ = 0;
    errorText_.clear();
  }
  void Fail(int error, std::string_view text = {});

  std::array<Entry, kMaxFiles> entries_{};
  int16_t lastError_ = 0;
  std::string errorText_;
  std::unique_ptr<PrinterJob> printer_;
  EventClock& clock_;
  Waiter* waiter_ = nullptr;
  int32_t writeLimitMs_ = kWriteTimeLimitMs;
  int32_t printerCloseLimitMs_ = kPrinterCloseLimitMs;
};

}  // namespace tl
