// Waiting for something a test can see (a request reaching the server, a held
// worker, a file) instead of sleeping for a fixed time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelkor::test {

// The longest any wait for an event may take before a test gives up on it. Far
// above what any machine needs (events come within milliseconds even under
// sanitizers on a busy machine); it exists only so a broken build fails instead
// of hanging.
inline constexpr std::chrono::seconds kEventCeiling{30};

// Polls Ready until it returns true or Ceiling has passed; returns its last answer.
template <typename Predicate>
bool WaitUntil(Predicate Ready, std::chrono::milliseconds Ceiling = kEventCeiling) {
  const auto deadline = std::chrono::steady_clock::now() + Ceiling;
  while (!Ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return Ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds server handlers until the test lets them go: a handler waits for the
// round it arrived in to be opened, so a late handler of an earlier round never
// blocks a later one. Every round is opened on destruction.
class Gate {
 public:
  ~Gate() { Open(1 << 30); }
  int Round() const {
    std::lock_guard lock(mutex_);
    return round_;
  }
  // Lets through every handler of Round and the rounds before it.
  void Open(int Round) {
    std::lock_guard lock(mutex_);
    if (Round > opened_) opened_ = Round;
    opened_cv_.notify_all();
  }
  // Starts the next round, whose handlers wait until it is opened.
  void NextRound() {
    std::lock_guard lock(mutex_);
    ++round_;
  }
  // Called by a handler: waits until the current round is opened (or Ceiling).
  void Pass(std::chrono::milliseconds Ceiling = kEventCeiling) {
    std::unique_lock lock(mutex_);
    const int mine = round_;
    ++arrived_;
    arrived_cv_.notify_all();
    opened_cv_.wait_for(lock, Ceiling, [&] { return opened_ >= mine; });
  }
  // How many handlers have reached the gate so far.
  int Arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_cv_;
  std::condition_variable arrived_cv_;
  int round_ = 1;
  int opened_ = 0;
  int arrived_ = 0;
};

}  // namespace zelkor::test
