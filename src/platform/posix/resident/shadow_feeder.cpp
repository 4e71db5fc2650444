#include "platform/posix/resident/shadow_feeder.h"

#include <signal.h>

namespace tl {

ShadowFeeder::ShadowFeeder(ShadowScreen& screen) : screen_(screen) {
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
  changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting; });
  waiting_.append(bytes);
  lock.unlock();
  changed_.notify_all();
}

ShadowScreen& ShadowFeeder::Settled() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !feeding_; });
  return screen_;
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
    lock.unlock();
    changed_.notify_all();
    screen_.Write(bytes);
    lock.lock();
    feeding_ = false;
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace tl
