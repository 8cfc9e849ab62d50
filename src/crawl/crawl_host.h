// What a crawl needs from its host: the window, the command-line companion, or
// a test's recording host. The crawl knows nothing else of its host.
//
// The crawl's thread calls Synchronize, Progress,
// PageFetched, Problem and CacheWarning. Every other method is called on the
// host's UI thread, inside a hand-over (Synchronize), never directly from the
// crawl's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawl/page_source_choice.h"
#include "net/fetch_options.h"
#include "net/fetch_result.h"

namespace zelkor {

// Where a crawl stands, for progress displays.
struct CrawlProgress {
  int32_t SubjectsDone = 0;
  int32_t SubjectCount = 0;
  int32_t ClassesDone = 0;  // of the current subject
  int32_t ClassCount = 0;   // of the current subject
  int64_t PagesFetched = 0;
  int64_t RowsWritten = 0;
  int64_t ClassesSkipped = 0;
  int64_t FailedDownloads = 0;
  // Pages that the server answered with a status of 400 or more.
  int64_t ErrorPages = 0;
  // Pages that came back unchanged from a kept copy.
  int64_t PagesUnchanged = 0;
  // Class pages that gave a row although none of the class fields was on them
  // (a maintenance page, an empty answer): the row is all empty.
  int64_t EmptyClassPages = 0;
  // A subject index that lists no subject folder, or a subject listing that
  // lists no class folder, though its page came.
  int64_t EmptyListings = 0;
  // Pages not fetched because the site's robots.txt disallows them (--robots);
  // the class pages among them count as skipped classes too.
  int64_t RobotsRefused = 0;
};

// Something the crawl could not take as it should, for a host to report.
enum class ProblemKind {
  Skipped,         // a class page named a department the map lacks
  FailedDownload,  // any page: the transfer failed
  ErrorPage,       // any page: the server answered 400 or more
  EmptyPage,       // a class page held none of the class fields; its row is empty
  NoSubjects,      // the subject index lists no subject folder
  NoClasses,       // a subject listing lists no class folder
  Robots,          // any page: robots.txt disallows it, so it was not fetched
};

struct CrawlProblem {
  ProblemKind Kind;
  std::string URL;
  // What happened, in words: "InternetReadFile Failed, Error 7: ...", "the server answered 500", ...
  std::string Detail;
};

// How a crawl fetches its pages: the fetcher's limits and time-outs, and where
// the pages come from. The crawl builds its page source from these itself.
struct CrawlFetching {
  FetchOptions Options;
  PageSourceChoice Source;
  // Obey each site's robots.txt (RFC 9309), fetched before its first page.
  bool Robots = false;
};

// Which of the crawl's pages a fetch was for.
enum class PageKind { Department, SubjectIndex, SubjectListing, Class, Robots };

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
  // Crawl's thread, outside any hand-over: a page has come (or failed); a stop
  // that aborted it is not reported.
  virtual void PageFetched(const std::string& URL, PageKind Kind, const FetchResult& Page) {
    (void)URL, (void)Kind, (void)Page;
  }
  // Crawl's thread, outside any hand-over: a page the crawl could not take as
  // it should, once per page, in crawl order. A failed download's warning is
  // shown as well (ShowDownloadWarning).
  virtual void Problem(const CrawlProblem& What) { (void)What; }
  // Crawl's thread, outside any hand-over: something the user should know of
  // how the crawl goes that is no problem of a page (a robots.txt's
  // Crawl-delay now in force), once each.
  virtual void Notice(const std::string& Text) { (void)Text; }
  // Crawl's thread, outside any hand-over: the page cache cannot keep a page
  // (told once a crawl); the crawl goes on without keeping it.
  virtual void CacheWarning(const std::string& Text) { (void)Text; }
};

}  // namespace zelkor
