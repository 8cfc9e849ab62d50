/*
 * Downloads one page at a time on the calling thread, trying again while a failure may pass.
 * DownloadPageIf loops over the tries and waits between them; TryOnce readies the kept easy
 * handle, drives it through the multi handle and has Finish turn the outcome into a result.
 * LastResponse_ outlives a call, so the wait also spaces out successive pages. Sleeps and
 * transfers both poll the stop request.
 */
#include "net/page_fetcher.h"

#include <curl/curl.h>

#include <optional>
#include <thread>

#include "net/transfer.h"

namespace zelkor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long one wait for network activity lasts before the stop flag and the
// slow-transfer check are looked at again.
constexpr auto kPollInterval = 50ms;

}  // namespace

struct PageFetcher::Handles {
  // Declared before Easy so that it is destroyed after it: libcurl wants easy handles cleaned up
  // before their multi handle.
  MultiHandle Multi;
  std::optional<Transfer> Easy;
};

PageFetcher::PageFetcher(FetchOptions Options, std::function<bool()> StopRequested)
    : Options_(std::move(Options)),
      StopRequested_(std::move(StopRequested)),
      Handles_(std::make_unique<Handles>()) {}

// Defined here because unique_ptr needs the complete Handles to delete it.
PageFetcher::~PageFetcher() = default;

FetchResult PageFetcher::DownloadPage(const std::string& URL) {
  return DownloadPageIf(URL, {}, {});
}

FetchResult PageFetcher::DownloadPageIf(const std::string& URL, const std::string& IfNoneMatch,
                                        const std::string& IfModifiedSince) {
  const Clock::time_point Start = Clock::now();
  FetchResult Result;
  for (int Attempt = 1;; ++Attempt) {
    // A default LastResponse_ means nothing was tried yet, so the first page starts at once.
    if (Options_.Wait > Clock::duration::zero() && LastResponse_ != Clock::time_point{}) {
      if (!SleepUnlessStopped(LastResponse_ + Options_.Wait - Clock::now())) {
        Result = FetchResult::StoppedByRequest();
        break;
      }
    }
    Result = TryOnce(URL, IfNoneMatch, IfModifiedSince);
    LastResponse_ = Clock::now();
    Result.Attempts = Attempt;
    // With Retries 2, tries 1 and 2 may be followed by another and try 3 ends the loop. Without an
    // easy handle there is no result code to judge.
    if (Result.Stopped || Attempt > Options_.Retries || !Handles_->Easy) break;
    if (!MayPassOnRetry(Handles_->Easy->LastCode(), Result.Status)) break;
    if (!SleepUnlessStopped(RetryDelay(Attempt, Handles_->Easy->RetryAfter()))) {
      Result = FetchResult::StoppedByRequest();
      break;
    }
  }
  Result.Elapsed = Clock::now() - Start;
  return Result;
}

FetchResult PageFetcher::TryOnce(const std::string& URL, const std::string& IfNoneMatch,
                                 const std::string& IfModifiedSince) {
  if (StopRequested()) return FetchResult::StoppedByRequest();
  try {
    // Made on first use, so a libcurl failure becomes a failed result instead of escaping the
    // constructor.
    if (!Handles_->Multi) {
      InitCurlOnce();
      Handles_->Multi.reset(curl_multi_init());
      if (!Handles_->Multi)
        throw WinException(CURLE_FAILED_INIT, "InternetReadFile Failed", "curl_multi_init failed");
    }
    if (!Handles_->Easy) Handles_->Easy.emplace(Options_);
    Handles_->Easy->Prepare(URL, IfNoneMatch, IfModifiedSince);
  } catch (const WinException& E) {
    return ReportWinException(E);
  }

  CURLM* const Multi = Handles_->Multi.get();
  Transfer& Easy = *Handles_->Easy;
  if (const CURLMcode Code = curl_multi_add_handle(Multi, Easy.Easy()); Code != CURLM_OK) {
    return ReportWinException(
        WinException(CURLE_FAILED_INIT, "InternetReadFile Failed", curl_multi_strerror(Code)));
  }
  std::optional<CURLcode> Done;
  bool Aborted = false;
  while (!Done) {
    int Running = 0;
    const CURLMcode Code = curl_multi_perform(Multi, &Running);
    int Queued = 0;
    while (CURLMsg* Message = curl_multi_info_read(Multi, &Queued)) {
      if (Message->msg == CURLMSG_DONE && Message->easy_handle == Easy.Easy()) Done = Message->data.result;
    }
    // Looked at before Code, so a finished transfer keeps its own result even when the multi
    // handle reports an error.
    if (Done) break;
    if (Code != CURLM_OK) {
      Done = CURLE_RECV_ERROR;
      break;
    }
    if (StopRequested()) {
      Aborted = true;
      break;
    }
    if (!Easy.KeepGoing(Clock::now())) {
      Done = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    (void)curl_multi_poll(Multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
  }
  (void)curl_multi_remove_handle(Multi, Easy.Easy());
  // Done is set on each way out of the loop except the abort.
  FetchResult Result = Easy.Finish(Aborted ? CURLE_ABORTED_BY_CALLBACK : *Done);
  if (Aborted) return FetchResult::StoppedByRequest();
  return Result;
}

// A Delay of 120 ms sleeps about 50, 50 and 20 ms, with a stop check before each; a zero or
// negative one only checks for a stop.
bool PageFetcher::SleepUnlessStopped(Clock::duration Delay) {
  const Clock::time_point Until = Clock::now() + Delay;
  while (Clock::now() < Until) {
    if (StopRequested()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kPollInterval, Until - Clock::now()));
  }
  return !StopRequested();
}

}  // namespace zelkor
