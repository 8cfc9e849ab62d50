// The time a crawl has been running, with its pauses left out: the status bar's
// elapsed time and the time left stand still while the crawl is paused.
#pragma once

#include <chrono>
#include <optional>

namespace zelkor {

class TCrawlClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void Start(TimePoint Now) {
    Start_ = Now;
    PausedFor_ = {};
    PausedAt_.reset();
  }
  // A second Pause before Resume changes nothing, nor a Resume without a Pause.
  void Pause(TimePoint Now) {
    if (!PausedAt_) PausedAt_ = Now;
  }
  void Resume(TimePoint Now) {
    if (!PausedAt_) return;
    PausedFor_ += Now - *PausedAt_;
    PausedAt_.reset();
  }
  bool Paused() const { return PausedAt_.has_value(); }
  // Seconds run by Now, not counting the pauses.
  double Seconds(TimePoint Now) const {
    const TimePoint end = PausedAt_ ? *PausedAt_ : Now;
    return std::chrono::duration<double>(end - Start_ - PausedFor_).count();
  }

 private:
  TimePoint Start_{};
  std::chrono::steady_clock::duration PausedFor_{};
  std::optional<TimePoint> PausedAt_;
};

}  // namespace zelkor
