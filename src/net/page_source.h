// Where the crawl gets its pages from: one page at a time over the network
// (PageFetcher), or a source that fetches ahead of the crawl.
#pragma once

#include <string>
#include <vector>

#include "net/fetch_result.h"

namespace zelkor {

class PageSource {
 public:
  virtual ~PageSource() = default;

  // Fetches URL and returns its text, whatever the HTTP status. Never throws for
  // a failed download: the result says so. Called on the crawl's thread, in the
  // crawl's order.
  virtual FetchResult DownloadPage(const std::string& URL) = 0;

  // A hint: the crawl will ask for these URLs next, in this order, after the ones
  // it announced before. A source that fetches ahead may start them now.
  virtual void Expect(const std::vector<std::string>& URLs) { (void)URLs; }
};

}  // namespace zelkor
