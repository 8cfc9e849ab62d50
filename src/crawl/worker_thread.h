// One crawl of the bulletin on a thread of its own: the department pages, the
// subject index, every subject listing and every class page, in a fixed order,
// each class logged as 19 status lines and written as one CSV row.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crawl/crawl_host.h"
#include "crawl/reachability.h"
#include "crawl/thread.h"
#include "net/robots.h"
#include "output/output_file.h"

namespace zelkor {

// A bulletin whose robots.txt could not be fetched (--robots): RFC 9309 then
// disallows the whole site, so the crawl ended before its first page.
struct RobotsBlock {
  std::string URL;     // the robots.txt asked for
  std::string Reason;  // "the server answered 503", or the failed download's words

  // "robots.txt at URL could not be fetched (reason), which disallows every page of the site"
  std::string Sentence() const;
};

// The line of a class page that robots.txt disallows, after "Skipped: ".
inline constexpr const char* kRobotsDisallows = "robots.txt disallows it";

class PageSource;
struct FetchResult;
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
  // Once Finished(): the errno of the output file's error that ended the
  // crawl (opening, writing a row or closing it), or 0.
  int OutputErrno() const { return OutputErrno_; }
  // Once Finished(): what the crawl did, and what became of the output file.
  const CrawlProgress& Tally() const { return Progress_; }
  TOutputFile::TOutcome OutputOutcome() const { return OutputOutcome_; }
  // Once Finished() with the outcome Partial: the file that holds the rows.
  const std::string& PartialPath() const { return PartialPath_; }
  // Once Finished(): set when the crawl's first request got no HTTP answer at
  // all, which ended the crawl at once (nothing later would fare better).
  const std::optional<Unreachable>& UnreachableBulletin() const { return Unreachable_; }
  // Once Finished(): set when the bulletin's robots.txt could not be fetched
  // (--robots), which ended the crawl before its first page.
  const std::optional<RobotsBlock>& RobotsBlocked() const { return RobotsBlocked_; }
  // Once Finished(): what the crawl's transfers did.
  const TransferTally& Transfers() const { return Transfers_; }
  // Once Finished(): whether the crawl took every page it set out to take
  // (not stopped, not ended by an error).
  bool RanToEnd() const { return RanToEnd_; }

 protected:
  void Execute() override;

 private:
  // The crawl's phases in order. Each but the ending returns whether the crawl
  // goes on; false sends it to the ending.
  void Crawl(TSpider& Spider, PageSource& Pages, TOutputFile& Output);
  // The 26 department pages, each into the department map, with a stop test after each.
  bool MapDepartments(TSpider& Spider, PageSource& Pages);
  // The subject index; then the output file is opened.
  bool ReadSubjectIndex(TSpider& Spider, PageSource& Pages, TOutputFile& Output);
  // One subject's listing and its class pages, with a stop test after each class.
  bool HarvestSubject(TSpider& Spider, PageSource& Pages, TOutputFile& Output, int32_t Subject);
  // One class page: its status lines and its row, or the reason it is skipped.
  bool TakeClass(TSpider& Spider, PageSource& Pages, TOutputFile& Output, const std::string& URL);
  // "Done." when every subject was taken, the last line, the output file
  // closed (complete only when nothing stopped the crawl) and the caption reset.
  void EndCrawl(TOutputFile& Output, bool AllTaken);
  // Fetches one page of the crawl, counts it, reports its problem and shows
  // its warning; false when a stop aborted it or the bulletin cannot be reached.
  bool Fetch(PageSource& Pages, const std::string& URL, PageKind Kind, FetchResult& Page);
  // Parses a class page into Spider.Info; why the class cannot be harvested
  // instead, or "" when it can.
  std::string HarvestClass(TSpider& Spider, const FetchResult& Page);
  // Whether a page came with an answer the crawl parses as it stands (one
  // robots.txt kept from being fetched did not).
  bool Answered(const FetchResult& Page) const;
  // --robots: the robots.txt of the two URLs' sites, before the first page;
  // false when one cannot be fetched (the crawl ends) or a stop came.
  bool ReadRobots(PageSource& Pages);
  // Fetches Origin's robots.txt and keeps its rules (raising the wait to its
  // Crawl-delay). Nothing when a stop aborted it; else why the whole site is
  // disallowed, or "" when it is not.
  std::optional<std::string> FetchRobots(PageSource& Pages, const std::string& Origin);
  // Whether robots.txt lets URL be fetched (always without --robots); a site
  // met for the first time has its robots.txt fetched first.
  bool Allowed(PageSource& Pages, const std::string& URL);
  // Announces the URLs that may be fetched.
  void ExpectAllowed(PageSource& Pages, const std::vector<std::string>& URLs);
  // Counts and reports a listing that lists nothing.
  void ReportEmptyListing(const CrawlProblem& What);
  void CloseOutput(TOutputFile& Output, bool Complete);
  // Keeps the errno of an output file's error and raises it with the file's name.
  [[noreturn]] void RaiseOutputError(const EInOutError& Error);
  // Waits while held, then hands Line to the UI thread and waits until it shows.
  void Log(const std::string& Line);
  // UI thread, through the hand-over.
  void AddStatusLine();
  void ResetGoCaption();
  std::string TakeText(std::string (CrawlHost::*Text)());

  CrawlProgress Progress_;
  TOutputFile::TOutcome OutputOutcome_ = TOutputFile::TOutcome::None;
  std::string ErrorMessage_;
  std::string PartialPath_;
  // The output file's name, as taken after the subject index.
  std::string OutputPath_;
  int OutputErrno_ = 0;
  std::optional<Unreachable> Unreachable_;
  bool RanToEnd_ = false;
  // --robots: each site's rules, by origin; the longest Crawl-delay in force.
  bool ObeyRobots_ = false;
  std::map<std::string, RobotsRules> Robots_;
  std::chrono::milliseconds CrawlDelay_{0};
  std::optional<RobotsBlock> RobotsBlocked_;
  // The page just "fetched" was one robots.txt disallows: not fetched at all.
  bool Refused_ = false;
  TransferTally Transfers_;
};

}  // namespace zelkor
