// Feeds the shadow screen on a thread of its own. The terminal model is
// slower than a terminal for plain output that scrolls, so the relay passes
// what the shell's side writes on to the terminal at once and the model
// follows behind; whoever looks at the screen first waits until it has
// caught up.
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
