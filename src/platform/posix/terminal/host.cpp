#include "platform/posix/terminal/host.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tl {
namespace {

// How often ReadKey looks at the terminal (ms): a clock read costs
// nanoseconds, a poll() microseconds, and ReadKey runs once per line of a
// search.
constexpr int64_t kLookInterval = 2;
// Esc keys answered after the terminal has gone before the program gives
// up on ending by itself.
constexpr int kMaxGoneKeys = 1000;

}  // namespace

TerminalHost::TerminalHost(int tty, EventClock& clock, const Capabilities& capabilities)
    : capabilities_(capabilities), loop_(clock), tty_(tty) {
  output_.Renderer().SetStyle(capabilities_.style);
  if (tty_ < 0) return;
  session_ = std::make_unique<TerminalSession>(tty_, clock);
  loop_.Watch(tty_, POLLIN, [this](short revents) { OnTerminalReadable(revents); });
  if (session_->WakeFd() >= 0) {
    loop_.Watch(session_->WakeFd(), POLLIN, [this](short) {
      session_->DrainWake();
      DispatchSignals();
    });
  }
}

int TerminalHost::Subscribe(int sig, std::function<void()> handler) {
  const int id = nextSubscriber_++;
  subscribers_.push_back({id, sig, std::move(handler)});
  if ((sig == SIGHUP || sig == SIGTERM) && session_ != nullptr) session_->ReportTermination(true);
  return id;
}

void TerminalHost::Unsubscribe(int id) {
  std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
  const bool termination = std::any_of(subscribers_.begin(), subscribers_.end(), [](const Subscriber& s) {
    return s.sig == SIGHUP || s.sig == SIGTERM;
  });
  if (session_ != nullptr) session_->ReportTermination(termination);
}

void TerminalHost::DispatchSignals() {
  for (int sig : {SIGHUP, SIGTERM, SIGCHLD}) {
    if (!TerminalSession::TakeSignal(sig)) continue;
    // A handler may subscribe or unsubscribe: call a copy.
    const std::vector<Subscriber> now = subscribers_;
    for (const Subscriber& s : now) {
      if (s.sig == sig) s.handler();
    }
  }
}

TerminalHost::~TerminalHost() {
  Restore();
  session_.reset();
}

// --- Video ----------------------------------------------------------------

void TerminalHost::Beep() {
  if (session_ != nullptr && !session_->Gone()) session_->Write("\a");
}

void TerminalHost::SetScreenSize(int rows, int columns) {
  if (rows == output_.Rows() && columns == output_.Columns() &&
      cells_.size() == static_cast<size_t>(rows) * static_cast<size_t>(columns)) {
    return;
  }
  std::vector<uint16_t> cells(static_cast<size_t>(rows) * static_cast<size_t>(columns), MakeCell(' ', 0x07));
  const int oldColumns = output_.Columns();
  const int oldRows = static_cast<int>(cells_.size()) / std::max(oldColumns, 1);
  for (int r = 0; r < std::min(rows, oldRows); ++r) {
    std::copy_n(cells_.begin() + static_cast<ptrdiff_t>(r) * oldColumns, std::min(columns, oldColumns),
                cells.begin() + static_cast<ptrdiff_t>(r) * columns);
  }
  cells_ = std::move(cells);
  output_.SetLayout(rows, columns);
}

TerminalSize TerminalHost::QuerySize() const {
  struct winsize size {};
  if (ioctl(tty_, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

void TerminalHost::ScreenSaved() {
  if (session_ == nullptr || session_->FullScreen() || !capabilities_.fullScreen) return;
  if (popUp_) {
    // A pop-up draws over the shell's screen, which the resident copy
    // repaints when it pops down. The wheel comes as Up and Down where the
    // interrupted program has the terminal's alternate screen.
    output_.SetLayout(output_.Rows(), output_.Columns());
    const std::string wheel = capabilities_.alternateScreen ? "\x1b[?1007h" : "";
    const std::string noWheel = capabilities_.alternateScreen ? "\x1b[?1007l" : "";
    session_->EnterFullScreen(wheel + "\x1b[?25l", noWheel + output_.Renderer().ResetSequence());
    output_.Drawn(loop_.Now());
    return;
  }
  session_->EnterRawMode();

  // The size the program has laid its screen out on; it follows later
  // resizes when the program lays its screen out again.
  output_.SetLayout(output_.Rows(), output_.Columns());
  std::string enter;
  std::string leave = output_.Renderer().ResetSequence();
  if (capabilities_.alternateScreen) {
    // On the alternate screen the terminal sends the wheel as Up and Down
    // (alternate scroll mode): the wheel scrolls the text, and the mouse
    // stays the terminal's, for selecting text. Terminals that do not know
    // the mode ignore it.
    enter = "\x1b[?1049h\x1b[?1007h";
    leave = "\x1b[?1007l" + leave + "\x1b[?1049l";
  } else {
    // Without an alternate screen the best the program can leave behind is
    // an empty screen.
    enter = "\x1b[0m\x1b[H\x1b[2J";
    leave += "\x1b[0m\x1b[H\x1b[2J";
  }
  session_->EnterFullScreen(enter + "\x1b[?25l", leave);
  // Long operations start showing the screen only after a while, so the
  // first frame is the one drawn before the first wait for a key.
  output_.Drawn(loop_.Now());
}

void TerminalHost::ScreenRestored() {
  leaving_ = false;
  if (session_ == nullptr) return;
  session_->LeaveFullScreen();
  if (sink_) return;  // the relay keeps raw mode
  session_->LeaveRawMode();
}

void TerminalHost::Restore() {
  if (session_ != nullptr) session_->Restore();
}

void TerminalHost::Present(int64_t now) {
  if (session_ == nullptr || !session_->FullScreen() || session_->Gone()) return;
  output_.Drawn(now);
  if (session_->TakeRedraw()) output_.Resized(QuerySize());
  frame_.clear();
  output_.Renderer().SetLineFeedReturns(session_->LineFeedReturns());
  output_.Frame(cells_.data(), cursor_, frame_);
  if (!frame_.empty()) session_->Write(frame_);
  DropKeysBehindNotice();
}

void TerminalHost::DropKeysBehindNotice() {
  if (!output_.TooSmall() || !input_.HasKey()) return;
  constexpr KeyCode kCtrlC = 3, kEsc = 27, kF10 = -68;
  // A pop-up is left as the viewer is, and never ends the resident copy.
  const bool leave = popUp_ ? input_.DiscardKeys({kCtrlC, kEsc, kF10}) : input_.DiscardKeys({kCtrlC});
  if (leave) leaving_ = true;
}

// --- Keyboard -------------------------------------------------------------

void TerminalHost::OnTerminalReadable(short revents) {
  if (revents & POLLIN) {
    char bytes[4096];
    const ssize_t got = read(tty_, bytes, sizeof bytes);
    if (got > 0 && sink_) {
      sink_(std::string_view(bytes, static_cast<size_t>(got)), loop_.Now());
      return;
    }
    if (got > 0) {
      input_.Feed(std::string_view(bytes, static_cast<size_t>(got)), loop_.Now());
      ScheduleEscTimer();
      return;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) session_->SetGone();  // hung up
    return;
  }
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) session_->SetGone();
}

void TerminalHost::ScheduleEscTimer() {
  if (escTimer_ != 0) loop_.CancelTimer(escTimer_);
  escTimer_ = 0;
  if (const std::optional<int64_t> deadline = input_.Deadline()) {
    escTimer_ = loop_.AddTimer(*deadline, [this] {
      escTimer_ = 0;
      input_.Tick(loop_.Now());
      ScheduleEscTimer();
    });
  }
}

KeyCode TerminalHost::GoneKey() {
  // Without a terminal every screen is left with Esc, the way out of each.
  if (++goneKeys_ > kMaxGoneKeys) {
    Restore();
    static constexpr char kMessage[] = "Tomelark Viewer: the terminal has gone away.\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(1);
  }
  return 27;
}

KeyCode TerminalHost::ReadKey() {
  if (session_ == nullptr || session_->Gone()) return GoneKey();
  if (!session_->Raw()) session_->EnterRawMode();
  if (leaving_) {
    // What is typed meanwhile goes with the screen.
    loop_.RunOnce(0);
    input_.DiscardKeys();
    return 27;
  }
  // Keys already read come first, without a look at the clock.
  if (input_.HasKey() && !output_.TooSmall()) return input_.Next();
  const int64_t now = loop_.Now();
  if (now - lastLook_ >= kLookInterval) {
    lastLook_ = now;
    loop_.RunOnce(0);
    if (session_->Gone()) return GoneKey();
  }
  if (session_->FullScreen() && (session_->RedrawPending() || output_.DrawDue(now))) Present(now);
  DropKeysBehindNotice();
  return leaving_ ? 27 : input_.Next();
}

void TerminalHost::WaitForInput(const std::function<void()>& shown) {
  if (session_ == nullptr || session_->Gone()) {
    if (shown) shown();
    return;
  }
  if (!session_->Raw()) session_->EnterRawMode();
  Present(loop_.Now());
  if (shown) shown();
  if (input_.HasKey() || leaving_) return;  // keys are waiting
  // Until input, the time of a lone Esc, or a signal.
  loop_.RunOnce(-1);
  lastLook_ = loop_.Now();
  // What the key starts shows once it has run for a while, as a long
  // operation does: one that ends sooner sends only its result, the
  // screen being drawn at the next wait.
  output_.Drawn(lastLook_);
  // A resize shows at once, and the keys behind a notice go.
  if (session_->RedrawPending()) Present(loop_.Now());
  DropKeysBehindNotice();
}

// --- Outputs that are stuck -------------------------------------------------

TerminalHost::Wake TerminalHost::WaitToWrite(int fd, int64_t deadline) {
  if (session_ == nullptr || session_->Gone()) {
    // No keyboard to look at: only the output and the time.
    const int64_t left = deadline - loop_.Now();
    bool writable = false;
    const int watch = loop_.Watch(fd, POLLOUT, [&writable](short) { writable = true; });
    if (left > 0) loop_.RunOnce(static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    loop_.Unwatch(watch);
    return writable ? Wake::kWritable : Wake::kTimeout;
  }
  if (!session_->Raw()) session_->EnterRawMode();
  // The screen shows what the job is at: the page whose write is stuck.
  Present(loop_.Now());
  bool writable = false;
  const int watch = loop_.Watch(fd, POLLOUT, [&writable](short) { writable = true; });
  Wake wake = Wake::kTimeout;
  for (;;) {
    // Keys count from when they were typed: the parser has their times,
    // and a lone Esc is decided by its timer in the loop.
    if (input_.HasKey() || session_->Gone()) {
      wake = Wake::kKey;
      break;
    }
    if (writable) {
      wake = Wake::kWritable;
      break;
    }
    const int64_t now = loop_.Now();
    const int64_t left = deadline - now;
    if (left <= 0) break;
    if (session_->FullScreen() && (session_->RedrawPending() || output_.DrawDue(now))) Present(now);
    loop_.RunOnce(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  loop_.Unwatch(watch);
  lastLook_ = loop_.Now();
  return wake;
}

}  // namespace tl
