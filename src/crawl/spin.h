// Busy-waiting for a condition another thread will soon make true, for the
// hand-over of status lines, where sleeping and waking a thread costs more than
// the wait itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace zelkor {

// Checks Done until it is true (returns true) or Limit has passed (false).
// Spins with the processor's pause hint for a few rounds only, then yields the
// time slice at every round. The two threads of a hand-over wake each other,
// so the scheduler often puts them on one core: there a spin only burns the
// slice the other thread needs, and yielding hands the core straight over.
template <class Condition>
bool SpinUntil(Condition&& Done, std::chrono::nanoseconds Limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (unsigned round = 0;; ++round) {
    if (Done()) return true;
    if (round % 16 == 0 && Clock::now() - start >= Limit) return false;
    if (round < 32) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

// How long a thread that serves status lines keeps checking for the next one
// after serving a line, before it goes to sleep. Lines come in bursts (a class
// page is 20 lines in a row) with a pause between bursts while the next page is
// fetched. The thread always checks for Short, which catches the next line of a
// burst; it goes on checking up to Long only while the pauses have lately been
// shorter than Worth (a near server), because spinning through the pauses of a
// far server burns a core for nothing, and sleeping through them costs a
// wake-up that such a pause dwarfs anyway.
class TBurstSpin {
 public:
  using Duration = std::chrono::nanoseconds;
  constexpr TBurstSpin(Duration Short, Duration Worth, Duration Long)
      : Short_(Short), Worth_(Worth), Long_(Long) {}

  // How long to check for the next line: Long while the pauses have lately
  // been short enough to check through, Short otherwise.
  Duration Limit() const { return Pause_ < Worth_ ? Long_ : Short_; }

  // The next line came Gap after the one before was served.
  void Arrived(Duration Gap) {
    if (Gap <= Short_) return;  // inside a burst
    // A running average over the last few pauses, each counted as at most a
    // few times Worth so that one stall cannot hold the average up for long.
    const Duration pause = std::min(Gap, 4 * Worth_);
    Pause_ += (pause - Pause_) / 8;
  }

 private:
  Duration Short_, Worth_, Long_;
  Duration Pause_{0};  // average pause between bursts; 0 until one is seen
};

}  // namespace zelkor
