#include "net/concurrent_source.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "net/transfer.h"

namespace zelkor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the fetching thread waits for network activity before it looks at
// the stop flag and the slow-transfer checks again.
constexpr auto kPollInterval = 50ms;

// One page the crawl will ask for.
struct Page {
  explicit Page(std::string Address) : URL(std::move(Address)) {}
  enum class Stage { Waiting, Running, Done };
  std::string URL;
  Stage At = Stage::Waiting;
  FetchResult Result;             // once Done
  int Attempts = 0;               // tries started
  Clock::time_point NotBefore{};  // a retry's earliest start
  Clock::time_point FirstStart{};
  bool Dropped = false;  // the crawl went past it without asking for it
};

}  // namespace

struct ConcurrentPageSource::State {
  FetchOptions Options;
  size_t Jobs;
  std::function<bool()> StopRequested;
  // Both are used by the fetching thread only, but for curl_multi_wakeup.
  MultiHandle Multi;
  // The cookies, DNS answers and TLS sessions of every transfer, as one
  // handle keeps them in the one-at-a-time fetcher.
  ShareHandle Share;

  std::mutex Mutex;
  std::condition_variable Changed;
  // Pages expected and not yet taken, in the crawl's order.
  std::deque<std::shared_ptr<Page>> Pages;
  bool Shutdown = false;
  bool Stopped = false;  // a stop request was seen: nothing more is fetched
  std::thread Thread;

  bool StopAsked() const { return StopRequested && StopRequested(); }
  void Wake() {
    if (Multi) (void)curl_multi_wakeup(Multi.get());
  }
  void Run();
};

ConcurrentPageSource::ConcurrentPageSource(FetchOptions Options, int Jobs,
                                           std::function<bool()> StopRequested)
    : State_(std::make_unique<State>()) {
  State& S = *State_;
  S.Options = std::move(Options);
  S.Jobs = static_cast<size_t>(std::max(Jobs, 1));
  S.StopRequested = std::move(StopRequested);
  InitCurlOnce();
  S.Multi.reset(curl_multi_init());
  S.Share.reset(curl_share_init());
  if (S.Share) {
    (void)curl_share_setopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    (void)curl_share_setopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    (void)curl_share_setopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  if (!S.Multi || !S.Share) return;  // every page then fails as a set-up failure
  (void)curl_multi_setopt(S.Multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(S.Jobs));
  (void)curl_multi_setopt(S.Multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(S.Jobs));
  // Otherwise the kept connections shrink to four times the transfers in
  // flight, and a pause between subjects would close the others.
  (void)curl_multi_setopt(S.Multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(S.Jobs));
  S.Thread = std::thread([&S] { S.Run(); });
}

ConcurrentPageSource::~ConcurrentPageSource() {
  State& S = *State_;
  {
    std::lock_guard lock(S.Mutex);
    S.Shutdown = true;
  }
  S.Wake();
  if (S.Thread.joinable()) S.Thread.join();
  // The easy handles went with the thread; the share and the multi handle go
  // after them (State's members), the share first.
  S.Share.reset();
}

void ConcurrentPageSource::Expect(const std::vector<std::string>& URLs) {
  State& S = *State_;
  {
    std::lock_guard lock(S.Mutex);
    for (const std::string& URL : URLs) S.Pages.push_back(std::make_shared<Page>(URL));
  }
  S.Wake();
}

FetchResult ConcurrentPageSource::DownloadPage(const std::string& URL) {
  State& S = *State_;
  if (!S.Thread.joinable()) {
    return ReportWinException(
        WinException(CURLE_FAILED_INIT, "InternetReadFile Failed", "curl_multi_init failed"));
  }
  std::unique_lock lock(S.Mutex);
  if (S.Stopped || S.StopAsked()) return FetchResult::StoppedByRequest();
  // Pages announced before URL that the crawl did not ask for are dropped; a
  // URL never announced is fetched first of all.
  const auto found = std::find_if(S.Pages.begin(), S.Pages.end(),
                                  [&URL](const std::shared_ptr<Page>& P) { return P->URL == URL; });
  if (found == S.Pages.end()) {
    S.Pages.push_front(std::make_shared<Page>(URL));
  } else {
    for (auto it = S.Pages.begin(); it != found; ++it) (*it)->Dropped = true;
    S.Pages.erase(S.Pages.begin(), found);
  }
  const std::shared_ptr<Page> wanted = S.Pages.front();
  lock.unlock();
  S.Wake();
  lock.lock();
  while (wanted->At != Page::Stage::Done && !S.Stopped) {
    // The fetching thread looks at the stop flag too; this only makes sure a
    // stop is seen here even while that thread is busy.
    if (S.StopAsked()) break;
    S.Changed.wait_for(lock, kPollInterval);
  }
  if (wanted->At != Page::Stage::Done) return FetchResult::StoppedByRequest();
  FetchResult Result = std::move(wanted->Result);
  S.Pages.pop_front();
  lock.unlock();
  S.Wake();  // room for one more transfer ahead
  return Result;
}

void ConcurrentPageSource::State::Run() {
  CURLM* const M = Multi.get();
  // Transfer i carries Running[i]; both are this thread's own.
  std::vector<std::unique_ptr<Transfer>> Transfers(Jobs);
  std::vector<std::shared_ptr<Page>> Running(Jobs);
  Clock::time_point LastStart{};
  auto release = [&](size_t I) {
    (void)curl_multi_remove_handle(M, Transfers[I]->Easy());
    Running[I].reset();
  };

  std::unique_lock lock(Mutex);
  while (!Shutdown) {
    if (!Stopped && StopAsked()) {
      Stopped = true;
      for (size_t i = 0; i < Jobs; ++i)
        if (Running[i]) release(i);
      Changed.notify_all();
    }
    for (size_t i = 0; i < Jobs; ++i)
      if (Running[i] && Running[i]->Dropped) release(i);

    // Start what may start: pages among the first 2 x Jobs not yet taken, as
    // transfers come free, as retry delays and the wait between requests allow.
    Clock::duration nap = kPollInterval;
    const size_t window = Stopped ? 0 : std::min(Pages.size(), 2 * Jobs);
    for (size_t k = 0; k < window; ++k) {
      const std::shared_ptr<Page>& P = Pages[k];
      if (P->At != Page::Stage::Waiting) continue;
      const auto slot = std::find(Running.begin(), Running.end(), nullptr);
      if (slot == Running.end()) break;
      const size_t i = static_cast<size_t>(slot - Running.begin());
      const Clock::time_point now = Clock::now();
      if (P->NotBefore > now) {
        nap = std::min<Clock::duration>(nap, P->NotBefore - now);
        continue;
      }
      if (Options.Wait > Clock::duration::zero() && LastStart != Clock::time_point{} &&
          LastStart + Options.Wait > now) {
        nap = std::min<Clock::duration>(nap, LastStart + Options.Wait - now);
        break;
      }
      try {
        if (!Transfers[i]) Transfers[i] = std::make_unique<Transfer>(Options, Share.get());
        Transfers[i]->Prepare(P->URL);
        if (const CURLMcode Code = curl_multi_add_handle(M, Transfers[i]->Easy()); Code != CURLM_OK)
          throw WinException(CURLE_FAILED_INIT, "InternetReadFile Failed", curl_multi_strerror(Code));
      } catch (const WinException& E) {
        P->Result = ReportWinException(E);
        P->Result.Attempts = P->Attempts + 1;
        P->At = Page::Stage::Done;
        Changed.notify_all();
        continue;
      }
      P->At = Page::Stage::Running;
      if (++P->Attempts == 1) P->FirstStart = now;
      Running[i] = P;
      LastStart = now;
    }
    lock.unlock();

    // Drive the transfers and collect the ones that ended.
    int stillRunning = 0;
    const CURLMcode Performed = curl_multi_perform(M, &stillRunning);
    std::vector<std::pair<size_t, CURLcode>> ended;
    int queued = 0;
    while (CURLMsg* Message = curl_multi_info_read(M, &queued)) {
      if (Message->msg != CURLMSG_DONE) continue;
      for (size_t i = 0; i < Jobs; ++i)
        if (Running[i] && Transfers[i]->Easy() == Message->easy_handle)
          ended.emplace_back(i, Message->data.result);
    }
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < Jobs; ++i) {
      if (!Running[i] || std::any_of(ended.begin(), ended.end(), [i](const auto& E) { return E.first == i; }))
        continue;
      if (Performed != CURLM_OK) {
        ended.emplace_back(i, CURLE_RECV_ERROR);
      } else if (!Transfers[i]->KeepGoing(now)) {
        ended.emplace_back(i, CURLE_OPERATION_TIMEDOUT);
      }
    }
    std::vector<std::pair<size_t, FetchResult>> results;
    for (const auto& [i, Code] : ended) {
      (void)curl_multi_remove_handle(M, Transfers[i]->Easy());
      results.emplace_back(i, Transfers[i]->Finish(Code));
    }

    lock.lock();
    for (auto& [i, Result] : results) {
      const std::shared_ptr<Page> P = std::move(Running[i]);
      if (P->Dropped || Stopped) continue;
      if (P->Attempts <= Options.Retries && MayPassOnRetry(Transfers[i]->LastCode(), Result.Status)) {
        P->At = Page::Stage::Waiting;
        P->NotBefore = now + RetryDelay(P->Attempts, Transfers[i]->RetryAfter());
        continue;
      }
      Result.Attempts = P->Attempts;
      Result.Elapsed = now - P->FirstStart;
      P->Result = std::move(Result);
      P->At = Page::Stage::Done;
      Changed.notify_all();
    }
    if (!results.empty() || Shutdown) continue;  // start the next ones at once

    lock.unlock();
    const auto napMs = std::chrono::ceil<std::chrono::milliseconds>(nap).count();
    (void)curl_multi_poll(M, nullptr, 0, static_cast<int>(std::max<int64_t>(napMs, 1)), nullptr);
    lock.lock();
  }
  lock.unlock();
  for (size_t i = 0; i < Jobs; ++i)
    if (Running[i]) release(i);
}

}  // namespace zelkor
