/*
 * Runs watchers and timers from one wait: a round shortens its timeout to the nearest timer,
 * polls, calls the ready watchers and then fires the due timers. Callbacks may add or remove
 * either kind meanwhile, so each dispatch works from a list taken beforehand.
 */
#include "platform/posix/terminal/event_loop.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tl {

int64_t SystemClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int SystemClock::Poll(struct pollfd* fds, size_t count, int timeoutMs) {
  return poll(fds, static_cast<nfds_t>(count), timeoutMs);
}

int EventLoop::Watch(int fd, short events, WatchCallback ready) {
  // Watchers and timers share the counter, which starts at 1, so a caller can keep 0 for "none".
  const int id = nextId_++;
  watchers_.push_back({id, fd, events, std::move(ready)});
  return id;
}

void EventLoop::Unwatch(int id) {
  std::erase_if(watchers_, [id](const Watcher& w) { return w.id == id; });
}

int EventLoop::AddTimer(int64_t at, TimerCallback fire) {
  const int id = nextId_++;
  timers_.push_back({id, at, std::move(fire)});
  return id;
}

void EventLoop::CancelTimer(int id) {
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

std::optional<int64_t> EventLoop::NextTimer() const {
  std::optional<int64_t> next;
  for (const Timer& t : timers_) {
    if (!next || t.at < *next) next = t.at;
  }
  return next;
}

void EventLoop::FireDueTimers() {
  const int64_t now = clock_.Now();
  // A timer's callback may add or cancel timers: take the due ones first.
  std::vector<Timer> due;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->at <= now) {
      due.push_back(std::move(*it));
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.at < b.at; });
  // A timer added here waits for the next round even if already due, so a callback that re-arms
  // itself cannot hold the loop.
  for (Timer& t : due) t.fire();
}

bool EventLoop::RunOnce(int timeoutMs) {
  int wait = timeoutMs;
  if (const std::optional<int64_t> next = NextTimer()) {
    const int64_t left = std::max<int64_t>(0, *next - clock_.Now());
    const int untilTimer = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    // With a timer 8 ms away, a timeout of -1 or 50 becomes 8, and 0 stays 0; an overdue timer
    // gives 0.
    wait = wait < 0 ? untilTimer : std::min(wait, untilTimer);
  }
  std::vector<struct pollfd> fds;
  fds.reserve(watchers_.size());
  // Entry i belongs to watcher i; the ids are collected by that index before a callback can shift
  // the list.
  for (const Watcher& w : watchers_) fds.push_back({w.fd, w.events, 0});
  const int n = clock_.Poll(fds.data(), fds.size(), wait);
  if (n < 0 && errno == EINTR) {
    FireDueTimers();
    return false;
  }
  if (n > 0) {
    // A callback may change the watchers: call by id.
    std::vector<std::pair<int, short>> ready;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) ready.emplace_back(watchers_[i].id, fds[i].revents);
    }
    for (const auto& [id, revents] : ready) {
      auto it = std::find_if(watchers_.begin(), watchers_.end(),
                             [id = id](const Watcher& w) { return w.id == id; });
      // An earlier callback of this round has unwatched it.
      if (it == watchers_.end()) continue;
      // A descriptor that is not open any more would be ready at every
      // round: its watch ends after this call.
      if (revents & POLLNVAL) {
        WatchCallback callback = std::move(it->ready);
        watchers_.erase(it);
        callback(revents);
        continue;
      }
      // A copy, because the callback may unwatch itself or add a watcher, which would destroy or
      // move the function while it runs.
      WatchCallback callback = it->ready;
      callback(revents);
    }
  }
  // Timers come after input, so a callback can still cancel one that has just fallen due, as the
  // host does with its Esc timer when bytes arrive.
  FireDueTimers();
  return true;
}

}  // namespace tl
