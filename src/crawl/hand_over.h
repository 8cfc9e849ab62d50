// The synchronous hand-over from a worker thread to the host's UI thread.
//
// The worker queues a function and blocks until the UI thread has run it; what
// the function throws is raised again in the worker. The UI thread runs queued
// functions when woken (ServePending) and while it waits for a worker to end
// (ServeUntil): a blocking hand-over to the UI thread deadlocks if the UI thread
// waits without serving it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "crawl/spin.h"

namespace zelkor {

class THandOverQueue {
 public:
  // Wake is called on the worker's thread after a function is queued while the
  // UI thread is not serving a burst; the host uses it to make its UI thread
  // call ServeBurst or ServePending (a posted event, say).
  explicit THandOverQueue(std::function<void()> Wake = {});

  // Worker side: runs Method on the UI thread, waits, and rethrows its error.
  void Synchronize(const std::function<void()>& Method);

  // UI side: runs every queued function.
  void ServePending();
  // UI side: runs every queued function, then goes on checking for the next
  // one and serving it while they come back to back (see TBurstSpin), for at
  // most Longest in all. Meanwhile the worker checks for its hand-over being
  // done instead of sleeping, and Wake is not called.
  void ServeBurst(std::chrono::nanoseconds Longest);
  // UI side: serves queued functions until Done() is true. Done is checked
  // after each wake-up; call Notify() when what it tests may have changed.
  void ServeUntil(const std::function<bool()>& Done);
  // Wakes a ServeUntil to check its condition again (any thread).
  void Notify();

 private:
  struct Job;
  // Debug builds: the UI side (and its members below) runs on one thread
  // only, the first that serves, and the worker never is that thread.
  void CheckUiThread();
  void CheckWorkerThread() const;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<Job*> Queue_;
  std::function<void()> Wake_;
  // Hand-overs queued so far; read without the lock while spinning.
  std::atomic<uint64_t> Queued_{0};
  // The UI thread is inside ServeBurst, so a queued function is seen soon.
  std::atomic<bool> Serving_{false};
  // UI thread only: how long ServeBurst checks for the next hand-over, and
  // when it last served one.
  // Pauses under 1 ms (a near server) are worth spinning through: the
  // wake-ups of both threads would add a good part of a pause to each page.
  // After a line, the next one of its burst comes within about 10 us (the
  // worker only formats it); 60 us covers that with room, and a longer check
  // after a burst's last line (one per page) only burns time.
  TBurstSpin Linger_{std::chrono::microseconds(60), std::chrono::milliseconds(1),
                     std::chrono::milliseconds(2)};
  std::chrono::steady_clock::time_point LastServed_;
  // The thread that served first, for the debug checks.
  std::atomic<std::thread::id> UiThread_{};
};

}  // namespace zelkor
