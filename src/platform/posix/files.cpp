// Files and the printer on Linux. Files are ordinary POSIX files; the
// device names PRN and LPT1..LPT3 print through CUPS's lp command.
#include "platform/posix/files.h"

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

constexpr int64_t kMillisecond = 1000000;  // in nanoseconds
constexpr const char* kJobTitle = "Tomelark Viewer";
// lp checks the queue before it reads its input, and ends at once when
// there is none: a short wait at the start catches that, so that the
// first write already shows what is wrong.
constexpr int32_t kPrinterStartCheckMs = 250;
// At most this much of lp's messages is kept.
constexpr size_t kMaxPrinterWords = 4096;

constexpr std::string_view kNoLp = "Printing is not available (lp not installed).";
constexpr std::string_view kBadQueue = "PRINTER or LPDEST names no valid print queue.";
constexpr std::string_view kSilentPrinter = "The print system did not answer.";

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool IsPrinterName(std::string_view path) {
  if (!path.empty() && path.back() == ':') path.remove_suffix(1);
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "PRN" || upper == "LPT1" || upper == "LPT2" || upper == "LPT3";
}

// The queue chosen in the environment, or empty for the default queue.
std::string ChosenQueue() {
  for (const char* variable : {"PRINTER", "LPDEST"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

bool ValidQueuePart(std::string_view part) {
  if (part.empty() || part.size() > 127 || part.front() == '-') return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return c > ' ' && c < 0x7F && c != '/' && c != '\\' && c != '\'' && c != '"' && c != '#';
  });
}

// lp's first line of text, for the one message line: its printable ASCII,
// other bytes as "?".
std::string FirstLine(std::string_view words) {
  std::string line;
  for (char c : words) {
    if (c == '\n') {
      if (line.find_first_not_of(' ') != std::string::npos) break;
      line.clear();
      continue;
    }
    line += (c >= ' ' && c < 0x7F) ? c : '?';
  }
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

// Whether a name may be handed to lp as the queue to print on: a CUPS
// queue name, optionally with "/instance", of printable characters other
// than blanks, quotes, backslashes and "#", not starting with "-".
bool ValidQueueName(std::string_view name) {
  const size_t slash = name.find('/');
  if (slash == std::string_view::npos) return ValidQueuePart(name);
  return ValidQueuePart(name.substr(0, slash)) && ValidQueuePart(name.substr(slash + 1));
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

struct PosixFiles::PrinterJob {
  pid_t pid = -1;
  int16_t handle = -1;
  int errors = -1;     // lp's standard error, read end
  std::string words;   // what lp said
  std::string carry;   // the rest of a glyph cut by a short write
  bool ended = false;  // lp has been waited for
  int status = 0;      // its wait status then
};

PosixFiles::PosixFiles() = default;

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
  int64_t deadline = Now() + writeLimitMs_ * kMillisecond;
  while (sent < size) {
    const ssize_t n = write(fd, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      deadline = Now() + writeLimitMs_ * kMillisecond;  // it moves: the limit starts again
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Sent::kFailed;
    // Stuck: the output takes nothing for now.
    Waiter::Wake wake = Waiter::Wake::kWritable;
    if (waiter_ != nullptr) {
      wake = waiter_->WaitToWrite(fd, deadline);
    } else {
      const int64_t left = deadline - Now();
      struct pollfd out = {fd, POLLOUT, 0};
      if (left <= 0 || poll(&out, 1, static_cast<int>(left / kMillisecond) + 1) == 0) {
        wake = Waiter::Wake::kTimeout;
      }
    }
    if (wake == Waiter::Wake::kKey) return Sent::kKey;
    if (wake == Waiter::Wake::kTimeout && Now() >= deadline) return Sent::kTimeout;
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

// --- The printer ------------------------------------------------------------

int16_t PosixFiles::OpenPrinter() {
  if (printer_ != nullptr) {
    Fail(EBUSY);
    return -1;
  }
  if (std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.fd < 0; })) {
    Fail(EMFILE);
    return -1;
  }
  // The queue goes to lp as the value of -d and nothing else: a name that
  // could read as an option or is no queue name at all is refused.
  const std::string queue = ChosenQueue();
  if (!queue.empty() && !ValidQueueName(queue)) {
    Fail(EINVAL, kBadQueue);
    return -1;
  }
  std::vector<std::string> args = {"lp", "-s", "-t", kJobTitle, "-o", "document-format=text/plain"};
  if (!queue.empty()) {
    args.push_back("-d");
    args.push_back(queue);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int input[2];
  int errors[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    Fail(errno);
    return -1;
  }
  if (pipe2(errors, O_CLOEXEC) != 0) {
    Fail(errno);
    close(input[0]);
    close(input[1]);
    return -1;
  }
  // Started without a shell: its standard input is the job, its standard
  // output (the job number) goes nowhere, its standard error to us. It
  // gets the signals' default actions and a process group of its own, so
  // that the terminal's signals stay the program's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "lp", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  close(errors[1]);
  if (spawned != 0) {
    close(input[1]);
    close(errors[0]);
    if (spawned == ENOENT) {
      Fail(ENOENT, kNoLp);
    } else {
      Fail(spawned);
    }
    return -1;
  }
  fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
  fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
  printer_ = std::make_unique<PrinterJob>();
  printer_->pid = pid;
  printer_->errors = errors[0];
  const int16_t handle = AddEntry(Entry{input[1], true, true});
  printer_->handle = handle;
  if (handle < 0 || PrinterEnded(kPrinterStartCheckMs)) {
    // No queue, no scheduler: lp has said why and ended.
    if (handle >= 0) {
      ClosePrinter();
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      CloseIfOpen(printer_->errors);
      printer_.reset();
    }
    const std::string said = errorText_;
    Fail(handle < 0 ? EMFILE : ENODEV, said);
    return -1;
  }
  Succeed();
  return handle;
}

void PosixFiles::ListenToPrinter() {
  PrinterJob& job = *printer_;
  char buffer[512];
  while (job.errors >= 0) {
    const ssize_t n = read(job.errors, buffer, sizeof buffer);
    if (n > 0) {
      if (job.words.size() < kMaxPrinterWords) job.words.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) CloseIfOpen(job.errors);  // lp has ended, or closed it
    break;
  }
}

bool PosixFiles::PrinterEnded(int32_t waitMs) {
  PrinterJob& job = *printer_;
  const int64_t deadline = Now() + waitMs * kMillisecond;
  for (;;) {
    ListenToPrinter();
    if (!job.ended) {
      const pid_t done = waitpid(job.pid, &job.status, WNOHANG);
      if (done == job.pid || (done < 0 && errno == ECHILD)) job.ended = true;
    }
    if (job.ended) {
      ListenToPrinter();
      return true;
    }
    const int64_t left = deadline - Now();
    if (left <= 0) return false;
    // Its standard error closes when it ends.
    struct pollfd words = {job.errors, POLLIN, 0};
    const int timeout = static_cast<int>(std::min<int64_t>(left / kMillisecond + 1, 50));
    if (job.errors >= 0) {
      poll(&words, 1, timeout);
    } else {
      struct timespec pause = {0, static_cast<long>(std::min<int64_t>(left, 10 * kMillisecond))};
      nanosleep(&pause, nullptr);
    }
  }
}

int32_t PosixFiles::WritePrinter(int fd, const uint8_t* buffer, int32_t count) {
  PrinterJob& job = *printer_;
  const auto stopped = [this, &job](int error) {
    // lp went away or stopped taking the job: its words say why.
    PrinterEnded(job.ended ? 0 : 1000);
    const std::string said = FirstLine(job.words);
    Fail(error, said.empty() && error == ETIMEDOUT ? std::string(kSilentPrinter) : said);
  };
  size_t sent = 0;
  if (!job.carry.empty()) {
    const Sent result = WriteWaiting(fd, job.carry.data(), job.carry.size(), sent);
    const int error = errno;
    job.carry.erase(0, sent);
    if (result == Sent::kKey) {
      Succeed();
      return 0;
    }
    if (result != Sent::kAll) {
      stopped(result == Sent::kTimeout ? ETIMEDOUT : error);
      return -1;
    }
  }
  // The job as lp's text filter wants it: UTF-8, each byte the glyph it
  // shows on the screen (0x00 a blank), except the line ends and the form
  // feed, which keep their meaning.
  std::string text;
  std::vector<size_t> ends;  // where the text of each byte ends
  text.reserve(static_cast<size_t>(count) + 16);
  ends.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = buffer[i];
    if (byte == '\r' || byte == '\n' || byte == '\f') {
      text += static_cast<char>(byte);
    } else {
      AppendCp437Glyph(text, byte);
    }
    ends.push_back(text.size());
  }
  const Sent result = WriteWaiting(fd, text.data(), text.size(), sent);
  const int error = errno;
  ListenToPrinter();
  // Bytes whose glyph has started count as written; the rest of a cut
  // glyph goes out first at the next write.
  const auto done = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), sent) - ends.begin());
  size_t consumed = done;
  if (done < ends.size() && sent > (done == 0 ? 0 : ends[done - 1])) {
    consumed = done + 1;
    job.carry = text.substr(sent, ends[done] - sent);
  }
  if (result == Sent::kAll || result == Sent::kKey) {
    Succeed();
    return static_cast<int32_t>(consumed);
  }
  stopped(result == Sent::kTimeout ? ETIMEDOUT : error);
  return consumed > 0 ? static_cast<int32_t>(consumed) : -1;
}

bool PosixFiles::ClosePrinter() {
  PrinterJob& job = *printer_;
  Entry& entry = entries_[static_cast<size_t>(job.handle)];
  if (!job.carry.empty() && !job.ended) {
    size_t sent = 0;
    WriteWaiting(entry.fd, job.carry.data(), job.carry.size(), sent);
  }
  // The end of its input tells lp that the job is complete.
  CloseIfOpen(entry.fd);
  entry = Entry{};
  const bool answered = PrinterEnded(printerCloseLimitMs_);
  if (!answered) {
    kill(job.pid, SIGTERM);
    if (!PrinterEnded(1000)) {
      kill(job.pid, SIGKILL);
      waitpid(job.pid, &job.status, 0);
    }
  }
  const bool complete = answered && WIFEXITED(job.status) && WEXITSTATUS(job.status) == 0;
  std::string said = FirstLine(job.words);
  if (!answered && said.empty()) said = kSilentPrinter;
  CloseIfOpen(job.errors);
  printer_.reset();
  if (complete) {
    Succeed();
  } else {
    Fail(EIO, said);
  }
  return complete;
}

}  // namespace tl
