/*
 * Runs a job on its own thread, steered by flags. Resume and Terminate change theirs under the
 * mutex before notifying, so CheckHold cannot miss a wake-up between its test and its sleep. Run
 * does the same for WaitFor.
 */
#include "crawl/thread.h"

namespace zelkor {

TThread::~TThread() {
  if (Thread_.joinable()) {
    Terminate();
    Thread_.join();
  }
}

void TThread::Resume() {
  std::lock_guard lock(Mutex_);
  Suspended_ = false;
  if (!Started_) {
    Started_ = true;
    Thread_ = std::thread(&TThread::Run, this);
    return;
  }
  Released_.notify_all();
}

void TThread::Suspend() {
  // Needs no lock or notify: setting this flag can only make CheckHold wait, never end a wait.
  Suspended_ = true;
}

void TThread::Terminate() {
  {
    std::lock_guard lock(Mutex_);
    Terminated_ = true;
  }
  Released_.notify_all();
}

void TThread::WaitFor() {
  // A thread never resumed would never set Finished_.
  if (!Started_) return;
  std::unique_lock lock(Mutex_);
  Ended_.wait(lock, [this] { return Finished_.load(); });
}

void TThread::CheckHold() {
  std::unique_lock lock(Mutex_);
  const auto released = [this] { return !Suspended_ || Terminated_; };
  if (released()) return;
  Holding_ = true;
  Released_.wait(lock, released);
  Holding_ = false;
}

void TThread::Run() {
  Execute();
  // Copied first: once Finished is seen, the owner may reset OnFinished.
  const std::function<void()> onFinished = OnFinished;
  {
    std::lock_guard lock(Mutex_);
    Finished_ = true;
  }
  Ended_.notify_all();
  if (onFinished) onFinished();
}

}  // namespace zelkor
