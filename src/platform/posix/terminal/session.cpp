#include "platform/posix/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// The sanitizers' runtimes, in a build with them. AddressSanitizer (and
// UBSan inside its runtime) calls the death callback before it ends the
// process after a report; a UBSan runtime of its own calls
// __ubsan_on_report at each report instead.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" void __ubsan_on_report();

namespace tl {
namespace {

// State the signal handlers need to put the terminal back. Everything in
// it is ready before the flag that makes a handler use it is set.
struct TerminalGuard {
  volatile sig_atomic_t tty = -1;
  volatile sig_atomic_t raw = 0;         // savedModes in effect must come back
  volatile sig_atomic_t fullScreen = 0;  // leaveSequence must be written
  volatile sig_atomic_t redraw = 0;      // a resize or continue: draw everything
  volatile sig_atomic_t resizes = 0;     // counts them, for those who only follow the size
  struct termios savedModes {};
  struct termios rawModes {};
  char enterSequence[32] = {};
  volatile sig_atomic_t enterLength = 0;
  char leaveSequence[64] = {};
  volatile sig_atomic_t leaveLength = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  // The session's clock, for the handlers' deadline: set before tty and
  // cleared after it.
  EventClock* clock = nullptr;
  // SIGHUP and SIGTERM are reported (a resident copy ends its shell
  // first) instead of ending the program here.
  volatile sig_atomic_t reportTermination = 0;
  // Signals delivered and not yet taken by TakeSignal.
  volatile sig_atomic_t pending[NSIG] = {};
};

TerminalGuard guard;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousActions[NSIG];
bool installed[NSIG];

void Wake() {
  if (guard.wakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(guard.wakeWrite, &byte, 1);
  }
}

// Async-signal-safe: fcntl(), write(), tcsetattr() and the clock only.
void PutTerminalBack() {
  const int tty = guard.tty;
  if (tty < 0) return;
  if (guard.fullScreen) {
    guard.fullScreen = 0;
    // CAN ends an escape sequence the program may have been writing.
    char bytes[1 + sizeof guard.leaveSequence];
    bytes[0] = '\x18';
    const auto length = static_cast<size_t>(guard.leaveLength);
    std::memcpy(bytes + 1, guard.leaveSequence, length);
    WriteWithin(tty, bytes, length + 1, kLeaveDeadlineMs, *guard.clock);
  }
  if (guard.raw) {
    guard.raw = 0;
    tcsetattr(tty, TCSANOW, &guard.savedModes);
  }
}

void OnTermination(int sig) {
  const int savedErrno = errno;
  if (guard.reportTermination && (sig == SIGHUP || sig == SIGTERM)) {
    guard.pending[sig] = 1;
    Wake();
    errno = savedErrno;
    return;
  }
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
    WriteWithin(tty, guard.enterSequence, static_cast<size_t>(guard.enterLength), kLeaveDeadlineMs,
                *guard.clock);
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
    WriteWithin(guard.tty, guard.enterSequence, static_cast<size_t>(guard.enterLength),
                kLeaveDeadlineMs, *guard.clock);
    guard.redraw = 1;
  }
  guard.resizes = guard.resizes + 1;  // the size may have changed while stopped
  Wake();
  errno = savedErrno;
}

void OnChild(int) {
  const int savedErrno = errno;
  guard.pending[SIGCHLD] = 1;
  Wake();
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  guard.redraw = 1;
  guard.resizes = guard.resizes + 1;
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
  // A sanitizer's report ends the process by itself, without a signal.
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(PutTerminalBack);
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
  {
    // A child that ends (the resident copy's shell) wakes the event loop.
    struct sigaction action {};
    action.sa_handler = OnChild;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &previousActions[SIGCHLD]);
    installed[SIGCHLD] = true;
  }
  Install(SIGTSTP, OnStop, true);
  Install(SIGCONT, OnContinue, false);
}

void RemoveHandlers() {
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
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

}  // namespace

bool WriteWithin(int fd, const char* data, size_t length, int deadlineMs, EventClock& clock) {
  const int flags = fcntl(fd, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int64_t end = clock.Now() + deadlineMs;
  bool complete = true;
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int64_t left = end - clock.Now();
    if (n < 0 && errno == EAGAIN && left > 0) {
      struct pollfd out = {fd, POLLOUT, 0};
      clock.Poll(&out, 1, static_cast<int>(left));
      continue;
    }
    complete = false;
    break;
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
  return complete;
}

TerminalSession::TerminalSession(int tty, EventClock& clock) : tty_(tty), clock_(clock) {
  if (tty_ < 0) return;
  guard.clock = &clock_;
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    guard.wakeRead = pipeFds[0];
    guard.wakeWrite = pipeFds[1];
  }
  guard.tty = tty_;
  InstallHandlers();
}

TerminalSession::~TerminalSession() {
  Restore();
  if (tty_ >= 0) {
    RemoveHandlers();
    guard.tty = -1;
    guard.clock = nullptr;
    if (guard.wakeRead >= 0) close(guard.wakeRead);
    if (guard.wakeWrite >= 0) close(guard.wakeWrite);
    guard.wakeRead = guard.wakeWrite = -1;
  }
}

bool TerminalSession::EnterRawMode() {
  if (raw_) return true;
  if (tty_ < 0) return false;
  if (tcgetattr(tty_, &savedModes_) != 0) return false;
  struct termios modes = savedModes_;
  // Output processing stays, so messages keep their line ends.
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

bool TerminalSession::PassOutputThrough() {
  if (!raw_) return false;
  struct termios modes = guard.rawModes;
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  guard.rawModes = modes;
  return tcsetattr(tty_, TCSANOW, &modes) == 0;
}

bool TerminalSession::LineFeedReturns() const {
  if (!raw_) return false;
  const tcflag_t modes = guard.rawModes.c_oflag;
  return (modes & OPOST) != 0 && (modes & ONLCR) != 0 && (modes & (OCRNL | ONOCR | ONLRET)) == 0;
}

void TerminalSession::LeaveRawMode() {
  if (!raw_) return;
  guard.raw = 0;
  tcsetattr(tty_, TCSANOW, &savedModes_);
  raw_ = false;
}

void TerminalSession::EnterFullScreen(std::string_view enter, std::string_view leave) {
  if (tty_ < 0 || fullScreen_) return;
  SetSequence(guard.enterSequence, sizeof guard.enterSequence, guard.enterLength, enter);
  SetSequence(guard.leaveSequence, sizeof guard.leaveSequence, guard.leaveLength, leave);
  guard.fullScreen = 1;
  fullScreen_ = true;
  Write(enter);
  guard.redraw = 1;  // find the size at the first drawing
}

void TerminalSession::LeaveFullScreen() {
  if (!fullScreen_) return;
  guard.fullScreen = 0;
  fullScreen_ = false;
  if (!gone_) {
    WriteWithin(tty_, guard.leaveSequence, static_cast<size_t>(guard.leaveLength), kLeaveDeadlineMs, clock_);
  }
}

void TerminalSession::Restore() {
  LeaveFullScreen();
  LeaveRawMode();
}

bool TerminalSession::TakeRedraw() {
  if (!guard.redraw) return false;
  guard.redraw = 0;
  return true;
}

bool TerminalSession::RedrawPending() const { return guard.redraw != 0; }

int TerminalSession::Resizes() const { return guard.resizes; }


int TerminalSession::WakeFd() const { return guard.wakeRead; }

void TerminalSession::ReportTermination(bool on) { guard.reportTermination = on ? 1 : 0; }

bool TerminalSession::TakeSignal(int sig) {
  if (sig <= 0 || sig >= NSIG || !guard.pending[sig]) return false;
  guard.pending[sig] = 0;
  return true;
}

void TerminalSession::DrainWake() {
  char drain[64];
  while (guard.wakeRead >= 0 && read(guard.wakeRead, drain, sizeof drain) > 0) {
  }
}

bool TerminalSession::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0 && !gone_) {
    const ssize_t n = write(tty_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A terminal that stopped reading does not keep the copy from
        // ending when it is told to.
        if (guard.reportTermination && (guard.pending[SIGHUP] || guard.pending[SIGTERM])) {
          gone_ = true;
          return false;
        }
        struct pollfd out = {tty_, POLLOUT, 0};
        clock_.Poll(&out, 1, 100);
        continue;
      }
      gone_ = true;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return !gone_;
}

ssize_t TerminalSession::WriteSome(std::string_view bytes) {
  if (gone_) return -1;
  for (;;) {
    const ssize_t n = write(tty_, bytes.data(), bytes.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    gone_ = true;
    return -1;
  }
}

bool TerminalSession::SetNonBlocking(bool on) {
  const int flags = fcntl(tty_, F_GETFL);
  if (flags < 0) return false;
  return fcntl(tty_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

}  // namespace tl

// Reports end the process in the sanitizer build, which runs without
// recovery: the terminal goes back first.
extern "C" void __ubsan_on_report() { tl::PutTerminalBack(); }
