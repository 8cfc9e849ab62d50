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
#include "crawl/crawl_outcome.h"
#include "crawl/reachability.h"
#include "crawl/thread.h"
#include "net/robots.h"
#include "output/output_file.h"

namespace zelkor {

// The line of a class page that robots.txt disallows, after "Skipped: ".
inline constexpr const char* kRobotsDisallows = "robots.txt disallows it";

class PageSource;
struct FetchResult;
class TSpider;

class WorkerThread : public TThread {
 public:
  // Made held on the UI thread; the first Resume starts the crawl, which
  // fetches its pages as Fetching says.
  explicit WorkerThread(CrawlHost& Host, CrawlFetching Fetching = {});
  ~WorkerThread() override;

  CrawlHost& Form;
  // The horizontal extent this worker last gave the status list (UI thread only).
  int32_t MaxLineWidth;
  // The status line being handed over.
  std::string PendingLine;
  // Once Finished(): what the crawl came to.
  const CrawlOutcome& Outcome() const { return Outcome_; }
  // Once Finished(), on the UI thread: lets go of the published file, so that
  // a harvest that another run replaces meanwhile does not stay on the disk
  // for as long as this worker is kept (a recording holds a share of its own).
  void ReleasePublished() { Outcome_.Published.reset(); }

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
  // Counts a page that came, reports its problem and shows its warning; false
  // when a stop aborted it or the bulletin cannot be reached.
  bool Report(const std::string& URL, PageKind Kind, const FetchResult& Page);
  // A subject's classes in order, the next subject's listing to take early
  // (fetching ahead) before class EarlyAt, all announced in the order taken.
  struct SubjectPlan {
    std::vector<std::string> Classes;
    size_t EarlyAt = 0;
    std::string NextListing;  // empty: none taken early
  };
  // Plans Subject once its listing is parsed into Spider.ClassList.
  SubjectPlan PlanSubject(TSpider& Spider, PageSource& Pages, int32_t Subject);
  // Takes Subject's listing ahead of its turn, parses and plans it; false on a stop.
  bool TakeListingEarly(TSpider& Spider, PageSource& Pages, int32_t Subject);
  // Parses a class page into Spider.Info; why the class cannot be harvested
  // instead, or "" when it can.
  std::string HarvestClass(TSpider& Spider, const FetchResult& Page);
  // Whether a page came with an answer the crawl parses as it stands
  // (one robots.txt kept from being fetched did not).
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

  const CrawlFetching Fetching_;
  // --robots: each site's rules, by origin; the longest Crawl-delay in force.
  std::map<std::string, RobotsRules> Robots_;
  std::chrono::milliseconds CrawlDelay_{0};
  // The page just "fetched" was one robots.txt disallows: not fetched at all.
  bool Refused_ = false;
  // The next subject's listing, taken early, until the crawl reaches it.
  struct EarlyListing {
    std::string URL;
    FetchResult Page;
    SubjectPlan Plan;
  };
  std::optional<EarlyListing> Early_;
  // Filled in as the crawl goes; its tally is the running one.
  CrawlOutcome Outcome_;
};

}  // namespace zelkor
