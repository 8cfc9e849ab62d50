/*
 * Turns a finished CrawlReport into the number, the sentence and the JSON object that a run leaves
 * behind. Finish calls ExitStatus first, then SummaryLine for standard error, then hands the
 * status to SummaryJson, so the JSON repeats that decision instead of making its own. The
 * functions keep no state and change nothing in the report, but SummaryLine also looks at the disk
 * to tell whether an output file exists. They read the history fields and the signal as
 * RecordInHistory leaves them, so they belong after it.
 */
#include "cli/report.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "crawl/preflight.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

// Zero takes the plural too: 0 gives "0 rows".
std::string Plural(int64_t Count, const char* One, const char* Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

namespace {

// The output's name as the summary shows it: one line, whatever the name holds.
std::string Shown(const std::string& Path) {
  return IsStandardOutput(Path) ? "standard output" : WithControlPictures(Path);
}

// A harvest that ran to its end but yielded nothing is no success: a listing
// that lists nothing, or not one row.
bool YieldedNothing(const CrawlReport& Report) {
  // One empty listing is enough even when other listings gave rows: 200 rows and 1 empty listing
  // still count as nothing yielded. The row count matters only after a full run, since a crawl cut
  // short may not have reached its first row.
  return Report.Crawl.Tally.EmptyListings > 0 ||
         (Report.Crawl.RanToEnd && Report.Crawl.Tally.RowsWritten == 0);
}

}  // namespace

// The first matching cause wins: error, unreachable site, robots.txt, signal, then gaps in the
// harvest. The two checks at the end turn just 0 and 3 into 1, so a more specific status such as
// 130 survives a lost status line or a failed recording.
int ExitStatus(const CrawlReport& Report) {
  const CrawlProgress& Tally = Report.Crawl.Tally;
  int Status = kHarvested;
  if (!Report.Crawl.ErrorMessage.empty()) {
    // Rows piped into a program that stopped reading (`-o - | head`): the
    // status a shell expects of a closed pipe.
    Status = Report.Crawl.OutputErrno == EPIPE ? kBrokenPipe : kFailed;
  } else if (Report.Crawl.Bulletin) {
    Status = kUnreachable;
  } else if (Report.Crawl.Robots) {
    Status = kRobotsBlocked;
  } else if (Report.Signal != 0) {
    // Shell convention, 128 plus the signal number: SIGINT is 2, hence 130. Any signal not named
    // here ends as 141, which is right for the SIGPIPE that Run's OnBrokenPipe requests (128 +
    // 13).
    Status = Report.Signal == SIGHUP    ? 129
             : Report.Signal == SIGINT  ? 130
             : Report.Signal == SIGTERM ? 143
                                        : kBrokenPipe;
  } else if (Tally.FailedDownloads + Tally.ClassesSkipped + Tally.ErrorPages + Tally.EmptyClassPages +
                     Tally.RobotsRefused >
                 0 ||
             YieldedNothing(Report)) {
    Status = kIncomplete;
  }
  // Status lines that never reached their file are lost output, as rows would be.
  if (Report.StatusErrno != 0 && (Status == kHarvested || Status == kIncomplete)) Status = kFailed;
  // So is a harvest the history was asked to keep and did not.
  if (!Report.HistoryError.empty() && (Status == kHarvested || Status == kIncomplete)) Status = kFailed;
  return Status;
}

// The inner call takes the worker's CrawlOutcome and so picks another overload; this is no
// recursion.
bool Recordable(const CrawlReport& Report) {
  return Recordable(Report.Crawl) && Report.Signal == 0;
}

std::string OutcomeWord(const CrawlReport& Report) {
  switch (Report.Crawl.Output) {
    case TOutputFile::TOutcome::Replaced:
      return "replaced";
    case TOutputFile::TOutcome::Created:
      return "created";
    case TOutputFile::TOutcome::Direct:
      // Rows meant for a pipe or a device that an error cut off did not all arrive.
      return Report.Crawl.OutputErrno != 0 ? "failed" : "created";
    case TOutputFile::TOutcome::Partial:
      return "partial";
    case TOutputFile::TOutcome::KeptOld:
    case TOutputFile::TOutcome::None:
      break;
  }
  // Reached for KeptOld and for None, so "kept" also covers a run that had no earlier file to
  // keep.
  return "kept";
}

std::string SummaryLine(const RunOptions& Options, const CrawlReport& Report) {
  const std::string& Output = Options.Crawl.OutputPath;
  // Returns before any tally is read, so no row of zeros hides the reason.
  if (Report.Crawl.Bulletin || Report.Crawl.Robots) {
    // The one line a script or a person needs; the crawl wrote nothing.
    const std::string Why =
        Report.Crawl.Bulletin ? Report.Crawl.Bulletin->Sentence() : Report.Crawl.Robots->Sentence();
    // The standard output needs its own test: CheckOptions has turned "-" into /dev/stdout, a path
    // that exists and would otherwise be reported as a file left alone.
    return "nothing harvested: " + WithControlPictures(Why) + "; " +
           (access(Output.c_str(), F_OK) == 0 && !IsStandardOutput(Output)
                ? Shown(Output) + " was left as it was"
                : "no output file was written");
  }
  const CrawlProgress& Tally = Report.Crawl.Tally;
  // Rows, skipped classes, failed downloads and fetched pages appear even at zero; the other
  // counts appear only above it. Example: "120 rows written, 2 classes skipped, 0 failed
  // downloads, 45 pages fetched (40 unchanged) in 12.3 s".
  std::string Line = Plural(Tally.RowsWritten, "row", "rows") + " written, " +
                     Plural(Tally.ClassesSkipped, "class", "classes") + " skipped, ";
  if (Tally.EmptyClassPages > 0)
    Line += Plural(Tally.EmptyClassPages, "empty class page", "empty class pages") + ", ";
  if (Tally.EmptyListings > 0) Line += Plural(Tally.EmptyListings, "empty listing", "empty listings") + ", ";
  if (Tally.RobotsRefused > 0)
    Line += Plural(Tally.RobotsRefused, "page", "pages") + " disallowed by robots.txt, ";
  Line += Plural(Tally.FailedDownloads, "failed download", "failed downloads") + ", " +
          Plural(Tally.PagesFetched, "page", "pages") + " fetched";
  if (Tally.PagesUnchanged > 0) Line += " (" + std::to_string(Tally.PagesUnchanged) + " unchanged)";
  char Elapsed[32];
  std::snprintf(Elapsed, sizeof Elapsed, " in %.1f s", Report.Seconds);
  Line += Elapsed;
  // At most one of these endings is added, and an error outranks a stop. When the stop cost the
  // recording, "stopped" is left to the history clause at the end of the line.
  if (!Report.Crawl.ErrorMessage.empty()) {
    Line += "; ended by an error";
  } else if (Report.Signal != 0 && !Report.HistoryStopped) {
    Line += "; stopped";
  } else if (Report.Crawl.RanToEnd && Tally.RowsWritten == 0) {
    Line += "; nothing harvested";
  }
  switch (Report.Crawl.Output) {
    case TOutputFile::TOutcome::Replaced:
    case TOutputFile::TOutcome::Created:
    case TOutputFile::TOutcome::Direct:
      Line += "; output: " + Shown(Output);
      break;
    case TOutputFile::TOutcome::Partial:
      Line += "; " + Shown(Output) + " was left as it was; the rows so far are in " +
              Shown(Report.Crawl.PartialPath);
      break;
    case TOutputFile::TOutcome::KeptOld:
    case TOutputFile::TOutcome::None:
      Line += access(Output.c_str(), F_OK) == 0 ? "; " + Shown(Output) + " was left as it was"
                                                : "; no output file was written";
      break;
  }
  if (Report.StatusErrno != 0)
    Line += std::string("; the status lines could not be written: ") + std::strerror(Report.StatusErrno);
  // A harvest can be both stopped and recorded: a signal that arrives once the recording has
  // succeeded leaves HistoryId set.
  if (Report.HistoryId) Line += "; recorded as harvest " + std::to_string(*Report.HistoryId);
  // RecordInHistory clears HistoryError when it sets HistoryStopped, so this clause and the next
  // don't both appear.
  if (!Report.HistoryError.empty()) Line += "; not recorded in the history";
  if (Report.HistoryStopped) Line += "; not recorded in the history: stopped";
  return Line;
}

const char* ProblemKindName(ProblemKind Kind) {
  switch (Kind) {
    case ProblemKind::Skipped:
      return "skipped";
    case ProblemKind::FailedDownload:
      return "failed_download";
    case ProblemKind::ErrorPage:
      return "error_page";
    case ProblemKind::EmptyPage:
      return "empty_page";
    case ProblemKind::NoSubjects:
      return "no_subjects";
    case ProblemKind::NoClasses:
      return "no_classes";
    case ProblemKind::Robots:
      return "robots";
  }
  // Reached only by a value outside the enumerators above; scripts still get a word they know.
  return "skipped";
}

// The ordered type keeps the keys in the order they are added here. Status is the one known before
// the summary is written; if that write fails, Finish may return another.
std::string SummaryJson(const RunOptions& Options, const CrawlReport& Report, int Status) {
  const CrawlProgress& T = Report.Crawl.Tally;
  nlohmann::ordered_json Json;
  Json["rows"] = T.RowsWritten;
  Json["skipped"] = T.ClassesSkipped;
  Json["failed_downloads"] = T.FailedDownloads;
  Json["error_pages"] = T.ErrorPages;
  Json["empty_pages"] = T.EmptyClassPages;
  Json["empty_listings"] = T.EmptyListings;
  Json["pages"] = T.PagesFetched;
  Json["unchanged"] = T.PagesUnchanged;
  // Rounded to milliseconds: 12.34567 becomes 12346 / 1000 = 12.346.
  Json["seconds"] = std::round(Report.Seconds * 1000) / 1000;
  Json["outcome"] = OutcomeWord(Report);
  // The raw path, without control pictures: JSON escapes control characters itself, and a script
  // needs the real name.
  Json["output"] = IsStandardOutput(Options.Crawl.OutputPath) ? "-" : Options.Crawl.OutputPath;
  // Both arms are wrapped because a conditional needs one common type for a string and null.
  Json["partial"] = Report.Crawl.Output == TOutputFile::TOutcome::Partial
                        ? nlohmann::ordered_json(Report.Crawl.PartialPath)
                        : nlohmann::ordered_json(nullptr);
  Json["exit_status"] = Status;
  const TransferTally& Net = Report.Crawl.Transfers;
  Json["protocol"] =
      Net.Protocols.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Net.Protocols);
  Json["connections"] = Net.ConnectionsOpened;
  Json["wire_bytes"] = Net.WireBytes;
  Json["decoded_bytes"] = Net.DecodedBytes;
  Json["robots_refused"] = T.RobotsRefused;
  Json["robots_blocked"] = Report.Crawl.Robots ? nlohmann::ordered_json(Report.Crawl.Robots->Sentence())
                                               : nlohmann::ordered_json(nullptr);
  // The cast comes before the division, so a count of 1500 gives 1.5 and not 1.
  Json["wait_seconds"] = static_cast<double>(Net.Wait.count()) / 1000;
  // Without --history the key is absent; null means that recording was asked for and did not
  // happen.
  if (Options.History)
    Json["history_id"] =
        Report.HistoryId ? nlohmann::ordered_json(*Report.HistoryId) : nlohmann::ordered_json(nullptr);
  // Made an array explicitly, so that a run without problems gives [] and not null.
  nlohmann::ordered_json Problems = nlohmann::ordered_json::array();
  for (const CrawlProblem& Problem : Report.Problems)
    Problems.push_back(
        {{"url", Problem.URL}, {"kind", ProblemKindName(Problem.Kind)}, {"detail", Problem.Detail}});
  Json["problems"] = std::move(Problems);
  Json["problems_truncated"] = Report.ProblemsTruncated;
  // Bytes that are not UTF-8 (a page's or a path's) become U+FFFD: the JSON stays valid.
  return Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zelkor::cli
