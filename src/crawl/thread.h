// A small thread class for one long job: created held, started or released by
// Resume, held by Suspend at the job's own hold points, stopped by a flag the job
// tests itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zelkor {

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Waits for a started thread to end; call WaitFor first where the thread may
  // need the caller's help (hand-overs) to get there.
  virtual ~TThread();

  // Starts the thread on its first call; afterwards releases a held thread.
  void Resume();
  // Holds the thread at its next hold point (CheckHold).
  void Suspend();
  bool Suspended() const { return Suspended_.load(); }
  // True while the thread waits at a hold point: a Suspend has taken effect.
  bool Holding() const { return Holding_.load(); }

  // Sets the stop flag, which is never cleared. Also wakes a held thread.
  void Terminate();
  bool Terminated() const { return Terminated_.load(); }

  // True once Execute has returned.
  bool Finished() const { return Finished_.load(); }
  bool Started() const { return Started_.load(); }
  // Blocks until Execute has returned. Not for a UI thread that the thread
  // needs for its hand-overs: that one must keep serving them while it waits.
  void WaitFor();

  // Called on the thread itself right after Execute returns (set before Resume).
  std::function<void()> OnFinished;

 protected:
  // Made held: nothing runs until the first Resume.
  TThread() = default;
  // The thread's job. Must not let an exception escape.
  virtual void Execute() = 0;
  // A hold point: waits while the thread is held and its stop flag is clear.
  void CheckHold();

 private:
  void Run();

  std::atomic<bool> Suspended_{true};
  std::atomic<bool> Holding_{false};
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Started_{false};
  std::atomic<bool> Finished_{false};
  std::mutex Mutex_;
  std::condition_variable Released_;
  std::condition_variable Ended_;
  std::thread Thread_;
};

}  // namespace zelkor
