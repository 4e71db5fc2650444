// Feeds the shadow screen, on a thread of its own where that pays. The
// relay passes what the shell's side writes on to the terminal first and
// the model follows. A small piece (an echo, a line) is fed at once when
// the thread has nothing to do: handing it over would cost more than the
// model does. A large one (the relay has fallen behind and reads much at
// a time) goes to the thread, and so does everything after it until the
// thread has caught up, so that the model takes the bytes in order.
// Whoever looks at the screen first waits until it has caught up.
//
// The relay does not wait for the thread: once as much as the model may
// fall behind waits for it, Full() tells the relay to stop reading the
// shell's side, and RoomFd() becomes readable when the thread has taken
// it, so the relay's event loop goes on (and sees its signals) meanwhile.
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
  // How far the model may fall behind, by default. Write itself waits
  // only at twice that, for a caller that does not ask Full().
  static constexpr size_t kMaxWaiting = 256 << 10;
  // Up to this much, written while the thread has nothing to do, is fed
  // at once by the caller.
  static constexpr size_t kFeedHere = 4 << 10;

  explicit ShadowFeeder(ShadowScreen& screen, size_t maxWaiting = kMaxWaiting);
  // Feeds what waits, then ends the thread.
  ~ShadowFeeder();
  ShadowFeeder(const ShadowFeeder&) = delete;
  ShadowFeeder& operator=(const ShadowFeeder&) = delete;

  void Write(std::string_view bytes);
  // The screen with every byte written so far; the caller may use it
  // directly until its next Write.
  ShadowScreen& Settled();

  // Whether as much as the model may fall behind waits for it; if so,
  // RoomFd() becomes readable once the thread has taken it.
  bool Full();
  int RoomFd() const { return roomPipe_[0]; }
  // Empties RoomFd() after it became readable.
  void TakeRoom();
  // What waits is dropped, and the thread stops soon: nobody needs the
  // screen any more (the copy is ending).
  void Abandon();

 private:
  void Run();

  ShadowScreen& screen_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_;
  const size_t maxWaiting_;
  bool feeding_ = false;
  bool stopping_ = false;
  bool abandoned_ = false;
  bool wantRoom_ = false;  // Full() said so: the thread writes to the pipe
  int roomPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tl
