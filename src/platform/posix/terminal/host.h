// The terminal host: everything between the program and /dev/tty in one
// object. It holds the event loop (the terminal, the wake-up pipe, the
// timer of a lone Esc), the session (raw mode, the full screen, the way
// back), the keys read, the output with its renderer, and the cell array
// and cursor that play the part of video memory.
//
// What the terminal sends goes to the key parser, or, while a sink is
// installed, to the sink: the resident copy relays it to its shell and
// hands the pop-up's keys back through Input().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/terminal/capabilities.h"
#include "platform/posix/terminal/event_loop.h"
#include "platform/posix/terminal/input.h"
#include "platform/posix/terminal/output.h"
#include "platform/posix/terminal/session.h"

namespace tl {

class TerminalHost {
 public:
  // `tty` is the terminal (not owned), -1 for none. Only one host may exist
  // at a time: its session installs the signal handlers.
  TerminalHost(int tty, EventClock& clock, const Capabilities& capabilities);
  ~TerminalHost();
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  bool HasTerminal() const { return session_ != nullptr; }
  bool CanShowFullScreen() const { return capabilities_.fullScreen; }

  EventLoop& Loop() { return loop_; }
  int64_t Now() { return loop_.Now(); }
  // Only with a terminal.
  TerminalSession& Session() { return *session_; }
  TerminalInput& Input() { return input_; }
  TerminalOutput& Output() { return output_; }
  // The cell array: Rows() x Columns() of the output's layout.
  std::vector<uint16_t>& Cells() { return cells_; }
  // The program lays its screen out on this size; the cells that both
  // sizes share stay.
  void SetScreenSize(int rows, int columns);
  CursorState& Cursor() { return cursor_; }

  // The terminal's size now; zeros when it does not tell.
  TerminalSize QuerySize() const;

  // --- The screen, as the platform's calls want it.
  void Beep();
  // The program takes the screen over, or puts it back.
  void ScreenSaved();
  void ScreenRestored();
  void ScreenLaidOut(int16_t rows) {
    if (rows != output_.Rows()) output_.SetRows(rows);
  }
  void Restore();

  // --- Keys.
  KeyCode ReadKey();
  // Shows the screen, calls `shown` (work that can wait until the screen
  // is out, when given), then blocks until input may be there.
  void WaitForInput(const std::function<void()>& shown = {});
  // Returns when `fd` can take bytes, a key has been typed or the clock
  // reaches `deadline` (ms); the keys and the screen go on meanwhile.
  enum class Wake : uint8_t { kWritable, kKey, kTimeout };
  Wake WaitToWrite(int fd, int64_t deadline);
  // Decides a lone Esc in time: called after the parser was fed.
  void ScheduleEscTimer();

  // --- The relay of a resident copy.
  using Sink = std::function<void(std::string_view bytes, int64_t now)>;
  // Terminal bytes go to `sink` from now on; an empty sink gives them back
  // to the key parser. While a sink is installed raw mode stays on when
  // the program gives the screen back.
  void SetSink(Sink sink) { sink_ = std::move(sink); }
  // Calls `handler` on the event loop after `sig` (SIGHUP, SIGTERM or
  // SIGCHLD) has come; SIGHUP and SIGTERM then no longer end the program
  // by themselves. Returns an id for Unsubscribe.
  int Subscribe(int sig, std::function<void()> handler);
  void Unsubscribe(int id);

  // A pop-up runs over the relayed screen: taking the screen keeps what
  // the terminal shows (it is repainted at the pop-down), and Esc and F10
  // behind the size notice pop down as Ctrl+C does.
  void SetPopUp(bool popUp) { popUp_ = popUp; }

 private:
  void OnTerminalReadable(short revents);
  // Draws what changed (everything after a resize).
  void Present(int64_t now);
  // While the notice shows, keys are dropped; Ctrl+C leaves (and in a
  // pop-up Esc and F10 too).
  void DropKeysBehindNotice();
  KeyCode GoneKey();

  Capabilities capabilities_;
  EventLoop loop_;
  std::unique_ptr<TerminalSession> session_;
  int tty_ = -1;
  TerminalInput input_;
  TerminalOutput output_;
  std::string frame_;
  std::vector<uint16_t> cells_ = std::vector<uint16_t>(kScreenCells);
  CursorState cursor_;

  int escTimer_ = 0;
  int64_t lastLook_ = 0;
  int goneKeys_ = 0;
  // On the way out: every key is Esc, which leads out of every screen,
  // until the program has put the screen back.
  bool leaving_ = false;
  Sink sink_;
  bool popUp_ = false;
  struct Subscriber {
    int id;
    int sig;
    std::function<void()> handler;
  };
  std::vector<Subscriber> subscribers_;
  int nextSubscriber_ = 1;
  void DispatchSignals();
};

}  // namespace tl
