// Where the crawl gets its pages from: the network (TransferPool), or a page
// cache in front of it (CachedPageSource).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "net/fetch_result.h"

namespace zelkor {

// One page to fetch. The validators, when not empty, describe a copy the asker
// holds and make the request conditional: a server with nothing newer answers
// 304 with no body.
struct PageRequest {
  std::string URL;
  std::string IfNoneMatch;
  std::string IfModifiedSince;
  bool operator==(const PageRequest&) const = default;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  // Fetches the page and returns its text, whatever the HTTP status. Never
  // throws for a failed download: the result says so. Called on the crawl's
  // thread, in the crawl's order.
  virtual FetchResult Fetch(const PageRequest& Request) = 0;

  // A hint: these requests come next, in this order, after the ones announced
  // before. A source that fetches ahead may start them now.
  virtual void Announce(const std::vector<PageRequest>& Requests) { (void)Requests; }

  // Whether Announce starts anything; a source in front of this one need not
  // prepare announcements otherwise.
  virtual bool FetchesAhead() const { return false; }

  // What the transfers did so far: protocols, connections, bytes, the wait in force.
  virtual TransferTally Tally() const { return {}; }

  // From now on, at least Wait between requests (a robots.txt's Crawl-delay):
  // the floor of the pacing, whatever else sets it.
  virtual void RaiseWait(std::chrono::milliseconds Wait) { (void)Wait; }

  // The crawl's words for the two above.
  FetchResult DownloadPage(const std::string& URL) { return Fetch(PageRequest{URL, {}, {}}); }
  void Expect(const std::vector<std::string>& URLs) {
    if (!FetchesAhead()) return;
    std::vector<PageRequest> Requests;
    Requests.reserve(URLs.size());
    for (const std::string& URL : URLs) Requests.push_back(PageRequest{URL, {}, {}});
    Announce(Requests);
  }
};

}  // namespace zelkor
