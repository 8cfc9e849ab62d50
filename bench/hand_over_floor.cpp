// hand_over_floor: the least CPU time one synchronous hand-over between two
// threads can cost on this machine. Two threads pass a turn back and forth
// ROUNDS times (200,000 by default) through one futex word, the cheapest way
// one thread can sleep until another wakes it: one system call to sleep, one to
// wake, no lock, no spinning, no work in between. A status line handed from
// the crawl's thread to the window's GUI thread, waited for until shown, costs
// at least one such round trip on top of the work of showing it.
//
// Runs it twice: free to use every core, and with both threads held to one core
// (where no wake-up crosses cores). Prints the process's CPU time (user +
// system) per round trip for each.
#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<uint32_t> Turn{0};

void WaitFor(uint32_t Mine) {
  for (uint32_t now; (now = Turn.load()) != Mine;)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Turn), FUTEX_WAIT_PRIVATE, now, nullptr, nullptr, 0);
}

void Give(uint32_t Theirs) {
  Turn.store(Theirs);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&Turn), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU microseconds per round trip.
double RoundTrips(long Rounds) {
  Turn = 0;
  const double before = CpuSeconds();
  std::thread other([Rounds] {
    for (long i = 0; i < Rounds; ++i) {
      WaitFor(1);
      Give(0);
    }
  });
  for (long i = 0; i < Rounds; ++i) {
    Give(1);
    WaitFor(0);
  }
  other.join();
  return (CpuSeconds() - before) / static_cast<double>(Rounds) * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::atol(argv[1]) : 200'000;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: hand_over_floor [ROUNDS]\n");
    return 2;
  }
  std::printf("hand_over_floor: %ld round trips between two threads through a futex\n", rounds);
  std::printf("  any core:  %.2f us of CPU time per round trip\n", RoundTrips(rounds));
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    std::printf("  one core:  not measured (cannot hold this thread to one core)\n");
    return 0;
  }
  // The second thread inherits the affinity.
  std::printf("  one core:  %.2f us of CPU time per round trip\n", RoundTrips(rounds));
  return 0;
}
