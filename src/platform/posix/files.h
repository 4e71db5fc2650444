// Files and the printer on Linux: the file half of the platform. Handles
// are small numbers into a table of descriptors; the device names PRN and
// LPT1..LPT3 open a job on the print system instead of a file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tl {

class PosixFiles {
 public:
  PosixFiles();
  ~PosixFiles();
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  // As the platform's file calls: handles, byte counts or -1, and the
  // error number of the last call (0 on success).
  int16_t OpenRead(std::string_view path);
  int16_t CreateFile(std::string_view path);
  int32_t ReadFile(int16_t handle, uint8_t* buffer, int32_t count);
  int32_t WriteFile(int16_t handle, const uint8_t* buffer, int32_t count);
  bool SeekFile(int16_t handle, int32_t offset);
  int32_t FileLength(int16_t handle);
  bool CloseFile(int16_t handle);
  int16_t LastError() const { return lastError_; }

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

  std::array<int, kMaxFiles> files_;
  int16_t lastError_ = 0;
  std::unique_ptr<PrinterJob> printer_;
};

}  // namespace tl
