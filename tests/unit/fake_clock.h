// A clock for the event loop that moves only when the program waits: a
// wait with a timeout advances it by the timeout and finds the descriptors
// that are ready now (a real poll() with no wait).
#pragma once

#include <poll.h>

#include <cstdint>

#include "platform/posix/terminal/event_loop.h"

namespace tl {

class FakeClock final : public EventClock {
 public:
  int64_t now = 0;
  int64_t waited = 0;  // the time all waits took together
  int polls = 0;
  // How long a wait without a time limit lasts before what it waits for
  // comes (a reader typing the next key).
  int64_t untimedWait = 0;

  int64_t Now() override { return now; }
  int Poll(struct pollfd* fds, size_t count, int timeoutMs) override {
    ++polls;
    if (timeoutMs < 0) now += untimedWait;
    const int ready = poll(fds, static_cast<nfds_t>(count), 0);
    if (ready == 0 && timeoutMs > 0) {
      now += timeoutMs;
      waited += timeoutMs;
    }
    return ready;
  }
};

}  // namespace tl
