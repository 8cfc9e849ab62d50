#include "crawl/hand_over.h"

#include <atomic>
#include <chrono>
#include <exception>

#include "crawl/spin.h"

namespace zelkor {

struct THandOverQueue::Job {
  const std::function<void()>* Method;
  std::exception_ptr Error;
  std::atomic<bool> Done{false};  // set after Error, with release order
};

namespace {

// How long a worker checks for its hand-over to be done before it sleeps. A UI
// thread that is serving a burst of hand-overs answers within microseconds;
// without this the worker would pay a sleep and a wake-up for every line.
constexpr auto kSpin = std::chrono::microseconds(20);

}  // namespace

THandOverQueue::THandOverQueue(std::function<void()> Wake) : Wake_(std::move(Wake)) {}

void THandOverQueue::Synchronize(const std::function<void()>& Method) {
  Job job{&Method, nullptr};
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(&job);
  }
  Changed_.notify_all();
  if (Wake_) Wake_();
  if (!SpinUntil([&job] { return job.Done.load(std::memory_order_acquire); }, kSpin)) {
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [&job] { return job.Done.load(std::memory_order_acquire); });
  }
  if (job.Error) std::rethrow_exception(job.Error);
}

void THandOverQueue::ServePending() {
  for (;;) {
    Job* job;
    {
      std::lock_guard lock(Mutex_);
      if (Queue_.empty()) return;
      job = Queue_.front();
      Queue_.pop_front();
    }
    try {
      (*job->Method)();
    } catch (...) {
      job->Error = std::current_exception();
    }
    {
      // Under the lock, so that a worker that checks Done and then sleeps
      // cannot miss the notification.
      std::lock_guard lock(Mutex_);
      job->Done.store(true, std::memory_order_release);
    }
    // The job may be gone from here on: its worker can see Done without the lock.
    Changed_.notify_all();
  }
}

void THandOverQueue::ServeUntil(const std::function<bool()>& Done) {
  for (;;) {
    ServePending();
    std::unique_lock lock(Mutex_);
    if (Done()) return;
    Changed_.wait(lock, [&] { return !Queue_.empty() || Done(); });
  }
}

void THandOverQueue::Notify() {
  { std::lock_guard lock(Mutex_); }
  Changed_.notify_all();
}

}  // namespace zelkor
