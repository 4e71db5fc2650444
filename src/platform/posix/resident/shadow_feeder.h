// Feeds the shadow screen, on a thread of its own where that pays. The
// relay passes what the shell's side writes on to the terminal first and
// the model follows. A small piece (an echo, a line) is fed at once when
// the thread has nothing to do: handing it over would cost more than the
// model does. A large one (the relay has fallen behind and reads much at
// a time) goes to the thread, and so does everything after it until the
// thread has caught up, so that the model takes the bytes in order.
// Whoever looks at the screen first waits until it has caught up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/resident/shadow_screen.h"

namespace tl {

class ShadowFeeder {
 public:
  // More than this waiting, and Write waits for the model.
  static constexpr size_t kMaxWaiting = 256 << 10;
  // Up to this much, written while the thread has nothing to do, is fed
  // at once by the caller.
  static constexpr size_t kFeedHere = 4 << 10;

  explicit ShadowFeeder(ShadowScreen& screen);
  // Feeds what waits, then ends the thread.
  ~ShadowFeeder();
  ShadowFeeder(const ShadowFeeder&) = delete;
  ShadowFeeder& operator=(const ShadowFeeder&) = delete;

  void Write(std::string_view bytes);
  // The screen with every byte written so far; the caller may use it
  // directly until its next Write.
  ShadowScreen& Settled();

 private:
  void Run();

  ShadowScreen& screen_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_;
  bool feeding_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tl
