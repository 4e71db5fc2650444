// The terminal session: raw mode, the full-screen display (alternate
// screen), and the signal handlers, the process's only ones: they put the
// terminal back on every way out (termination, faults, stop and continue),
// note resizes, and report the signals others subscribe to.
//
// On a signal the leave sequence is written without blocking, within
// about 100 ms: a terminal that stopped reading (a stuck ssh session)
// cannot keep the program from ending. Those 100 ms, and every wait for a
// terminal that takes nothing, count on the clock of the event loop.
#pragma once

#include <termios.h>

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/posix/terminal/event_loop.h"

namespace tl {

// How long the leave sequence may take on its way out.
inline constexpr int kLeaveDeadlineMs = 100;

class TerminalSession {
 public:
  // `tty` is the terminal's descriptor (not owned), -1 for none. Only one
  // session may exist at a time: it installs the signal handlers, which
  // wait on `clock` too, so its Now and Poll must be async-signal-safe
  // (SystemClock's are: clock_gettime() and poll()).
  TerminalSession(int tty, EventClock& clock);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Every key comes through as it is, Ctrl+C, Ctrl+S and Ctrl+Z included.
  bool EnterRawMode();
  void LeaveRawMode();
  bool Raw() const { return raw_; }
  // In raw mode, also pass output through unchanged (no CR before LF), as
  // a relay of another terminal's bytes needs; kept after a stop as well.
  bool PassOutputThrough();
  // In raw mode, whether the line discipline writes a line feed as CR LF
  // (OPOST and ONLCR, with no other change to CR or LF).
  bool LineFeedReturns() const;

  // Writes `enter` and keeps `leave` for every way out, signals included.
  void EnterFullScreen(std::string_view enter, std::string_view leave);
  // Writes the leave sequence (within the deadline).
  void LeaveFullScreen();
  bool FullScreen() const { return fullScreen_; }
  // Leaves the full screen and raw mode, whichever is in effect.
  void Restore();

  // A resize or a continue since the last call: everything must be drawn
  // and the size found again.
  bool TakeRedraw();
  bool RedrawPending() const;
  // How many resizes and continues there have been: the size need only be
  // asked for again when this has changed.
  int Resizes() const;

  // A descriptor that becomes readable when a signal wants attention.
  int WakeFd() const;
  void DrainWake();
  // The session owns every signal handler of the process. SIGCHLD is
  // noted for TakeSignal; SIGHUP and SIGTERM are too while reporting is
  // on, instead of putting the terminal back and ending the program.
  void ReportTermination(bool on);
  // Whether `sig` came since the last call for it.
  static bool TakeSignal(int sig);

  // Writes all of `bytes`, waiting as long as it takes; false (and Gone)
  // when the terminal has gone, or when a reported SIGHUP or SIGTERM came
  // while the terminal took nothing.
  bool Write(std::string_view bytes);
  // Writes what the terminal takes now, without waiting: the count, or -1
  // (and Gone) when the terminal has gone. Needs SetNonBlocking.
  ssize_t WriteSome(std::string_view bytes);
  // Whether the terminal's descriptor waits in writes (it does not while a
  // resident copy relays); true on success.
  bool SetNonBlocking(bool on);
  int Fd() const { return tty_; }
  bool Gone() const { return gone_; }
  void SetGone() { gone_ = true; }

 private:
  int tty_;
  EventClock& clock_;
  struct termios savedModes_ {};
  bool raw_ = false;
  bool fullScreen_ = false;
  bool gone_ = false;
};

// Writes `length` bytes to `fd` without blocking past `deadlineMs` on
// `clock`; async-signal-safe when the clock is. Returns whether all of
// them went out.
bool WriteWithin(int fd, const char* data, size_t length, int deadlineMs, EventClock& clock);

}  // namespace tl
