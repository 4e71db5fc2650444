#include "platform/posix/posix_platform.h"

#include <sys/mman.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/charset.h"
#include "platform/posix/terminfo_query.h"

namespace tl {
namespace {

// How often ReadKey looks at the terminal (ms): a clock read costs
// nanoseconds, a poll() microseconds, and ReadKey runs once per line of a
// search.
constexpr int64_t kLookInterval = 2;
// Esc keys answered after the terminal has gone before the program gives
// up on ending by itself.
constexpr int kMaxGoneKeys = 1000;

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TerminalEnvironment EnvironmentOfProcess() {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.colourTerm = Variable("COLORTERM");
  environment.escapeDelay = Variable("ESCDELAY");
  const char* codeset = nl_langinfo(CODESET);
  environment.codeset = codeset != nullptr ? codeset : "";
  return environment;
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv, PosixSetup setup)
    : loop_(setup.clock != nullptr ? *setup.clock : systemClock_) {
  files_.SetWaiter(this);
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail_ += ' ';
    commandTail_ += argv[i];
  }

  const TerminalEnvironment environment =
      setup.environment ? *setup.environment : EnvironmentOfProcess();
  std::optional<TerminfoFacts> facts;
  if (environment.term && !environment.term->empty()) {
    TerminfoFacts found;
    if (QueryTerminfo(environment.term->c_str(), found)) facts = std::move(found);
  }
  capabilities_ = ProbeCapabilities(environment, facts);

  TerminalCharset charset = capabilities_.utf8 ? Utf8Charset() : LocaleCharset(environment.codeset);
  KeyParserSettings settings;
  if (facts) settings.terminfoKeys = facts->keys;
  settings.escapeDelay = capabilities_.escapeDelay;
  settings.upperHalf = charset.upperHalf;
  input_.Configure(std::move(settings));
  output_.Renderer().SetStyle(capabilities_.style);
  output_.Renderer().SetGlyphs(charset.glyphs);

  tty_ = setup.tty;
  if (tty_ < 0) {
    tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ < 0) {
      ttyError_ = std::strerror(errno);
      return;
    }
    ownTty_ = true;
  }
  session_ = std::make_unique<TerminalSession>(tty_);
  loop_.Watch(tty_, POLLIN, [this](short revents) { OnTerminalReadable(revents); });
  if (session_->WakeFd() >= 0) {
    loop_.Watch(session_->WakeFd(), POLLIN, [this](short) { session_->DrainWake(); });
  }
}

ResidentEngine* PosixPlatform::Resident() {
  if (tty_ < 0) return nullptr;
  if (resident_ == nullptr) resident_ = std::make_unique<PtyResidentEngine>(*this);
  return resident_.get();
}

PosixPlatform::~PosixPlatform() {
  resident_.reset();
  RestoreTerminal();
  session_.reset();
  if (ownTty_) close(tty_);
}

// --- Console and process --------------------------------------------------

void PosixPlatform::WriteConsole(std::string_view text) {
  consoleLog_.append(text);
  if (consoleLog_.size() > 4096) consoleLog_.erase(0, consoleLog_.size() - 4096);
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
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

void PosixPlatform::Beep() {
  if (session_ != nullptr && !session_->Gone()) session_->Write("\a");
}

TerminalSize PosixPlatform::QuerySize() const {
  struct winsize size {};
  if (ioctl(tty_, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

int16_t PosixPlatform::ScreenRows() {
  return static_cast<int16_t>(TerminalOutput::RowsFor(QuerySize()));
}

void PosixPlatform::ScreenSaved() {
  if (session_ == nullptr || session_->FullScreen() || !capabilities_.fullScreen) return;
  if (resident_ != nullptr && resident_->PoppedUp()) {
    // A pop-up draws over the shell's screen, which the resident copy
    // repaints when it pops down.
    output_.SetRows(TerminalOutput::RowsFor(QuerySize()));
    session_->EnterFullScreen("\x1b[?25l", output_.Renderer().ResetSequence());
    output_.Drawn(loop_.Now());
    return;
  }
  session_->EnterRawMode();

  // The height the program starts with; it follows later resizes when the
  // program lays its screen out again.
  output_.SetRows(TerminalOutput::RowsFor(QuerySize()));
  std::string enter;
  std::string leave = output_.Renderer().ResetSequence();
  if (capabilities_.alternateScreen) {
    enter = "\x1b[?1049h";
    leave += "\x1b[?1049l";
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

void PosixPlatform::ScreenRestored() {
  leaving_ = false;
  if (session_ == nullptr) return;
  session_->LeaveFullScreen();
  if (resident_ != nullptr && resident_->Relaying()) return;  // the relay keeps raw mode
  session_->LeaveRawMode();
}

void PosixPlatform::RestoreTerminal() {
  if (session_ != nullptr) session_->Restore();
}

void PosixPlatform::Present(int64_t now) {
  if (session_ == nullptr || !session_->FullScreen() || session_->Gone()) return;
  output_.Drawn(now);
  if (session_->TakeRedraw()) output_.Resized(QuerySize());
  frame_.clear();
  output_.Frame(cells_.data(), cursor_, frame_);
  if (!frame_.empty()) session_->Write(frame_);
  DropKeysBehindNotice();
}

void PosixPlatform::DropKeysBehindNotice() {
  if (!output_.TooSmall() || !input_.HasKey()) return;
  constexpr KeyCode kCtrlC = 3, kEsc = 27, kF10 = -68;
  // A pop-up is left as the viewer is, and never ends the resident copy.
  const bool poppedUp = resident_ != nullptr && resident_->PoppedUp();
  const bool leave = poppedUp ? input_.DiscardKeys({kCtrlC, kEsc, kF10}) : input_.DiscardKeys({kCtrlC});
  if (leave) leaving_ = true;
}

// --- Keyboard -------------------------------------------------------------

void PosixPlatform::OnTerminalReadable(short revents) {
  if (revents & POLLIN) {
    char bytes[4096];
    const ssize_t got = read(tty_, bytes, sizeof bytes);
    if (got > 0 && resident_ != nullptr && resident_->Relaying()) {
      resident_->FromTerminal(std::string_view(bytes, static_cast<size_t>(got)), loop_.Now());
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

void PosixPlatform::ScheduleEscTimer() {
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

KeyCode PosixPlatform::GoneKey() {
  // Without a terminal every screen is left with Esc, the way out of each.
  if (++goneKeys_ > kMaxGoneKeys) {
    RestoreTerminal();
    static constexpr char kMessage[] = "Tomelark Viewer: the terminal has gone away.\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(1);
  }
  return 27;
}

KeyCode PosixPlatform::ReadKey() {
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

void PosixPlatform::WaitForInput() {
  if (session_ == nullptr || session_->Gone()) return;
  if (!session_->Raw()) session_->EnterRawMode();
  Present(loop_.Now());
  if (input_.HasKey() || leaving_) return;  // keys are waiting
  // Until input, the time of a lone Esc, or a signal.
  loop_.RunOnce(-1);
  lastLook_ = loop_.Now();
  // A resize shows at once, and the keys behind a notice go.
  if (session_->RedrawPending()) Present(loop_.Now());
  DropKeysBehindNotice();
}

// --- Outputs that are stuck -------------------------------------------------

PosixFiles::Waiter::Wake PosixPlatform::WaitToWrite(int fd, int64_t deadline) {
  const auto nanoseconds = [] {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  };
  if (session_ == nullptr || session_->Gone()) {
    // No keyboard to look at: only the output and the time.
    const int64_t left = deadline - nanoseconds();
    struct pollfd out = {fd, POLLOUT, 0};
    if (left <= 0 || poll(&out, 1, static_cast<int>(left / 1000000) + 1) <= 0) return Wake::kTimeout;
    return Wake::kWritable;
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
    const int64_t left = deadline - nanoseconds();
    if (left <= 0) break;
    const int64_t now = loop_.Now();
    if (session_->FullScreen() && (session_->RedrawPending() || output_.DrawDue(now))) Present(now);
    loop_.RunOnce(static_cast<int>(std::min<int64_t>(left / 1000000 + 1, 50)));
  }
  loop_.Unwatch(watch);
  lastLook_ = loop_.Now();
  return wake;
}

Platform::BlockMemory PosixPlatform::NewBlockMemory(uint32_t bytes) {
  // The mapping's length stands in its first bytes, before the block.
  constexpr size_t kHeader = 16;
  const size_t length = kHeader + bytes;
  void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return BlockMemory{};
  std::memcpy(at, &length, sizeof length);
  return BlockMemory{static_cast<uint8_t*>(at) + kHeader, [](uint8_t* block) {
                       uint8_t* const start = block - kHeader;
                       size_t mapped = 0;
                       std::memcpy(&mapped, start, sizeof mapped);
                       munmap(start, mapped);
                     }};
}

}  // namespace tl
