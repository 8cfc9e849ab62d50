// A page source in front of another that keeps every page in a PageCache.
// With the network, a page the cache holds is asked for conditionally, and a
// 304 answer gives the kept page; offline, every page comes from the cache and
// a page it lacks is a failed download. Either way the crawl sees the pages a
// crawl without the cache would have seen on the same content.
//
// When the source behind fetches ahead, the announced pages are announced to
// it with the validators of their kept copies, so the conditional requests go
// out ahead of the crawl too. A copy that changed in between (another crawl
// sharing the folder stored it) is asked for again with its own validators.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/page_cache.h"
#include "net/page_source.h"

namespace zelkor {

class CachedPageSource : public PageSource {
 public:
  // Network fetches what the cache cannot answer; nullptr makes the source
  // offline. Warn is told, once, when a page cannot be kept (the crawl goes
  // on without keeping it). Kept pages larger than MaxPageSize read as
  // damaged. Throws std::filesystem::filesystem_error when Dir cannot be made.
  CachedPageSource(const std::filesystem::path& Dir, std::unique_ptr<PageSource> Network,
                   std::function<void(const std::string&)> Warn = {},
                   int64_t MaxPageSize = int64_t{64} << 20);

  // The request's validators are the cache's own; those given are not used.
  FetchResult Fetch(const PageRequest& Request) override;
  void Announce(const std::vector<PageRequest>& Requests) override;
  bool FetchesAhead() const override { return Network_ && Network_->FetchesAhead(); }
  TransferTally Tally() const override { return Network_ ? Network_->Tally() : TransferTally{}; }
  void RaiseWait(std::chrono::milliseconds Wait) override {
    if (Network_) Network_->RaiseWait(Wait);
  }

 private:
  // The request for URL: conditional when Kept has validators.
  static PageRequest Ask(const std::string& URL, const std::optional<CachedPage>& Kept);
  FetchResult FromCacheOnly(const std::string& URL);
  void Keep(const std::string& URL, FetchResult& Page);

  PageCache Cache_;
  std::unique_ptr<PageSource> Network_;
  std::function<void(const std::string&)> Warn_;
  bool Warned_ = false;
};

// The caption of the warning for a page that --offline cannot find.
inline constexpr const char* kNotInCacheCaption = "Not in the page cache";

}  // namespace zelkor
