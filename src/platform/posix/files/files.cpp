// Files on Linux: ordinary POSIX files, and outputs written without
// blocking. The printer's job is in print_job.cpp.
#include "platform/posix/files/files.h"

#include "platform/posix/files/print_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/cp437.h"

extern char** environ;

namespace tl {
namespace {

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool IsPrinterName(std::string_view path) {
  if (!path.empty() && path.back() == ':') path.remove_suffix(1);
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "PRN" || upper == "LPT1" || upper == "LPT2" || upper == "LPT3";
}

}  // namespace

PosixFiles::PosixFiles(EventClock& clock) : clock_(clock) {}

PosixFiles::~PosixFiles() {
  if (printer_ != nullptr) CloseFile(printer_->handle);
  for (Entry& entry : entries_) CloseIfOpen(entry.fd);
}

void PosixFiles::Fail(int error, std::string_view text) {
  lastError_ = static_cast<int16_t>(error);
  errorText_ = std::string(text);
}

PosixFiles::Entry* PosixFiles::Find(int16_t handle) {
  if (handle < 0 || handle >= kMaxFiles || entries_[static_cast<size_t>(handle)].fd < 0) {
    Fail(EBADF);
    return nullptr;
  }
  return &entries_[static_cast<size_t>(handle)];
}

int16_t PosixFiles::AddEntry(const Entry& entry) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].fd == -1) {
      entries_[i] = entry;
      Succeed();
      return static_cast<int16_t>(i);
    }
  }
  int fd = entry.fd;
  CloseIfOpen(fd);
  Fail(EMFILE);
  return -1;
}

int16_t PosixFiles::OpenRead(std::string_view path) {
  // A name with a NUL in it would open a different, shorter name.
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    Fail(ENOENT);
    return -1;
  }
  const std::string name(path);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return -1;
  }
  return AddEntry(Entry{fd, false, false});
}

int16_t PosixFiles::CreateFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    Fail(ENOENT);
    return -1;
  }
  // Without a printer the device name stays the printer's: the first
  // write fails and offers a retry, rather than a file PRN appearing.
  if (IsPrinterName(path)) return OpenPrinter();
  const std::string name(path);
  // Without blocking: a FIFO that nobody reads fails at once (ENXIO)
  // instead of waiting for a reader.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    Fail(errno);
    return -1;
  }
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return AddEntry(Entry{fd, !regular, false});
}

int32_t PosixFiles::ReadFile(int16_t handle, uint8_t* buffer, int32_t count) {
  const Entry* entry = Find(handle);
  if (entry == nullptr) return -1;
  if (count < 0 || (buffer == nullptr && count > 0)) {
    Fail(EINVAL);
    return -1;
  }
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = read(entry->fd, buffer + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    if (n == 0) break;  // end of file
    total += static_cast<int32_t>(n);
  }
  Succeed();
  return total;
}

PosixFiles::Sent PosixFiles::WriteWaiting(int fd, const char* data, size_t size, size_t& sent) {
  sent = 0;
  int64_t deadline = clock_.Now() + writeLimitMs_;
  while (sent < size) {
    const ssize_t n = write(fd, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      deadline = clock_.Now() + writeLimitMs_;  // it moves: the limit starts again
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Sent::kFailed;
    // Stuck: the output takes nothing for now.
    Waiter::Wake wake = Waiter::Wake::kWritable;
    if (waiter_ != nullptr) {
      wake = waiter_->WaitToWrite(fd, deadline);
    } else {
      const int64_t left = deadline - clock_.Now();
      struct pollfd out = {fd, POLLOUT, 0};
      if (left <= 0 || clock_.Poll(&out, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30))) == 0) {
        wake = Waiter::Wake::kTimeout;
      }
    }
    if (wake == Waiter::Wake::kKey) return Sent::kKey;
    if (wake == Waiter::Wake::kTimeout && clock_.Now() >= deadline) return Sent::kTimeout;
  }
  return Sent::kAll;
}

int32_t PosixFiles::WriteFile(int16_t handle, const uint8_t* buffer, int32_t count) {
  const Entry* entry = Find(handle);
  if (entry == nullptr) return -1;
  if (count < 0 || (buffer == nullptr && count > 0)) {
    Fail(EINVAL);
    return -1;
  }
  if (entry->printer) return WritePrinter(entry->fd, buffer, count);
  const int fd = entry->fd;
  if (entry->waits) {
    size_t sent = 0;
    const Sent result = WriteWaiting(fd, reinterpret_cast<const char*>(buffer), static_cast<size_t>(count), sent);
    const int error = result == Sent::kFailed ? errno : ETIMEDOUT;
    if (result == Sent::kAll || result == Sent::kKey) {
      Succeed();
      return static_cast<int32_t>(sent);
    }
    Fail(error);
    // What went out has gone: a short count says how much.
    return sent > 0 ? static_cast<int32_t>(sent) : -1;
  }
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = write(fd, buffer + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      // A full disk takes part of the bytes. The caller writes them all
      // again on a retry, so the part is taken back: it would otherwise
      // be there twice.
      if (total > 0) {
        const off_t start = lseek(fd, -static_cast<off_t>(total), SEEK_CUR);
        if (start >= 0 && ftruncate(fd, start) == 0) total = 0;
      }
      Fail(error);
      // A short count tells the caller that not everything went out.
      return total > 0 ? total : -1;
    }
    total += static_cast<int32_t>(n);
  }
  Succeed();
  return total;
}

bool PosixFiles::SeekFile(int16_t handle, int32_t offset) {
  const Entry* entry = Find(handle);
  if (entry == nullptr) return false;
  if (offset < 0) {
    Fail(EINVAL);
    return false;
  }
  if (lseek(entry->fd, offset, SEEK_SET) < 0) {
    Fail(errno);
    return false;
  }
  Succeed();
  return true;
}

int32_t PosixFiles::FileLength(int16_t handle) {
  const Entry* entry = Find(handle);
  if (entry == nullptr) return -1;
  struct stat info;
  if (fstat(entry->fd, &info) != 0) {
    Fail(errno);
    return -1;
  }
  if (info.st_size > INT32_MAX) {
    Fail(EOVERFLOW);
    return -1;
  }
  Succeed();
  return static_cast<int32_t>(info.st_size);
}

std::span<const uint8_t> PosixFiles::MapFile(int16_t handle) {
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->printer || entry->waits) return {};
  if (entry->map == nullptr) {
    struct stat info;
    if (fstat(entry->fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > INT32_MAX) {
      return {};
    }
    void* at = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, entry->fd, 0);
    if (at == MAP_FAILED) return {};
    // Read from start to end, a few pages ahead of the reader.
    madvise(at, static_cast<size_t>(info.st_size), MADV_SEQUENTIAL);
    entry->map = static_cast<const uint8_t*>(at);
    entry->mapLength = static_cast<size_t>(info.st_size);
  }
  Succeed();
  return std::span<const uint8_t>(entry->map, entry->mapLength);
}

void PosixFiles::UnmapFile(int16_t handle) {
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->map == nullptr) return;
  munmap(const_cast<uint8_t*>(entry->map), entry->mapLength);
  entry->map = nullptr;
  entry->mapLength = 0;
}

bool PosixFiles::CloseFile(int16_t handle) {
  Entry* entry = Find(handle);
  if (entry == nullptr) return false;
  if (entry->printer) return ClosePrinter();
  UnmapFile(handle);
  const int fd = entry->fd;
  *entry = Entry{};
  if (close(fd) != 0) {
    Fail(errno);
    return false;
  }
  Succeed();
  return true;
}

}  // namespace tl
