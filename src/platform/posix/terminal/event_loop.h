// One event loop for the terminal backend: file-descriptor watchers and
// timers. The clock and the wait are injected, so that timings (when the
// screen is drawn, when a lone Esc is decided) can be tested with a clock
// that a test moves by hand.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tl {

// The time in milliseconds and the wait for descriptors, as poll() waits.
class EventClock {
 public:
  virtual int64_t Now() = 0;
  virtual int Poll(struct pollfd* fds, size_t count, int timeoutMs) = 0;

 protected:
  ~EventClock() = default;
};

// CLOCK_MONOTONIC_COARSE and poll().
class SystemClock final : public EventClock {
 public:
  int64_t Now() override;
  int Poll(struct pollfd* fds, size_t count, int timeoutMs) override;
};

class EventLoop {
 public:
  using WatchCallback = std::function<void(short revents)>;
  using TimerCallback = std::function<void()>;

  explicit EventLoop(EventClock& clock) : clock_(clock) {}

  int64_t Now() { return clock_.Now(); }
  EventClock& Clock() { return clock_; }

  // Calls `ready` whenever `fd` has one of `events` (or an error or hang-up).
  // A descriptor found closed (POLLNVAL) is reported once and unwatched.
  int Watch(int fd, short events, WatchCallback ready);
  void Unwatch(int id);

  // Calls `fire` once, at the first run at or after time `at`.
  int AddTimer(int64_t at, TimerCallback fire);
  void CancelTimer(int id);
  std::optional<int64_t> NextTimer() const;

  // One round: waits until a watched descriptor is ready, the next timer
  // is due or `timeoutMs` has passed (-1: no limit, 0: no wait), then calls
  // what is ready and due. The return value is false when the wait was
  // interrupted by a signal.
  bool RunOnce(int timeoutMs);

 private:
  struct Watcher {
    int id;
    int fd;
    short events;
    WatchCallback ready;
  };
  struct Timer {
    int id;
    int64_t at;
    TimerCallback fire;
  };

  void FireDueTimers();

  EventClock& clock_;
  std::vector<Watcher> watchers_;
  std::vector<Timer> timers_;
  int nextId_ = 1;
};

}  // namespace tl
