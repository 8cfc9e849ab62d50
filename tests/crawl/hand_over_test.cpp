#include "crawl/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace zelkor
