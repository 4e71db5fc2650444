#include "platform/posix/resident/pty_resident.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/resident/hotkey_reach.h"
#include "platform/posix/resident/process_info.h"

namespace tl {
namespace {

constexpr const char* kChainVariable = "TOMELARK_CHAIN";
constexpr int kAskTimeoutMs = 500;
// How long a connection to the control socket may take to send its
// request, and how many may be waited for at once.
constexpr int64_t kRequestTimeMs = 1000;
constexpr size_t kMaxAsking = 64;
// The most the relay reads from the pty at once.
constexpr size_t kRelayBlock = 64 << 10;
// Reads smaller than this, each within kStreamingNs of the one before, are
// output streaming in small pieces; the next read waits kGatherNs first.
// Not while keys are typed: their echoes go at once.
constexpr size_t kSmallRead = 2 << 10;
constexpr int64_t kStreamingNs = 1000000;
constexpr int64_t kTypingNs = 100000000;
constexpr long kGatherNs = 50000;
constexpr int64_t kNoGatherNs = 1000000000;

int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PtyResidentEngine::PtyResidentEngine(TerminalHost& host, const std::string& consoleLog)
    : host_(host), consoleLog_(consoleLog) {}

PtyResidentEngine::~PtyResidentEngine() {
  server_.Close();
  if (master_ >= 0) close(master_);
}

std::vector<std::string> PtyResidentEngine::ChainSockets(const std::string& prefix) const {
  // Innermost (last started) first.
  std::vector<std::string> paths;
  const char* chain = std::getenv(kChainVariable);
  std::string_view rest = chain != nullptr ? chain : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string entry(rest.substr(0, colon));
    if (!entry.empty() && BaseName(entry).rfind(prefix, 0) == 0) paths.insert(paths.begin(), entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return paths;
}

ArmResult PtyResidentEngine::ArmPopUp(HotKey hotKey, std::string_view identText) {
  if (armed_) return ArmResult::kAlreadyArmed;
  if (!UnavailableReason().empty()) return ArmResult::kUnavailable;
  std::optional<std::string> folder = ControlFolder(nullptr);
  if (!folder) return ArmResult::kUnavailable;
  for (const std::string& path : ChainSockets(SocketPrefix(identText))) {
    if (AskCopy(path, {ControlOp::kFind, std::string(identText)}, kAskTimeoutMs) == true) {
      return ArmResult::kAlreadyResident;
    }
  }
  folder_ = *folder;
  identText_ = std::string(identText);
  matcher_ = HotKeyMatcher(host_.Input().Settings());
  matcher_.SetHotKey(hotKey);
  armed_ = true;
  return ArmResult::kArmed;
}


HotKeyReach PtyResidentEngine::ReachOfHotKey(HotKey hotKey) { return ReachOf(hotKey); }

std::string PtyResidentEngine::Multiplexer() { return MultiplexerOf(std::getenv("TMUX"), std::getenv("TERM")); }

std::string PtyResidentEngine::UnavailableReason() {
  if (!host_.HasTerminal() || !host_.CanShowFullScreen()) return "the terminal cannot show a full screen";
  std::string error;
  if (!ControlFolder(&error)) return error;
  return {};
}

int PtyResidentEngine::GoResident(std::string_view identText, const PopUpEntry& entry) {
  if (!armed_ || identText != identText_ || !host_.HasTerminal()) return 255;
  // The copy counts the columns of what the shell's programs print as the
  // locale does; the viewer alone never needed its tables. Set before the
  // model's thread starts.
  setlocale(LC_CTYPE, "");
  if (!StartShell()) return 255;
  Relay(entry);
  Drain();
  return 0;
}

bool PtyResidentEngine::StartShell() {
  const std::string path = folder_ + "/" + SocketPrefix(identText_) + std::to_string(getpid());
  if (!server_.Listen(path)) {
    const std::string line = "Tomelark Viewer: cannot listen on " + path + ": " + std::strerror(errno) + ".\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
    return false;
  }

  resizesSeen_ = host_.Session().Resizes();
  TerminalSize size = host_.QuerySize();
  rows_ = size.rows > 0 ? size.rows : 24;
  columns_ = size.columns > 0 ? size.columns : 80;
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);

  std::string chain;
  if (const char* outer = std::getenv(kChainVariable)) chain = std::string(outer) + ":";
  chain += path;

  shell_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (shell_ < 0) {
    server_.Close();
    return false;
  }
  if (shell_ == 0) {
    // The shell starts with the signals as they were before this program.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGCHLD, SIGINT, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT}) {
      signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv(kChainVariable, chain.c_str(), 1);
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || shell[0] == '\0') shell = "/bin/sh";
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  // The terminal takes the bytes as the shell's side wrote them, and
  // what it does not take at once waits in the relay.
  TerminalSession& session = host_.Session();
  session.EnterRawMode();
  session.PassOutputThrough();
  session.SetNonBlocking(true);
  // The shadow screen and the terminal start alike: the messages of this
  // run on an empty screen.
  shadow_ = std::make_unique<ShadowScreen>(rows_, columns_, &widths_);
  std::string start = "\x1b[0m\x1b[H\x1b[2J";
  for (char c : consoleLog_) {
    if (c == '\n') start += '\r';
    start += c;
  }
  session.Write(start);
  shadow_->Write(start);
  feeder_ = std::make_unique<ShadowFeeder>(*shadow_);
  return true;
}

void PtyResidentEngine::Relay(const PopUpEntry& entry) {
  EventLoop& loop = host_.Loop();
  TerminalSession& session = host_.Session();
  // The copy ends on a hang-up or SIGTERM, and when its shell has ended.
  for (int sig : {SIGHUP, SIGTERM, SIGCHLD}) {
    subscriptions_.push_back(host_.Subscribe(sig, [this, sig] {
      if (sig == SIGHUP) hangUp_ = true;
      if (sig == SIGTERM) terminate_ = true;
      if (sig == SIGCHLD) child_ = true;
      OnSignal();
    }));
  }
  controlWatch_ = loop.Watch(server_.Fd(), POLLIN, [this](short) { OnControl(); });
  // The model has taken what it had fallen behind by: the pty is read again.
  roomWatch_ = loop.Watch(feeder_->RoomFd(), POLLIN, [this](short) {
    feeder_->TakeRoom();
    if (!poppedUp_) WatchMaster();
  });
  WatchMaster();
  host_.SetSink([this](std::string_view bytes, int64_t now) { FromTerminal(bytes, now); });
  relaying_ = true;
  while (!ended_) {
    loop.RunOnce(-1);
    // A terminal that went away without a hang-up signal ends the copy the
    // same way.
    if (session.Gone()) hangUp_ = true;
    if (hangUp_ || terminate_ || child_) OnSignal();
    if (!poppedUp_) SyncSize();
    if (popUpWanted_ && !ended_) {
      popUpWanted_ = false;
      RunPopUp(entry);
    }
  }
  relaying_ = false;
  host_.SetSink({});
}

void PtyResidentEngine::Drain() {
  EventLoop& loop = host_.Loop();
  // What the shell's side wrote last still reaches the terminal.
  if (masterWatch_ != 0) loop.Unwatch(masterWatch_);
  masterWatch_ = 0;
  if (terminalWatch_ != 0) loop.Unwatch(terminalWatch_);
  terminalWatch_ = 0;
  host_.Session().Write(toTerminal_);
  toTerminal_.clear();
  feeder_->Write(query_.Flush().model);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    host_.Session().Write(std::string_view(buffer, static_cast<size_t>(n)));
  }
  if (controlWatch_ != 0) loop.Unwatch(controlWatch_);
  controlWatch_ = 0;
  while (!asking_.empty()) DropAsking(asking_.front().fd);
  if (queryTimer_ != 0) loop.CancelTimer(queryTimer_);
  queryTimer_ = 0;
  if (matcherTimer_ != 0) loop.CancelTimer(matcherTimer_);
  matcherTimer_ = 0;
  server_.Close();
  if (roomWatch_ != 0) loop.Unwatch(roomWatch_);
  roomWatch_ = 0;
  // The copy ends: the model need not finish what it has fallen behind by.
  feeder_->Abandon();
  feeder_.reset();
  close(master_);
  master_ = -1;
  waitpid(shell_, nullptr, 0);
  for (int id : subscriptions_) host_.Unsubscribe(id);
  subscriptions_.clear();
  host_.Session().SetNonBlocking(false);
  host_.Restore();
}

void PtyResidentEngine::WatchMaster() {
  // The pty is read only as fast as the terminal takes what it gives and
  // the model follows, and not while the terminal is asked about a width.
  if (masterWatch_ == 0 && master_ >= 0 && toTerminal_.empty() && !query_.Waiting() && !feeder_->Full()) {
    masterWatch_ = host_.Loop().Watch(master_, POLLIN, [this](short) { OnMasterReadable(); });
  }
}

void PtyResidentEngine::OnMasterReadable() {
  // One read a wake: a second one finds at most the trickle that came
  // meanwhile (a line at a time where the shell's side turns LF into
  // CR LF), and costs more calls than it saves.
  char buffer[kRelayBlock];
  if (gather_) {
    // The copy keeps up so well that it wakes for every line or two: a
    // moment's pause lets the lines gather, so that one read, one write
    // and one poll carry many of them.
    const int64_t before = MonotonicNs();
    const struct timespec pause {0, kGatherNs};
    nanosleep(&pause, nullptr);
    // A pause much longer than asked for is a busy machine, where the copy
    // waits for a processor after it: no more pauses for a while.
    const int64_t after = MonotonicNs();
    if (after - before > kGatherNs * 4) noGatherUntilNs_ = after + kNoGatherNs;
  }
  const ssize_t n = read(master_, buffer, sizeof buffer);
  const int64_t now = MonotonicNs();
  gather_ = n > 0 && static_cast<size_t>(n) < kSmallRead && now - lastReadNs_ < kStreamingNs &&
            now - lastKeyNs_ > kTypingNs && now >= noGatherUntilNs_;
  lastReadNs_ = now;
  if (n > 0) {
    WidthQuery::Output out = query_.FromShell(std::string_view(buffer, static_cast<size_t>(n)), host_.Now());
    ToTerminal(out.terminal);
    feeder_->Write(out.model);
    if (masterWatch_ != 0 && feeder_->Full()) {
      host_.Loop().Unwatch(masterWatch_);
      masterWatch_ = 0;
    }
    if (query_.Waiting()) {
      if (masterWatch_ != 0) host_.Loop().Unwatch(masterWatch_);
      masterWatch_ = 0;
      ScheduleQueryTimer();
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // EIO: every descriptor of the shell's side is closed.
  ended_ = true;
}

void PtyResidentEngine::ToTerminal(std::string_view bytes) {
  if (toTerminal_.empty()) {
    const ssize_t n = host_.Session().WriteSome(bytes);
    if (n < 0) {
      ended_ = true;  // the terminal has gone
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    if (bytes.empty()) return;
  }
  // The terminal is full: the rest waits, and the pty is not read until
  // the terminal has taken it.
  toTerminal_.append(bytes);
  EventLoop& loop = host_.Loop();
  if (masterWatch_ != 0) loop.Unwatch(masterWatch_);
  masterWatch_ = 0;
  if (terminalWatch_ == 0) {
    terminalWatch_ = loop.Watch(host_.Session().Fd(), POLLOUT, [this](short) { FlushTerminal(); });
  }
}

void PtyResidentEngine::FlushTerminal() {
  const ssize_t n = host_.Session().WriteSome(toTerminal_);
  if (n < 0) {
    ended_ = true;
    toTerminal_.clear();
  } else {
    toTerminal_.erase(0, static_cast<size_t>(n));
  }
  if (!toTerminal_.empty()) return;
  host_.Loop().Unwatch(terminalWatch_);
  terminalWatch_ = 0;
  if (!poppedUp_) WatchMaster();
}

void PtyResidentEngine::OnSignal() {
  if (hangUp_ || terminate_) {
    // The terminal has gone, or the copy is told to end: the shell's side
    // is told as a hang-up would tell it.
    hangUp_ = false;
    terminate_ = false;
    const pid_t foreground = master_ >= 0 ? tcgetpgrp(master_) : -1;
    if (foreground > 0) kill(-foreground, SIGHUP);
    kill(-shell_, SIGHUP);
    kill(-shell_, SIGCONT);
    host_.Session().SetGone();
    ended_ = true;
  }
  if (child_) {
    child_ = false;
    int status = 0;
    if (waitpid(shell_, &status, WNOHANG) == shell_) {
      shell_ = -1;
      ended_ = true;
    }
  }
}

void PtyResidentEngine::OnControl() {
  // Each connection is read as its bytes come, with a time limit of its
  // own: a silent one keeps nothing else waiting.
  for (;;) {
    const int fd = server_.AcceptPeer();
    if (fd == -1) return;
    if (fd < 0) continue;
    if (asking_.size() >= kMaxAsking) {
      close(fd);
      continue;
    }
    Asking& a = asking_.emplace_back();
    a.fd = fd;
    a.watch = host_.Loop().Watch(fd, POLLIN, [this, fd](short) { OnRequestBytes(fd); });
    a.timer = host_.Loop().AddTimer(host_.Now() + kRequestTimeMs, [this, fd] { DropAsking(fd); });
  }
}

void PtyResidentEngine::OnRequestBytes(int fd) {
  auto it = std::find_if(asking_.begin(), asking_.end(), [fd](const Asking& a) { return a.fd == fd; });
  if (it == asking_.end()) return;
  ControlRequest request;
  switch (ControlServer::ReadRequest(fd, it->bytes, request)) {
    case ControlServer::Read::kMore: return;
    case ControlServer::Read::kBad: DropAsking(fd); return;
    case ControlServer::Read::kDone: break;
  }
  const bool same = armed_ && request.identText == identText_;
  ControlServer::Connection connection{fd, request};
  ControlServer::Answer(connection, same);  // closes it
  DropAsking(fd, /*closed=*/true);
  if (same && request.op == ControlOp::kRemove) Unhook();
}

void PtyResidentEngine::DropAsking(int fd, bool closed) {
  auto it = std::find_if(asking_.begin(), asking_.end(), [fd](const Asking& a) { return a.fd == fd; });
  if (it == asking_.end()) return;
  host_.Loop().Unwatch(it->watch);
  host_.Loop().CancelTimer(it->timer);
  if (!closed) close(it->fd);
  asking_.erase(it);
}

void PtyResidentEngine::SyncSize() {
  // The size is asked for only after a resize or a continue.
  const int resizes = host_.Session().Resizes();
  if (resizes == resizesSeen_) return;
  resizesSeen_ = resizes;
  TerminalSize size = host_.QuerySize();
  if (size.rows <= 0 || size.columns <= 0 || (size.rows == rows_ && size.columns == columns_)) return;
  rows_ = size.rows;
  columns_ = size.columns;
  feeder_->Settled().Resize(rows_, columns_);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyResidentEngine::FromTerminal(std::string_view bytes, int64_t now) {
  TakeAnswers(query_.FromTerminal(bytes, now), now);
}

void PtyResidentEngine::TakeAnswers(WidthQuery::Input in, int64_t now) {
  if (!in.model.empty()) feeder_->Write(in.model);
  if (!in.keys.empty()) {
    Sort(matcher_.Feed(in.keys, now));
    ScheduleMatcherTimer();
  }
  ScheduleQueryTimer();
  if (!poppedUp_) WatchMaster();
}

void PtyResidentEngine::ScheduleQueryTimer() {
  if (queryTimer_ != 0) host_.Loop().CancelTimer(queryTimer_);
  queryTimer_ = 0;
  if (std::optional<int64_t> deadline = query_.Deadline()) {
    queryTimer_ = host_.Loop().AddTimer(*deadline, [this] {
      queryTimer_ = 0;
      const int64_t now = host_.Loop().Now();
      TakeAnswers(query_.Tick(now), now);
    });
  }
}

void PtyResidentEngine::ScheduleMatcherTimer() {
  if (matcherTimer_ != 0) host_.Loop().CancelTimer(matcherTimer_);
  matcherTimer_ = 0;
  if (std::optional<int64_t> deadline = matcher_.Deadline()) {
    matcherTimer_ = host_.Loop().AddTimer(*deadline, [this] {
      matcherTimer_ = 0;
      Sort(matcher_.Tick(host_.Loop().Now()));
      ScheduleMatcherTimer();
    });
  }
}

void PtyResidentEngine::Sort(const HotKeyMatcher::Result& result) {
  const int64_t now = host_.Loop().Now();
  for (const HotKeyMatcher::Piece& piece : result.pieces) {
    if (poppedUp_) {
      // The hot key pressed inside a pop-up is swallowed.
      if (!piece.hotKey) host_.Input().Feed(piece.bytes, now);
    } else if (popUpWanted_) {
      // Keys typed after the hot key are the pop-up's.
      if (!piece.hotKey) keysForPopUp_ += piece.bytes;
    } else if (piece.hotKey) {
      popUpWanted_ = true;
    } else {
      WriteMaster(piece.bytes);
    }
  }
  if (poppedUp_) {
    // The matcher gives only whole tokens, a lone Esc once its time has
    // passed: the viewer's parser need not wait for it once more.
    host_.Input().Tick(now + (int64_t{1} << 40));
    host_.ScheduleEscTimer();
  }
}

void PtyResidentEngine::WriteMaster(std::string_view bytes) {
  lastKeyNs_ = MonotonicNs();
  gather_ = false;
  // A shell's side that takes nothing for a second loses the keys.
  if (master_ >= 0 && !bytes.empty()) WriteWithin(master_, bytes.data(), bytes.size(), 1000, host_.Loop().Clock());
}

void PtyResidentEngine::RunPopUp(const PopUpEntry& entry) {
  interrupted_ = master_ >= 0 ? tcgetpgrp(master_) : 0;
  poppedUp_ = true;
  host_.SetPopUp(true);
  // What the terminal has not taken yet goes before the pop-up's screen.
  if (terminalWatch_ != 0) host_.Loop().Unwatch(terminalWatch_);
  terminalWatch_ = 0;
  host_.Session().Write(toTerminal_);
  toTerminal_.clear();
  if (masterWatch_ != 0) host_.Loop().Unwatch(masterWatch_);
  masterWatch_ = 0;

  // Output that waits for the terminal's answer about a width goes to the
  // model now: the screen is needed.
  WidthQuery::Input waited = query_.Flush();
  feeder_->Write(waited.model);
  keysForPopUp_ += waited.keys;
  if (queryTimer_ != 0) host_.Loop().CancelTimer(queryTimer_);
  queryTimer_ = 0;
  // The interrupted program's screen is what the cell array holds.
  // It fills the whole terminal: the program lays its screen out on that.
  ShadowScreen& shadow = feeder_->Settled();
  // Output cut inside an escape sequence or a character: CAN ends it on the
  // terminal, and what was begun goes again after the repaint.
  const std::string heldBack = shadow.HeldBack();
  if (!heldBack.empty()) host_.Session().Write("\x18");
  const TerminalSize size = host_.QuerySize();
  const int rows = TerminalOutput::RowsFor(size);
  const int columns = TerminalOutput::ColumnsFor(size);
  host_.SetScreenSize(rows, columns);
  shadow.FillCells(host_.Cells(), rows, columns);
  const ShadowScreen::Cursor cursor = shadow.GetCursor();
  const int row = std::min(cursor.row, rows - 1);
  const int column = std::min(cursor.column, columns - 1);
  host_.Cursor().position = static_cast<uint16_t>((row << 8) | column);
  host_.Cursor().shape = static_cast<uint16_t>(cursor.visible ? 0x0607 : 0x2607);
  if (!keysForPopUp_.empty()) {
    host_.Input().Feed(keysForPopUp_, host_.Loop().Now());
    host_.ScheduleEscTimer();
  }
  keysForPopUp_.clear();

  entry.PopUp();

  // Back to the shell's side, exactly as it was, at the terminal's size now.
  resizesSeen_ = -1;
  SyncSize();
  if (!host_.Session().Gone()) ToTerminal(feeder_->Settled().Repaint() + heldBack);
  host_.Input().DiscardKeys();
  host_.SetPopUp(false);
  poppedUp_ = false;
  WatchMaster();
}

void PtyResidentEngine::PopDown() {}

void PtyResidentEngine::Unhook() {
  // An unhooked copy no longer takes the hot key and cannot be found; it
  // relays until its shell ends.
  armed_ = false;
  matcher_.SetHotKey(0);
  if (controlWatch_ != 0) host_.Loop().Unwatch(controlWatch_);
  controlWatch_ = 0;
  server_.Close();
}

ResidentHandle PtyResidentEngine::FindResidentCopy(std::string_view identText) {
  std::optional<std::string> folder = ControlFolder(nullptr);
  if (!folder) return 0;
  const std::string prefix = SocketPrefix(identText);
  std::vector<std::string> candidates = ChainSockets(prefix);
  for (const std::string& path : SocketsWithPrefix(*folder, prefix)) {
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) candidates.push_back(path);
  }
  for (const std::string& path : candidates) {
    std::optional<bool> answer = AskCopy(path, {ControlOp::kFind, std::string(identText)}, kAskTimeoutMs);
    if (answer == true) {
      found_.push_back(path);
      return static_cast<ResidentHandle>(found_.size());
    }
    // No copy listens there any more: the socket of a copy that was killed.
    if (!answer && path.rfind(*folder + "/", 0) == 0 && NobodyListens(path)) unlink(path.c_str());
  }
  return 0;
}

int16_t PtyResidentEngine::RemoveResident(ResidentHandle handle, std::string_view identText) {
  if (handle == 0) {
    if (!relaying_ || identText != identText_) return 0;
    Unhook();
    return -1;
  }
  if (handle < 0 || static_cast<size_t>(handle) > found_.size()) return 0;
  const std::string& path = found_[static_cast<size_t>(handle - 1)];
  return AskCopy(path, {ControlOp::kRemove, std::string(identText)}, kAskTimeoutMs) == true ? -1 : 0;
}

std::string PtyResidentEngine::GetEnvironmentValue(std::string_view name) {
  if (selector_ == 2) {
    // The interrupted program: the process of the foreground group that
    // started last (the program a script runs, the end of a pipe), then
    // the group's leader.
    for (const pid_t pid : {static_cast<pid_t>(NewestInGroup(interrupted_, shell_)), interrupted_}) {
      const std::optional<std::string> environ = ReadProcFile(pid, "environ");
      if (!environ) continue;
      if (std::optional<std::string> value = EnvironmentValue(*environ, name)) return *value;
    }
    return std::string();
  }
  pid_t pid = (selector_ & 2) ? interrupted_ : getpid();
  if (selector_ & 1) {
    std::optional<std::string> stat = ReadProcFile(pid, "stat");
    std::optional<int32_t> parent = stat ? ParentFromStat(*stat) : std::nullopt;
    pid = parent ? *parent : 0;
  }
  std::optional<std::string> environ = ReadProcFile(pid, "environ");
  if (!environ) return std::string();
  return EnvironmentValue(*environ, name).value_or(std::string());
}

}  // namespace tl
