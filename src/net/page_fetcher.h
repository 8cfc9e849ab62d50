// Fetches pages one at a time over HTTP(S), with libcurl: one multi handle and
// one easy handle kept for the whole crawl, so a page costs a request, not a
// new connection and a new handle.
//
// A download never fails towards its caller: the result carries the bytes that
// arrived (often none) and the warning to show. A stop request aborts the
// transfer in progress within about 50 ms. Used on one thread at a time (the
// crawl's).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/fetch_options.h"
#include "net/page_source.h"

namespace zelkor {

class PageFetcher : public PageSource {
 public:
  // StopRequested, when given, is polled while a page is on its way (from the
  // fetching thread); once true, the transfer is aborted and the result Stopped.
  explicit PageFetcher(FetchOptions Options = {}, std::function<bool()> StopRequested = {});
  ~PageFetcher() override;
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // The whole response body, byte for byte, whatever the HTTP status. Redirects
  // are followed (at most 20), over http and https only. Failures that may pass
  // on another try are retried as the options say; the last one is reported.
  FetchResult DownloadPage(const std::string& URL) override;

  // As DownloadPage, but the request is conditional: IfNoneMatch (an ETag) and
  // IfModifiedSince (a Last-Modified date), when not empty, describe the copy
  // the caller holds, and a server that has nothing newer answers 304 with no
  // body.
  FetchResult DownloadPageIf(const std::string& URL, const std::string& IfNoneMatch,
                             const std::string& IfModifiedSince);

 private:
  FetchResult TryOnce(const std::string& URL, const std::string& IfNoneMatch,
                      const std::string& IfModifiedSince);
  // Sleeps for Delay unless a stop comes first; false when it did.
  bool SleepUnlessStopped(std::chrono::steady_clock::duration Delay);
  bool StopRequested() const { return StopRequested_ && StopRequested_(); }

  struct Handles;
  FetchOptions Options_;
  std::function<bool()> StopRequested_;
  std::unique_ptr<Handles> Handles_;
  std::chrono::steady_clock::time_point LastResponse_{};
};

}  // namespace zelkor
