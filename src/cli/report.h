// The last step of a run: what came of the crawl, as an exit status, one
// summary line for standard error and the JSON summary for scripts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "crawl/crawl_host.h"
#include "crawl/crawl_outcome.h"
#include "crawl/reachability.h"
#include "output/output_file.h"

namespace zelkor::cli {

// What the crawl step gives.
struct CrawlReport {
  bool Started = false;
  // What the worker says the crawl came to.
  CrawlOutcome Crawl;
  int Signal = 0;       // the signal that stopped the crawl, or 0
  int StatusErrno = 0;  // status lines were lost to this error
  double Seconds = 0;
  std::vector<CrawlProblem> Problems;
  bool ProblemsTruncated = false;
  // The harvest's id in the history, when it was recorded; why it could not
  // be, when recording failed (the run then exits 1).
  std::optional<int64_t> HistoryId;
  std::string HistoryError;
  // A stop came before the harvest was recorded, or while it was: nothing
  // was recorded and the CSV stays as the crawl wrote it.
  bool HistoryStopped = false;
};

// Whether the crawl is one the history records: the worker's outcome is
// recordable and no stop was asked for.
bool Recordable(const CrawlReport& Report);

// "1 row", "2 rows": Count and the word that goes with it.
std::string Plural(int64_t Count, const char* One, const char* Many);

// The exit status of a run that crawled.
int ExitStatus(const CrawlReport& Report);

// The one line on what the crawl did, without the program's prefix.
std::string SummaryLine(const RunOptions& Options, const CrawlReport& Report);

// The word for what became of the output file: created, replaced, kept,
// partial, or failed when an error ended rows meant for a pipe or device.
std::string OutcomeWord(const CrawlReport& Report);

// One JSON object on one line, with a line feed.
std::string SummaryJson(const RunOptions& Options, const CrawlReport& Report, int Status);

// "skipped", "failed_download", "error_page", "empty_page", "no_subjects", "no_classes", "robots".
const char* ProblemKindName(ProblemKind Kind);

}  // namespace zelkor::cli
