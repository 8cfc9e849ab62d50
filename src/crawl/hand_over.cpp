#include "crawl/hand_over.h"

#include <atomic>
#include <cassert>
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

// How long a worker checks for its hand-over to be done before it sleeps, when
// the UI thread is serving a burst: it answers within tens of microseconds,
// and without this the worker would pay a sleep and a wake-up for every line.
// The limit covers a function that takes long (a warning box waits for the
// user). When the UI thread is not serving, the worker sleeps at once: the UI
// thread's wake-up takes longer than a spin is worth.
constexpr auto kSpin = std::chrono::microseconds(200);

}  // namespace

THandOverQueue::THandOverQueue(std::function<void()> Wake) : Wake_(std::move(Wake)) {}

void THandOverQueue::CheckUiThread() {
#ifndef NDEBUG
  std::thread::id None;
  const std::thread::id Self = std::this_thread::get_id();
  UiThread_.compare_exchange_strong(None, Self);
  assert(UiThread_.load() == Self && "the hand-over is served on another thread than the UI thread");
#endif
}

void THandOverQueue::CheckWorkerThread() const {
  assert(UiThread_.load() != std::this_thread::get_id() && "a hand-over from the UI thread to itself");
}

void THandOverQueue::Synchronize(const std::function<void()>& Method) {
  CheckWorkerThread();
  Job job{&Method, nullptr};
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(&job);
  }
  // Counted after it is queued, and Serving_ read after that: a UI thread that
  // leaves ServeBurst clears Serving_ before it reads Queued_ a last time, so
  // either it sees this job or this worker sees Serving_ clear and wakes it.
  Queued_.fetch_add(1);
  const bool serving = Serving_.load();
  Changed_.notify_all();
  if (!serving && Wake_) Wake_();
  if (!serving || !SpinUntil([&job] { return job.Done.load(std::memory_order_acquire); }, kSpin)) {
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [&job] { return job.Done.load(std::memory_order_acquire); });
  }
  if (job.Error) std::rethrow_exception(job.Error);
}

void THandOverQueue::ServePending() {
  CheckUiThread();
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

void THandOverQueue::ServeBurst(std::chrono::nanoseconds Longest) {
  CheckUiThread();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Linger_.Arrived(start - LastServed_);
  for (;;) {
    Serving_.store(true);
    const uint64_t seen = Queued_.load();
    ServePending();
    LastServed_ = Clock::now();
    // Checks for the next hand-over for a while before leaving the burst.
    const auto next = [&] { return Queued_.load() != seen; };
    if (LastServed_ - start < Longest && SpinUntil(next, Linger_.Limit())) {
      Linger_.Arrived(Clock::now() - LastServed_);
      continue;
    }
    Serving_.store(false);
    // A worker that queued before it saw Serving_ clear has not woken us.
    if (Queued_.load() == seen) return;
  }
}

void THandOverQueue::ServeUntil(const std::function<bool()>& Done) {
  CheckUiThread();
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
