/*
 * Serves pages through a cache on disk. With a network source, a kept page's validators go out
 * with the request, and a 304 is answered from the kept copy; other completed answers are handed
 * to the cache. Without one, the cache alone answers. A page that cannot be stored is still
 * returned to the caller.
 */
#include "net/cached_page_source.h"

#include <stdexcept>
#include <utility>

namespace zelkor {

CachedPageSource::CachedPageSource(const std::filesystem::path& Dir, std::unique_ptr<PageSource> Network,
                                   std::function<void(const std::string&)> Warn, int64_t MaxPageSize)
    : Cache_(Dir, MaxPageSize), Network_(std::move(Network)), Warn_(std::move(Warn)) {}

PageRequest CachedPageSource::Ask(const std::string& URL, const std::optional<CachedPage>& Kept) {
  // Only the caller's URL is used, not its validators: a 304 can be answered only with the page
  // this cache holds.
  if (!Kept) return PageRequest{URL, {}, {}};
  return PageRequest{URL, Kept->ETag, Kept->LastModified};
}

void CachedPageSource::Announce(const std::vector<PageRequest>& Requests) {
  if (!FetchesAhead()) return;
  std::vector<PageRequest> Asked;
  Asked.reserve(Requests.size());
  // Built by the same Ask as in Fetch, so the announced request matches the later one while the
  // cache entry stays unchanged.
  for (const PageRequest& Request : Requests) Asked.push_back(Ask(Request.URL, Cache_.Load(Request.URL)));
  Network_->Announce(Asked);
}

FetchResult CachedPageSource::Fetch(const PageRequest& Request) {
  const std::string& URL = Request.URL;
  if (!Network_) return FromCacheOnly(URL);
  std::optional<CachedPage> Kept = Cache_.Load(URL);
  const PageRequest Asked = Ask(URL, Kept);
  // True only when a page is kept, since Ask leaves both validators empty otherwise; the uses of
  // Kept below rely on that.
  const bool Conditional = !Asked.IfNoneMatch.empty() || !Asked.IfModifiedSince.empty();
  FetchResult Page = Network_->Fetch(Asked);
  // Returning before Keep leaves the kept copy in place for the next try.
  if (Page.Stopped || Page.Failed) return Page;
  if (Conditional && Page.Status == 304) {
    // The server's answer stands for the kept page; validators it sent again
    // may be newer.
    Page.Body = std::move(Kept->Body);
    Page.Status = Kept->Status;
    Page.FinalURL = Kept->FinalURL;
    if (Page.ETag.empty()) Page.ETag = Kept->ETag;
    if (Page.LastModified.empty()) Page.LastModified = Kept->LastModified;
    Page.Unchanged = true;
    // A 304 without validators has just taken over the kept ones, so nothing differs and the
    // rewrite is skipped.
    if (Page.ETag != Kept->ETag || Page.LastModified != Kept->LastModified) Keep(URL, Page);
    return Page;
  }
  Kept.reset();  // the old copy goes before the new one is written
  Keep(URL, Page);
  return Page;
}

FetchResult CachedPageSource::FromCacheOnly(const std::string& URL) {
  FetchResult Page;
  Page.Attempts = 1;
  std::optional<CachedPage> Kept = Cache_.Load(URL);
  if (!Kept) {
    Page.Failed = true;
    Page.Caption = kNotInCacheCaption;
    Page.Text = ("offline, and " + Cache_.Dir().string() + " holds no copy of " + URL).substr(0, 255);
    return Page;
  }
  Page.Body = std::move(Kept->Body);
  Page.Status = Kept->Status;
  Page.FinalURL = std::move(Kept->FinalURL);
  Page.ETag = std::move(Kept->ETag);
  Page.LastModified = std::move(Kept->LastModified);
  return Page;
}

void CachedPageSource::Keep(const std::string& URL, FetchResult& Page) {
  // The body is lent to the entry and given back, never copied: a page near
  // the size limit is held once.
  CachedPage Entry{URL, Page.FinalURL, Page.Status, Page.ETag, Page.LastModified, std::move(Page.Body)};
  try {
    Cache_.Store(Entry);
    Page.Body = std::move(Entry.Body);
  } catch (const std::exception& E) {
    Page.Body = std::move(Entry.Body);
    if (Warned_ || !Warn_) return;
    // Set before the call, so the warning is given once even if Warn_ throws.
    Warned_ = true;
    Warn_(std::string("a page cannot be kept in the cache (") + E.what() +
          "); the crawl goes on, and further such failures are not shown");
  }
}

}  // namespace zelkor
