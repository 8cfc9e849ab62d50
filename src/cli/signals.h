// Turns SIGINT, SIGTERM and SIGHUP into a stop request for the crawl, from the
// first moment of the program: they are blocked in every thread and taken by
// one thread of its own, which may then lock and signal like any other. A
// SIGINT after any of them ends the program at once (status 130). SIGPIPE is
// ignored: a closed pipe shows up as a failed write, which the program handles
// itself. SIGXFSZ is ignored too: a file grown past the size limit is an
// ordinary write error, and the rows written before it are kept.
#pragma once

#include <signal.h>

#include <atomic>
#include <mutex>

namespace zelkor {
class TThread;
}

namespace zelkor::cli {

class StopOnSignals {
 public:
  // Call first thing in main, before any other thread exists.
  StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // From now on a stop request stops Worker; one that came already does so at once.
  void Attach(TThread& Worker);
  // Forgets the worker, which is about to go.
  void Detach();
  // Asks for a stop as Signal would have, without a signal (a closed pipe).
  void Request(int Signal);
  // 0, or the first signal that asked the crawl to stop.
  int Received() const { return received_.load(); }
  // Whether a stop has been asked for, by a signal or by Request.
  bool StopRequested() const { return received_.load() != 0; }

 private:
  sigset_t set_;
  std::atomic<int> received_{0};
  // A stop signal (not a Request) has come.
  std::atomic<bool> signalled_{false};
  std::mutex mutex_;
  TThread* worker_ = nullptr;
};

}  // namespace zelkor::cli
