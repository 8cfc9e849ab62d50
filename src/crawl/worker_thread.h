// One crawl of the bulletin on a thread of its own: the department pages, the
// subject index, every subject listing and every class page, in a fixed order,
// each class logged as 19 status lines and written as one CSV row.
#pragma once

#include <cstdint>
#include <string>

#include "crawl/crawl_host.h"
#include "crawl/thread.h"

namespace zelkor {

class PageFetcher;
class TOutputFile;
class TSpider;

class WorkerThread : public TThread {
 public:
  // Made held on the UI thread; the first Resume starts the crawl.
  explicit WorkerThread(CrawlHost& Host);
  ~WorkerThread() override;

  CrawlHost& Form;
  // The horizontal extent this worker last gave the status list (UI thread only).
  int32_t MaxLineWidth;
  // The status line being handed over.
  std::string PendingLine;
  // Once Finished(): the message of the error that ended the crawl, or "" when
  // it ran to its end or was stopped.
  const std::string& ErrorMessage() const { return ErrorMessage_; }

 protected:
  void Execute() override;

 private:
  void Crawl(TSpider& Spider, PageFetcher& Fetcher, TOutputFile& Output);
  // Waits while held, then hands Line to the UI thread and waits until it shows.
  void Log(const std::string& Line);
  // UI thread, through the hand-over.
  void AddStatusLine();
  void ResetGoCaption();
  std::string TakeText(std::string (CrawlHost::*Text)());

  CrawlProgress Progress_;
  // The page being fetched, named in its warning.
  std::string FetchingURL_;
  std::string ErrorMessage_;
};

}  // namespace zelkor
