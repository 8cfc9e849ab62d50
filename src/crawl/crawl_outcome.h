// What one crawl came to: the one value a worker hands its host once it is
// over. Each host words it its own way (the companion's summary line and exit
// status, the window's status bar) and both decide from it whether the
// history records the harvest.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "crawl/crawl_host.h"
#include "crawl/reachability.h"
#include "net/fetch_result.h"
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

struct CrawlOutcome {
  // The crawl took every page it set out to take (not stopped, not ended by an error).
  bool RanToEnd = false;
  CrawlProgress Tally;
  // The message of the error that ended the crawl, or "" when it ran to its
  // end or was stopped.
  std::string ErrorMessage;
  // The errno of the output file's error that ended the crawl (opening,
  // writing a row or closing it), or 0.
  int OutputErrno = 0;
  // What became of the output file, and its name as the crawl took it ("" when
  // the crawl ended before the subject index).
  TOutputFile::TOutcome Output = TOutputFile::TOutcome::None;
  std::string OutputPath;
  // With the outcome Partial: the file that holds the rows.
  std::string PartialPath;
  // Set when the crawl's first request got no HTTP answer at all, which ended
  // the crawl at once (nothing later would fare better).
  std::optional<Unreachable> Bulletin;
  // Set when the bulletin's robots.txt could not be fetched (--robots), which
  // ended the crawl before its first page.
  std::optional<RobotsBlock> Robots;
  // What the crawl's transfers did.
  TransferTally Transfers;
  // With the outcome Replaced or Created: the file the crawl published, held
  // open, so that recording reads this crawl's rows and no other's.
  std::shared_ptr<const PublishedFile> Published;
};

// Whether a crawl's harvest belongs in the history, the same rule for both
// hosts: it ran to its end, the bulletin answered (its robots.txt too), no error ended it, and its
// rows (one or more) were published as the output file, created or replaced,
// and are held open to be read back.
bool Recordable(const CrawlOutcome& Outcome);

}  // namespace zelkor
