// The network page source: one libcurl multi handle, one share handle (the
// cookies, DNS answers and TLS sessions of every transfer) and up to Jobs
// reusable transfers (net/transfer.h), all kept for the whole crawl, so the
// connections stay alive and a page costs one request.
//
// With one transfer, the pool fetches only the page the crawl asks for, on the
// crawl's thread, while the crawl waits for it. With more, a thread of the
// pool's own fetches ahead what the crawl announced (Announce), up to 2 x Jobs
// pages not yet taken: Jobs in flight, the others done and waiting, each
// within the page size limit. Pages announced but never asked for are dropped
// (aborted if in flight) once the crawl asks for one announced after them.
// Either way the crawl takes the pages in its own order, each with the result
// one transfer would have given for the same answer of the server.
//
// Memory is bounded per crawl, not per transfer: the page the crawl takes next
// may grow to the page size limit, and everything else the pool holds (the
// pages after it, in flight or done, and the page last handed to the crawl
// until it asks for another) shares one more limit's worth. A transfer whose
// body would pass that is paused until the crawl takes pages, so the bodies
// take at most twice the limit whatever Jobs is.
//
// The pool's policies: pacing (FetchOptions::Wait, raised by RaiseWait and,
// with AutoWait, following the server's response times as AutoWaitNext says:
// between one response and the next request with one transfer, between the
// starts of two requests with more) and retrying (FetchOptions::Retries and Retry-After, RetryWait in
// net/transfer.h). A download never fails towards its caller: the result
// carries what arrived and the warning to show. A stop request aborts every
// transfer in flight within about 50 ms, and every later Fetch is Stopped.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "net/fetch_options.h"
#include "net/page_source.h"

namespace zelkor {

class TransferPool : public PageSource {
 public:
  // Jobs is raised to at least 1. StopRequested, when given, is polled while
  // pages are on their way.
  explicit TransferPool(FetchOptions Options = {}, int Jobs = 1, std::function<bool()> StopRequested = {});
  ~TransferPool() override;
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // The whole response body, byte for byte, whatever the HTTP status.
  // Redirects are followed (at most 20), over http and https only.
  FetchResult Fetch(const PageRequest& Request) override;
  void Announce(const std::vector<PageRequest>& Requests) override;
  bool FetchesAhead() const override;
  TransferTally Tally() const override;

  // The shared memory budget as it stands: the bytes of the bodies held now,
  // the most they ever took, and how often a transfer was paused to keep
  // within it.
  struct Budget {
    int64_t Held = 0;
    int64_t MostHeld = 0;
    int64_t Pauses = 0;
  };
  Budget MemoryBudget() const;
  void RaiseWait(std::chrono::milliseconds Wait) override;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace zelkor
