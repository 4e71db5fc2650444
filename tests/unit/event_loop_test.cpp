// The event loop with a clock that the test moves: watchers and timers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "fake_clock.h"
#include "platform/posix/terminal/event_loop.h"

namespace tl {
namespace {

// The fake clock moves only while the loop waits, so now tells how long each wait was: 10, then 5,
// then 15 more to the timer at 30. A cancelled timer that still ended waits would stop the last
// one at 20.
TEST(EventLoop, TimersFireInOrderWhenDue) {
  FakeClock clock;
  EventLoop loop(clock);
  std::vector<int> fired;
  loop.AddTimer(30, [&] { fired.push_back(30); });
  loop.AddTimer(10, [&] { fired.push_back(10); });
  const int cancelled = loop.AddTimer(20, [&] { fired.push_back(20); });
  loop.CancelTimer(cancelled);
  EXPECT_EQ(loop.NextTimer(), 10);
  // Without descriptors ready, the wait lasts until the next timer.
  EXPECT_TRUE(loop.RunOnce(-1));
  EXPECT_EQ(clock.now, 10);
  EXPECT_EQ(fired, std::vector<int>{10});
  // A shorter timeout ends the wait first.
  EXPECT_TRUE(loop.RunOnce(5));
  EXPECT_EQ(clock.now, 15);
  EXPECT_EQ(fired, std::vector<int>{10});
  EXPECT_TRUE(loop.RunOnce(-1));
  EXPECT_EQ(clock.now, 30);
  EXPECT_EQ(fired, (std::vector<int>{10, 30}));
  EXPECT_FALSE(loop.NextTimer().has_value());
}

TEST(EventLoop, AClosedDescriptorIsReportedOnceAndUnwatched) {
  SystemClock clock;
  EventLoop loop(clock);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<short> seen;
  loop.Watch(fds[0], POLLIN, [&](short revents) { seen.push_back(revents); });
  close(fds[0]);
  close(fds[1]);
  // poll() reports POLLNVAL for a descriptor that is not open on every call, so a watcher kept
  // after the first report would be called again in the second round.
  EXPECT_TRUE(loop.RunOnce(0));
  EXPECT_TRUE(loop.RunOnce(0));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & POLLNVAL);
}

TEST(EventLoop, WatchersAreCalledForReadyDescriptors) {
  SystemClock clock;
  EventLoop loop(clock);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  const int id = loop.Watch(fds[0], POLLIN, [&](short revents) {
    EXPECT_TRUE(revents & POLLIN);
    char buffer[16];
    // Emptying the pipe matters, since poll() reports POLLIN for as long as unread bytes remain.
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_TRUE(loop.RunOnce(0));
  EXPECT_EQ(got, "");
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  EXPECT_TRUE(loop.RunOnce(1000));
  EXPECT_EQ(got, "ab");
  loop.Unwatch(id);
  ASSERT_EQ(write(fds[1], "c", 1), 1);
  EXPECT_TRUE(loop.RunOnce(0));
  EXPECT_EQ(got, "ab");
  close(fds[0]);
  close(fds[1]);
}

TEST(EventLoop, ATimerMayAddAnother) {
  FakeClock clock;
  EventLoop loop(clock);
  int count = 0;
  // The runs come at 0, 10 and 20; the third brings count to 3 and adds no successor.
  std::function<void()> again = [&] {
    if (++count < 3) loop.AddTimer(clock.now + 10, again);
  };
  loop.AddTimer(0, again);
  // The last two rounds have neither timer nor descriptor. The fake clock returns from such a wait
  // at once, where a real one would block.
  for (int i = 0; i < 5; ++i) loop.RunOnce(-1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(clock.now, 20);
}

}  // namespace
}  // namespace tl
