/*
 * Picks where a crawl's pages come from: a bare transfer pool when no cache folder is named,
 * otherwise a cached source that takes ownership of the pool.
 */
#include "crawl/page_source_choice.h"

#include "net/cached_page_source.h"
#include "net/transfer_pool.h"

namespace zelkor {

std::unique_ptr<PageSource> MakeChosenPageSource(const FetchOptions& Options, const PageSourceChoice& Choice,
                                                 std::function<bool()> StopRequested,
                                                 std::function<void(const std::string&)> Warn) {
  if (Choice.CacheDir.empty())
    return std::make_unique<TransferPool>(Options, Choice.Jobs, std::move(StopRequested));
  std::unique_ptr<PageSource> network;
  // Offline leaves network null, so the cached source is given no transfer pool.
  if (!Choice.Offline)
    network = std::make_unique<TransferPool>(Options, Choice.Jobs, std::move(StopRequested));
  return std::make_unique<CachedPageSource>(Choice.CacheDir, std::move(network), std::move(Warn),
                                            Options.MaxPageSize);
}

}  // namespace zelkor
