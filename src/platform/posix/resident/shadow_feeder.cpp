#include "platform/posix/resident/shadow_feeder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>


namespace tl {
namespace {

// The thread feeds the model this much at a time, so that it can stop
// soon when it is told to.
constexpr size_t kSlice = 4 << 10;

}  // namespace

ShadowFeeder::ShadowFeeder(ShadowScreen& screen, size_t maxWaiting)
    : screen_(screen), maxWaiting_(maxWaiting) {
  if (pipe2(roomPipe_, O_NONBLOCK | O_CLOEXEC) != 0) roomPipe_[0] = roomPipe_[1] = -1;
  // Signals stay with the thread that waits in the event loop.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ShadowFeeder::~ShadowFeeder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  for (int fd : roomPipe_) {
    if (fd >= 0) close(fd);
  }
}

void ShadowFeeder::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (bytes.size() <= kFeedHere && waiting_.empty() && !feeding_) {
    // The thread has nothing to do, and nobody but this caller gives it
    // work: a small piece costs less to feed here than to hand over.
    lock.unlock();
    screen_.Write(bytes);
    return;
  }
  changed_.wait(lock, [this] { return waiting_.size() < 2 * maxWaiting_; });
  waiting_.append(bytes);
  lock.unlock();
  changed_.notify_all();
}

ShadowScreen& ShadowFeeder::Settled() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !feeding_; });
  return screen_;
}

bool ShadowFeeder::Full() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_.size() < maxWaiting_) return false;
  wantRoom_ = true;
  return true;
}

void ShadowFeeder::TakeRoom() {
  char bytes[64];
  while (roomPipe_[0] >= 0 && read(roomPipe_[0], bytes, sizeof bytes) > 0) {
  }
}

void ShadowFeeder::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
}

void ShadowFeeder::Run() {
  std::string bytes;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;  // stopping, and everything fed
    bytes.clear();
    bytes.swap(waiting_);
    feeding_ = true;
    if (wantRoom_ && roomPipe_[1] >= 0) {
      wantRoom_ = false;
      [[maybe_unused]] ssize_t n = write(roomPipe_[1], "", 1);
    }
    lock.unlock();
    changed_.notify_all();
    for (size_t at = 0; at < bytes.size(); at += kSlice) {
      screen_.Write(std::string_view(bytes).substr(at, kSlice));
      lock.lock();
      const bool abandoned = abandoned_;
      lock.unlock();
      if (abandoned) break;
    }
    lock.lock();
    feeding_ = false;
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace tl
