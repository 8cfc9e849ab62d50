// The synchronous hand-over from a worker thread to the host's UI thread.
//
// The worker queues a function and blocks until the UI thread has run it; what
// the function throws is raised again in the worker. The UI thread runs queued
// functions when woken (ServePending) and while it waits for a worker to end
// (ServeUntil): a blocking hand-over to the UI thread deadlocks if the UI thread
// waits without serving it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zelkor {

class THandOverQueue {
 public:
  // Wake is called on the worker's thread after a function is queued; the host
  // uses it to make its UI thread call ServePending (a posted event, say).
  explicit THandOverQueue(std::function<void()> Wake = {});

  // Worker side: runs Method on the UI thread, waits, and rethrows its error.
  void Synchronize(const std::function<void()>& Method);

  // UI side: runs every queued function.
  void ServePending();
  // UI side: serves queued functions until Done() is true. Done is checked
  // after each wake-up; call Notify() when what it tests may have changed.
  void ServeUntil(const std::function<bool()>& Done);
  // Wakes a ServeUntil to check its condition again (any thread).
  void Notify();

 private:
  struct Job;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<Job*> Queue_;
  std::function<void()> Wake_;
};

}  // namespace zelkor
