// What a crawl needs from its host: the window, the command-line companion, or
// a test's recording host. The crawl knows nothing else of its host.
//
// Every method but Synchronize, Progress and FetchSettings is called on the
// host's UI thread, inside a hand-over (Synchronize), never directly from the
// crawl's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/page_fetcher.h"

namespace zelkor {

// Where a crawl stands, for progress displays.
struct CrawlProgress {
  int32_t SubjectsDone = 0;
  int32_t SubjectCount = 0;
  int32_t ClassesDone = 0;  // of the current subject
  int32_t ClassCount = 0;   // of the current subject
  int64_t PagesFetched = 0;
  int64_t RowsWritten = 0;
};

class CrawlHost {
 public:
  virtual ~CrawlHost() = default;

  // The three edit-box texts, taken at the moments the crawl needs them.
  virtual std::string DeptURLText() = 0;
  virtual std::string SubjURLText() = 0;
  virtual std::string FilenameText() = 0;

  // The status list.
  virtual int32_t TextWidth(const std::string& Line) = 0;  // pixels in the list's font
  virtual int32_t HorizontalExtent() = 0;
  virtual void SetHorizontalExtent(int32_t Extent) = 0;
  virtual void AppendStatusLine(const std::string& Line) = 0;
  virtual bool AutoScroll() = 0;
  virtual void SelectLastStatusLine() = 0;

  virtual void SetGoCaption(const std::string& Caption) = 0;
  // Shows the failed download of URL and returns when the user has seen it.
  virtual void ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                                   const std::string& Text) = 0;

  // Crawl's thread: runs Method on the UI thread while the caller waits, and
  // raises again in the caller whatever Method threw.
  virtual void Synchronize(const std::function<void()>& Method) = 0;
  // Crawl's thread, outside any hand-over: the crawl has moved on.
  virtual void Progress(const CrawlProgress&) {}
  // Crawl's thread, once at its start: the fetcher's time-outs; tests shorten them.
  virtual FetchOptions FetchSettings() { return {}; }
};

}  // namespace zelkor
