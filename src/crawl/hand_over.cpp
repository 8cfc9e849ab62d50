#include "crawl/hand_over.h"

#include <exception>

namespace zelkor {

struct THandOverQueue::Job {
  const std::function<void()>* Method;
  std::exception_ptr Error;
  bool Done = false;
};

THandOverQueue::THandOverQueue(std::function<void()> Wake) : Wake_(std::move(Wake)) {}

void THandOverQueue::Synchronize(const std::function<void()>& Method) {
  Job job{&Method, nullptr};
  {
    std::lock_guard lock(Mutex_);
    Queue_.push_back(&job);
  }
  Changed_.notify_all();
  if (Wake_) Wake_();
  {
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [&job] { return job.Done; });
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
      std::lock_guard lock(Mutex_);
      job->Done = true;
    }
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
