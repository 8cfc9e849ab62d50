// How a host wants its crawl's pages fetched, and the page source that gives
// it: one transfer at a time (the default) or several at once ahead of the
// crawl, either way through a page cache or not (online or offline). The window's Preferences and
// the companion's options both end here, so they always agree.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/fetch_options.h"
#include "net/page_source.h"

namespace zelkor {

struct PageSourceChoice {
  // Transfers in flight at once; above 1 the pages are fetched ahead of the crawl.
  int Jobs = 1;
  // Not empty: pages are kept in this folder and asked for again conditionally
  // (ahead of the crawl too when Jobs is above 1).
  std::string CacheDir;
  // Every page from CacheDir, none from the network.
  bool Offline = false;
};

// Warn is told, once, when the cache cannot keep a page. Throws
// std::filesystem::filesystem_error when the cache folder cannot be made.
std::unique_ptr<PageSource> MakeChosenPageSource(const FetchOptions& Options, const PageSourceChoice& Choice,
                                                 std::function<bool()> StopRequested,
                                                 std::function<void(const std::string&)> Warn = {});

}  // namespace zelkor
