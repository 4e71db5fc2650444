#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/terminfo_query.h"
#include "screen/cp437.h"

namespace tl {
namespace {

constexpr int64_t kMillisecond = 1000000;  // in nanoseconds
// How often ReadKey looks at the terminal: a clock read costs nanoseconds,
// a poll() microseconds, and ReadKey runs once per line of a search.
constexpr int64_t kLookInterval = 2 * kMillisecond;
// How long an incomplete sequence (a lone ESC) waits for the rest.
constexpr int64_t kSequenceWait = 25 * kMillisecond;
// How often a long operation that polls the keyboard shows the screen.
constexpr int64_t kPresentInterval = 50 * kMillisecond;
// Esc keys answered after the terminal has gone before the program gives
// up on ending by itself.
constexpr int kMaxGoneKeys = 1000;

constexpr std::string_view kSizeNotice =
    "Tomelark Viewer needs a terminal of at least 80 columns and 25 rows.";
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

int64_t CoarseNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// State the signal handlers need to put the terminal back. Everything in
// it is ready before the flag that makes a handler use it is set.
struct TerminalGuard {
  volatile sig_atomic_t tty = -1;
  volatile sig_atomic_t raw = 0;         // savedModes in effect must come back
  volatile sig_atomic_t fullScreen = 0;  // leaveSequence must be written
  volatile sig_atomic_t redraw = 0;      // a resize or continue: draw everything
  struct termios savedModes {};
  struct termios rawModes {};
  char enterSequence[32] = {};
  volatile sig_atomic_t enterLength = 0;
  char leaveSequence[64] = {};
  volatile sig_atomic_t leaveLength = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
};

TerminalGuard guard;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[NSIG];
bool installed[NSIG];

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void Wake() {
  if (guard.wakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(guard.wakeWrite, &byte, 1);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void PutTerminalBack() {
  const int tty = guard.tty;
  if (tty < 0) return;
  if (guard.fullScreen) {
    guard.fullScreen = 0;
    // CAN ends an escape sequence the program may have been writing.
    WriteAll(tty, "\x18", 1);
    WriteAll(tty, guard.leaveSequence, static_cast<size_t>(guard.leaveLength));
  }
  if (guard.raw) {
    guard.raw = 0;
    tcsetattr(tty, TCSANOW, &guard.savedModes);
  }
}

void OnTermination(int sig) {
  const int savedErrno = errno;
  PutTerminalBack();
  // End by the signal itself, so that the parent sees how the program ended.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  errno = savedErrno;
  _exit(128 + sig);
}

void OnFault(int sig, siginfo_t* info, void*) {
  PutTerminalBack();
  // Back to whatever handled the signal before (the default, or a
  // sanitizer's report); returning repeats the faulting instruction.
  sigaction(sig, &previousActions[sig], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);  // sent by kill()
}

void OnStop(int) {
  const int savedErrno = errno;
  const bool wasRaw = guard.raw != 0;
  const bool wasFullScreen = guard.fullScreen != 0;
  PutTerminalBack();
  raise(SIGSTOP);
  // Continued: take the terminal again and draw everything.
  const int tty = guard.tty;
  if (wasRaw) {
    tcsetattr(tty, TCSANOW, &guard.rawModes);
    guard.raw = 1;
  }
  if (wasFullScreen) {
    WriteAll(tty, guard.enterSequence, static_cast<size_t>(guard.enterLength));
    guard.fullScreen = 1;
    guard.redraw = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnContinue(int) {
  // Continued after a stop the program did not see coming (SIGSTOP): the
  // shell may have changed the modes meanwhile.
  const int savedErrno = errno;
  if (guard.raw) tcsetattr(guard.tty, TCSANOW, &guard.rawModes);
  if (guard.fullScreen) {
    WriteAll(guard.tty, guard.enterSequence, static_cast<size_t>(guard.enterLength));
    guard.redraw = 1;
  }
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  guard.redraw = 1;
  Wake();
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int), bool keepIgnored) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  // A signal the program was started with ignored (nohup, a background
  // job) stays ignored.
  if (keepIgnored && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, &previousActions[sig]);
  installed[sig] = true;
}

void InstallHandlers() {
  for (int sig : kTerminationSignals) Install(sig, OnTermination, true);
  for (int sig : kFaultSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &previousActions[sig]);
    installed[sig] = true;
  }
  Install(SIGWINCH, OnResize, false);
  Install(SIGTSTP, OnStop, true);
  Install(SIGCONT, OnContinue, false);
}

void RemoveHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (installed[sig]) {
      sigaction(sig, &previousActions[sig], nullptr);
      installed[sig] = false;
    }
  }
}

void SetSequence(char* target, size_t capacity, volatile sig_atomic_t& length,
                 std::string_view text) {
  length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const size_t n = std::min(text.size(), capacity);
  std::memcpy(target, text.data(), n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  length = static_cast<sig_atomic_t>(n);
}

std::string TermName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) : decoder_(TermName()) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail_ += ' ';
    commandTail_ += argv[i];
  }

  tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0) {
    ttyError_ = std::strerror(errno);
    return;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    guard.wakeRead = pipeFds[0];
    guard.wakeWrite = pipeFds[1];
  }
  guard.tty = tty_;
  InstallHandlers();
}

PosixPlatform::~PosixPlatform() {
  RestoreTerminal();
  if (tty_ >= 0) {
    RemoveHandlers();
    guard.tty = -1;
    if (guard.wakeRead >= 0) close(guard.wakeRead);
    if (guard.wakeWrite >= 0) close(guard.wakeWrite);
    guard.wakeRead = guard.wakeWrite = -1;
    close(tty_);
  }
}

// --- Console and process --------------------------------------------------

void PosixPlatform::WriteConsole(std::string_view text) {
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

std::string PosixPlatform::ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

// --- Video ----------------------------------------------------------------

void PosixPlatform::ProbeTerminal() {
  if (probed_) return;
  probed_ = true;
  term_ = TermName();
  const char* colourTerm = std::getenv("COLORTERM");
  const std::string_view colours = colourTerm != nullptr ? colourTerm : "";
  if (term_.empty() || term_ == "dumb") {
    displayType_ = 1;
  } else {
    TerminfoFacts facts;
    if (QueryTerminfo(term_.c_str(), facts)) {
      displayType_ = facts.colours >= 8 ? 7 : 1;
      alternateScreen_ = facts.alternateScreen;
    }
    // A terminal not in the terminfo database is taken to be a modern
    // colour terminal with an alternate screen.
  }
  if (!colours.empty()) displayType_ = 7;

  RenderStyle style;
  style.trueColour = colours == "truecolor" || colours == "24bit";
  style.monochrome = displayType_ == 1;
  style.linuxCursor = term_.rfind("linux", 0) == 0;
  renderer_.SetStyle(style);
}

int16_t PosixPlatform::DisplayType() {
  ProbeTerminal();
  return displayType_;
}

void PosixPlatform::Beep() {
  if (tty_ >= 0 && !ttyGone_) WriteTerminal("\a");
}

void PosixPlatform::WriteTerminal(std::string_view bytes) {
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0 && !ttyGone_) {
    const ssize_t n = write(tty_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd out = {tty_, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      ttyGone_ = true;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

bool PosixPlatform::EnterRawMode() {
  if (raw_) return true;
  if (tty_ < 0) return false;
  if (tcgetattr(tty_, &savedModes_) != 0) return false;
  struct termios modes = savedModes_;
  // Every key comes through as it is, Ctrl+C, Ctrl+S and Ctrl+Z included;
  // output processing stays, so messages keep their line ends.
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  guard.savedModes = savedModes_;
  guard.rawModes = modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.raw = 1;
  if (tcsetattr(tty_, TCSANOW, &modes) != 0) {
    guard.raw = 0;
    return false;
  }
  raw_ = true;
  return true;
}

void PosixPlatform::LeaveRawMode() {
  if (!raw_) return;
  guard.raw = 0;
  tcsetattr(tty_, TCSANOW, &savedModes_);
  raw_ = false;
}

void PosixPlatform::ScreenSaved() {
  if (tty_ < 0 || fullScreen_) return;
  ProbeTerminal();
  EnterRawMode();

  std::string enter;
  std::string leave = renderer_.ResetSequence();
  if (alternateScreen_) {
    enter = "\x1b[?1049h";
    leave += "\x1b[?1049l";
  } else {
    // Without an alternate screen the best the program can leave behind is
    // an empty screen.
    enter = kClear;
    leave += kClear;
  }
  SetSequence(guard.enterSequence, sizeof guard.enterSequence, guard.enterLength, enter);
  SetSequence(guard.leaveSequence, sizeof guard.leaveSequence, guard.leaveLength, leave);
  guard.fullScreen = 1;
  fullScreen_ = true;
  enter += "\x1b[?25l";
  WriteTerminal(enter);

  renderer_.Invalidate();
  guard.redraw = 1;  // find the size at the first present
  noticeShown_ = false;
  // Long operations start showing the screen only after a while, so the
  // first frame is the one drawn before the first wait for a key.
  lastPresent_ = CoarseNow();
}

void PosixPlatform::ScreenRestored() {
  if (!fullScreen_) return;
  guard.fullScreen = 0;
  fullScreen_ = false;
  WriteTerminal(std::string_view(guard.leaveSequence, static_cast<size_t>(guard.leaveLength)));
  LeaveRawMode();
}

void PosixPlatform::RestoreTerminal() {
  ScreenRestored();
  LeaveRawMode();
}

void PosixPlatform::AppendSizeNotice(int width, int height) {
  // The notice, broken at blanks to the terminal's width and centred.
  std::string_view rest = kSizeNotice;
  std::string_view lines[8];
  int count = 0;
  while (!rest.empty() && count < 8) {
    size_t take = rest.size();
    if (take > static_cast<size_t>(width)) {
      const size_t blank = rest.rfind(' ', static_cast<size_t>(width));
      take = blank == std::string_view::npos || blank == 0 ? static_cast<size_t>(width) : blank;
    }
    lines[count++] = rest.substr(0, take);
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  frame_ += "\x1b[?25l";
  const int top = std::max(1, (height - count) / 2 + 1);
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(lines[i].size());
    const int column = width > length ? (width - length) / 2 + 1 : 1;
    frame_ += "\x1b[" + std::to_string(top + i) + ";" + std::to_string(column) + "H";
    frame_ += lines[i];
  }
}

void PosixPlatform::Present(int64_t now) {
  if (!fullScreen_ || ttyGone_) return;
  lastPresent_ = now;
  frame_.clear();
  if (guard.redraw) {
    guard.redraw = 0;
    struct winsize size {};
    tooSmall_ = ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
                (size.ws_col < kScreenColumns || size.ws_row < kScreenRows);
    frame_ += kClear;
    renderer_.Invalidate();
    noticeShown_ = false;
    if (tooSmall_) {
      AppendSizeNotice(size.ws_col, size.ws_row);
      noticeShown_ = true;
    }
  }
  if (!tooSmall_) renderer_.Render(cells_.data(), cursor_, frame_);
  WriteTerminal(frame_);
}

// --- Keyboard -------------------------------------------------------------

PosixPlatform::LookResult PosixPlatform::Look(int timeoutMs) {
  struct pollfd fds[2] = {{tty_, POLLIN, 0}, {guard.wakeRead, POLLIN, 0}};
  const int n = poll(fds, guard.wakeRead >= 0 ? 2 : 1, timeoutMs);
  if (n == 0) return LookResult::kTimeout;
  if (n < 0) return LookResult::kInterrupted;
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(guard.wakeRead, drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents & POLLIN) {
    char bytes[4096];
    const ssize_t got = read(tty_, bytes, sizeof bytes);
    if (got > 0) {
      decoder_.Push(std::string_view(bytes, static_cast<size_t>(got)));
      return LookResult::kInput;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ttyGone_ = true;  // end of file or EIO: the terminal hung up
      return LookResult::kInput;
    }
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    ttyGone_ = true;
    return LookResult::kInput;
  }
  return LookResult::kInterrupted;
}

KeyCode PosixPlatform::TakeKey(int64_t now) {
  if (!decoder_.HasInput()) {
    partialSince_ = 0;
    forceNext_ = false;
    return 0;
  }
  const bool force = forceNext_ || (decoder_.Partial() && partialSince_ != 0 &&
                                    now - partialSince_ >= kSequenceWait);
  forceNext_ = false;
  const KeyCode key = decoder_.Next(force);
  if (!decoder_.Partial()) {
    partialSince_ = 0;
  } else if (partialSince_ == 0) {
    partialSince_ = now;
  }
  return key;
}

KeyCode PosixPlatform::GoneKey() {
  // Without a terminal every screen is left with Esc, the way out of each.
  if (++goneKeys_ > kMaxGoneKeys) {
    RestoreTerminal();
    static constexpr char kMessage[] = "Tomelark Viewer: the terminal has gone away.\n";
    WriteAll(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(1);
  }
  return 27;
}

KeyCode PosixPlatform::ReadKey() {
  if (tty_ < 0 || ttyGone_) return GoneKey();
  if (!raw_) EnterRawMode();
  // Keys already decoded come first, without a look at the clock.
  if (decoder_.HasInput() && !decoder_.Partial()) {
    const KeyCode key = decoder_.Next(false);
    if (key != 0) return key;
  }
  const int64_t now = CoarseNow();
  if (forceNext_ || now - lastLook_ >= kLookInterval) {
    lastLook_ = now;
    Look(0);
    if (ttyGone_) return GoneKey();
    const KeyCode key = TakeKey(now);
    if (key != 0) return key;
  }
  if (fullScreen_ && (guard.redraw || now - lastPresent_ >= kPresentInterval)) Present(now);
  return 0;
}

void PosixPlatform::WaitForInput() {
  if (tty_ < 0 || ttyGone_) return;
  if (!raw_) EnterRawMode();
  int64_t now = CoarseNow();
  Present(now);
  if (decoder_.HasInput() && !decoder_.Partial()) return;  // keys are waiting

  int timeoutMs = -1;
  if (decoder_.Partial()) {
    const int64_t waited = partialSince_ != 0 ? now - partialSince_ : 0;
    timeoutMs = static_cast<int>(std::max<int64_t>(0, kSequenceWait - waited) / kMillisecond) + 1;
  }
  switch (Look(timeoutMs)) {
    case LookResult::kTimeout:
      // Nothing followed the incomplete sequence: take it as it stands.
      forceNext_ = decoder_.Partial();
      break;
    case LookResult::kInput:
      lastLook_ = CoarseNow();
      break;
    case LookResult::kInterrupted:
      // A signal or the wake-up pipe: a resize shows at once.
      if (guard.redraw) Present(CoarseNow());
      break;
  }
}

}  // namespace tl
