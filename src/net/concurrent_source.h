// Fetches ahead of the crawl: up to Jobs transfers at once over one libcurl
// multi handle, on a thread of its own, of the pages the crawl said it will
// ask for next (Expect). The crawl still takes the pages one at a time in its
// own order (DownloadPage), each with the result the one-at-a-time fetcher
// would have given for the same answer of the server: the same transfer
// settings, limits, retries and warnings (net/transfer.h).
//
// Memory: a page is held from the start of its transfer until the crawl takes
// it, and transfers are started only for the first 2 x Jobs pages the crawl
// has yet to take, so at most 2 x Jobs pages are held at once (Jobs in flight,
// the others done and waiting), each within the page size limit. Pages expected
// but never asked for are dropped (aborted if still in flight) once the crawl
// asks for a page announced after them, and all of them with the source.
//
// A stop request aborts every transfer in flight at once (within about 50 ms)
// and every later DownloadPage returns a stopped result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/fetch_options.h"
#include "net/page_source.h"

namespace zelkor {

class ConcurrentPageSource : public PageSource {
 public:
  // Jobs is at least 1. Options.Wait is the least time between the starts of
  // two requests (retries included).
  ConcurrentPageSource(FetchOptions Options, int Jobs, std::function<bool()> StopRequested = {});
  ~ConcurrentPageSource() override;
  ConcurrentPageSource(const ConcurrentPageSource&) = delete;
  ConcurrentPageSource& operator=(const ConcurrentPageSource&) = delete;

  FetchResult DownloadPage(const std::string& URL) override;
  void Expect(const std::vector<std::string>& URLs) override;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace zelkor
