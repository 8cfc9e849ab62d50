/*
 * A detached thread takes the blocked signals with sigwait and hands them to Request, which keeps
 * the first number and terminates the attached worker under the mutex.
 */
#include "cli/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <thread>

#include "crawl/thread.h"

namespace zelkor::cli {

StopOnSignals::StopOnSignals() {
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  // Threads inherit this mask, so it must be set before the one below starts.
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  std::thread([this] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set_, &signal) != 0) continue;
      // A second Ctrl-C, whatever the first stop was and whatever the
      // program is doing: the user wants out now.
      if (signal == SIGINT && signalled_.exchange(true)) _exit(130);
      signalled_ = true;
      Request(signal);
    }
  }).detach();
}

void StopOnSignals::Attach(TThread& Worker) {
  std::lock_guard lock(mutex_);
  worker_ = &Worker;
  if (received_.load() != 0) worker_->Terminate();
}

void StopOnSignals::Detach() {
  std::lock_guard lock(mutex_);
  worker_ = nullptr;
}

void StopOnSignals::Request(int Signal) {
  int none = 0;
  (void)received_.compare_exchange_strong(none, Signal);
  // The number is stored before locking: an Attach that locks later sees it, an earlier one has
  // set worker_.
  std::lock_guard lock(mutex_);
  if (worker_) worker_->Terminate();
}

}  // namespace zelkor::cli
