#include "crawl/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelkor {
namespace {

TEST(HandOverQueue, RunsOnTheServingThreadAndRaisesErrorsInTheCaller) {
  THandOverQueue queue;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn;
  std::atomic<bool> finished{false};
  std::string caught;

  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) queue.Synchronize([&] { ranOn.push_back(std::this_thread::get_id()); });
    try {
      queue.Synchronize([] { throw std::runtime_error("list refused the line"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    finished = true;
    queue.Notify();
  });
  queue.ServeUntil([&] { return finished.load(); });
  worker.join();

  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, ui));
  EXPECT_EQ(caught, "list refused the line");
}

TEST(HandOverQueue, WakeIsCalledForEveryQueuedFunction) {
  std::atomic<int> wakes{0};
  THandOverQueue queue([&] { ++wakes; });
  std::thread worker([&] { queue.Synchronize([] {}); });
  while (wakes == 0) std::this_thread::yield();
  queue.ServePending();
  worker.join();
  EXPECT_EQ(wakes, 1);
}

// The window's way: Wake posts one wake-up, the UI thread serves a burst per
// wake-up. A hand-over queued just as the UI thread leaves its burst (its
// time is up, or it stopped checking) must still be served, by that
// burst or by a wake-up, or the worker waits forever.
TEST(HandOverQueue, BurstsMissNoHandOver) {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  THandOverQueue queue([&] {
    {
      std::lock_guard lock(mutex);
      wake = true;
    }
    woken.notify_one();
  });
  constexpr int kLines = 20000;
  std::vector<int> shown;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      // Bursts of 20 with a pause between them, as a crawl's pages make; the
      // long pauses outlast the UI thread's checks and end its bursts.
      if (i % 20 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 2500 : 20));
      }
      queue.Synchronize([&shown, i] { shown.push_back(i); });
    }
    finished = true;
    queue.Notify();
    {
      std::lock_guard lock(mutex);
      wake = true;
    }
    woken.notify_one();
  });
  while (!finished) {
    {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return wake; });
      wake = false;
    }
    // Short bursts, so that many end while the worker is handing over.
    queue.ServeBurst(std::chrono::microseconds(100));
  }
  worker.join();
  ASSERT_EQ(shown.size(), size_t{kLines});
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(shown[i], i);
}

}  // namespace
}  // namespace zelkor
