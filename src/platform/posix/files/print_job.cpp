// The printer on Linux: the device names PRN and LPT1..LPT3 print through
// CUPS's lp command, which gets the text as UTF-8 on its standard input.
#include "platform/posix/files/print_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  const int64_t deadline = clock_.Now() + waitMs;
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
    const int64_t left = deadline - clock_.Now();
    if (left <= 0) return false;
    // Its standard error closes when it ends.
    struct pollfd words = {job.errors, POLLIN, 0};
    if (job.errors >= 0) {
      clock_.Poll(&words, 1, static_cast<int>(std::min<int64_t>(left, 50)));
    } else {
      clock_.Poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 10)));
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
