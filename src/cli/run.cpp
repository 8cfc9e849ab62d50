#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/console_host.h"
#include "cli/history_command.h"
#include "cli/options.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "cli/unattended.h"
#include "crawl/preflight.h"
#include "crawl/worker_thread.h"
#include "history/record_crawl.h"
#include "net/page_cache.h"
#include "output/output_file.h"
#include "sys/file_io.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

// How the companion names each part of a plan in its messages.
const char* OptionName(PlanItem Item) {
  switch (Item) {
    case PlanItem::Fetcher:
      return "libcurl";
    case PlanItem::SubjectsURL:
      return "--subjects";
    case PlanItem::DepartmentsURL:
      return "--departments";
    case PlanItem::Output:
      return "--output";
    case PlanItem::Summary:
      return "--summary-json";
    case PlanItem::CacheFolder:
      return "--cache";
    case PlanItem::History:
      return "--history-file";
    case PlanItem::Recording:
      return "--output";
  }
  return "";
}

// Writes Text to standard error at once, whole.
void ToStandardError(const std::string& Text) {
  (void)TryWriteAll(STDERR_FILENO, Text);
}

}  // namespace

int OpenClosedStandardStreams() {
  int Closed = 0;
  for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
    if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this very one.
    const int Null = open("/dev/null", Fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (Null != Fd) {
      if (Null >= 0) close(Null);
      _exit(kFailed);  // no /dev/null: nothing safe is left to do
    }
    Closed |= 1 << Fd;
  }
  return Closed;
}

std::optional<EarlyExit> CheckOptions(RunOptions& Options, int ClosedStreams,
                                      std::vector<std::string>& Warnings) {
  ConsoleSettings& Settings = Options.Crawl;
  CrawlPlan Plan{Settings.SubjectsURL,
                 Settings.DepartmentsURL,
                 Settings.OutputPath,
                 Options.SummaryPath,
                 Settings.Source.CacheDir,
                 Settings.Source.Offline,
                 (ClosedStreams & (1 << STDOUT_FILENO)) != 0};
  if (Options.History) {
    try {
      // The default named once, so that the file recorded in is the one checked.
      Options.HistoryPath = Plan.HistoryPath = HistoryFile(Options.HistoryPath);
    } catch (const std::exception& Failure) {
      return EarlyExit{kUsage, std::string("zelkor-cli: ") + Failure.what() + " (see zelkor-cli --help)\n"};
    }
  }
  if (const auto Problem = CheckPlan(Plan)) {
    std::string Text = Problem->Whole ? "zelkor-cli: " + WithControlPictures(Problem->Problem)
                                      : std::string("zelkor-cli: ") + OptionName(Problem->Item) + ": '" +
                                            WithControlPictures(Problem->Value) + "' " +
                                            WithControlPictures(Problem->Problem);
    if (Problem->Usage) Text += " (see zelkor-cli --help)";
    return EarlyExit{Problem->Usage ? kUsage : kFailed, Text + "\n"};
  }
  // Both URLs are crawled as given; a missing final slash is the usual slip.
  if (!Settings.DepartmentsURL.empty() && Settings.DepartmentsURL.back() != '/')
    Warnings.push_back("warning: --departments does not end with '/': the department pages will be " +
                       WithControlPictures(FirstDepartmentPage(Settings.DepartmentsURL)) + " ...");
  if (!Settings.SubjectsURL.empty() && Settings.SubjectsURL.back() != '/')
    Warnings.push_back("warning: --subjects does not end with '/': the subject listings will be " +
                       WithControlPictures(Settings.SubjectsURL) + "XXXX/ ...");
  if (Settings.OutputPath == "-") {
    Settings.OutputPath = "/dev/stdout";
    Settings.StatusFd = STDERR_FILENO;
  }
  if (Options.SummaryPath == "-") Options.SummaryPath = "/dev/stdout";
  if (Options.Quiet) Settings.StatusFd = -1;
  // A quiet run shows no progress either: cron keeps whatever reaches standard error.
  // The progress line is redrawn by erasing it (ESC [ K), which a dumb terminal
  // (an editor's shell, some CI logs) would show as garbage.
  const char* Term = std::getenv("TERM");
  Settings.ShowProgress =
      !Options.Quiet && isatty(STDERR_FILENO) == 1 && !(Term && std::string_view(Term) == "dumb");
  return std::nullopt;
}

CrawlReport RunCrawl(ConsoleHost& Host, StopOnSignals& Signals, const std::function<void()>& WhileCrawling) {
  const auto Start = std::chrono::steady_clock::now();
  WorkerThread Worker(Host, Host.Fetching());
  Signals.Attach(Worker);
  if (Signals.Received() == 0) {
    Worker.Resume();
    if (WhileCrawling) WhileCrawling();
    Worker.WaitFor();
  }
  Host.Finish();
  Signals.Detach();

  CrawlReport Report;
  Report.Started = Worker.Started();
  Report.Crawl = Worker.Outcome();
  Report.Signal = Signals.Received();
  Report.StatusErrno = Host.StatusError();
  Report.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Report.Problems = Host.Problems();
  Report.ProblemsTruncated = Host.ProblemsTruncated();
  return Report;
}

void RecordInHistory(const RunOptions& Options, CrawlReport& Report, StopOnSignals& Signals,
                     ConsoleHost& Host, std::chrono::system_clock::time_point Started,
                     std::unique_ptr<history::ReadyHistory> Ready) {
  if (!Options.History || !Recordable(Report.Crawl)) return;
  if (Report.Signal == 0) {
    history::FinishedCrawl Crawl;
    Crawl.File = Report.Crawl.Published;
    Crawl.SubjectsURL = Options.Crawl.SubjectsURL;
    Crawl.DepartmentsURL = Options.Crawl.DepartmentsURL;
    Crawl.Started = Started;
    Crawl.Finished = std::chrono::system_clock::now();
    Crawl.Skipped = Report.Crawl.Tally.ClassesSkipped;
    Crawl.FailedDownloads = Report.Crawl.Tally.FailedDownloads;
    history::HistoryStore::Watch Watching;
    // A stop while the recording waits for another program, or while it
    // records, gives it up at once: rolled back, the CSV kept.
    Watching.Stop = [&Signals] { return Signals.StopRequested(); };
    if (!Options.Quiet) {
      Watching.Waiting = [&Options, &Host] {
        Host.ShowError("waiting for the history " + WithControlPictures(Options.HistoryPath) +
                       ", which another program is writing to (at most a minute; Ctrl-C stops)");
      };
    }
    history::RecordOutcome Outcome =
        history::RecordCrawl(Options.HistoryPath, Crawl, Watching, {}, std::move(Ready));
    Report.HistoryId = Outcome.Id;
    Report.HistoryError = std::move(Outcome.Error);
  }
  // A stop that came while the harvest was recorded is the run's stop too.
  Report.Signal = Signals.Received();
  Report.HistoryStopped = !Report.HistoryId && Report.Signal != 0;
  if (Report.HistoryStopped) Report.HistoryError.clear();
}

int Finish(const RunOptions& Options, const CrawlReport& Report, ConsoleHost& Host,
           const StopOnSignals& Signals) {
  int Status = ExitStatus(Report);
  // Quiet and all well: nothing at all, so that cron mails nothing.
  if (!(Options.Quiet && Status == kHarvested)) {
    if (Report.Started || Report.Crawl.Bulletin || Report.Crawl.Robots)
      Host.ShowError(SummaryLine(Options, Report));
    if (!Report.Crawl.ErrorMessage.empty()) Host.ShowError("Error: " + Report.Crawl.ErrorMessage);
    if (!Report.HistoryError.empty()) Host.ShowError(WithControlPictures(Report.HistoryError));
  }
  if (!Options.SummaryPath.empty() && Report.Crawl.Output == TOutputFile::TOutcome::Partial &&
      SameFile(Options.SummaryPath, Report.Crawl.PartialPath)) {
    // The rows went to another free name than the one checked before the crawl: never over them.
    Host.ShowError("cannot write the summary file " + WithControlPictures(Options.SummaryPath) +
                   ": the rows so far are there");
    return Status == kHarvested || Status == kIncomplete ? kFailed : Status;
  }
  if (!Options.SummaryPath.empty()) {
    if (const auto Problem = WriteSummaryFile(Options.SummaryPath, SummaryJson(Options, Report, Status),
                                              Options.Crawl.GiveUp)) {
      Host.ShowError("cannot write the summary file " + WithControlPictures(Options.SummaryPath) + ": " +
                     *Problem);
      if (const int Late = Signals.Received(); Late != 0) return 128 + Late;
      // A script that reads the summary must not take a missing one for success.
      if (Status == kHarvested || Status == kIncomplete) Status = kFailed;
    }
  }
  return Status;
}

int Run(int argc, char** argv, int ClosedStreams) {
  // Before anything slow, so that an early Ctrl-C or SIGTERM still stops cleanly.
  static StopOnSignals Signals;

  auto Parsed = ParseCommandLine(argc, argv);
  if (auto* Early = std::get_if<EarlyExit>(&Parsed))
    return ShowEarlyExit(*Early, ClosedStreams, "zelkor-cli");
  RunOptions& Options = std::get<RunOptions>(Parsed);
  std::vector<std::string> Warnings;
  if (auto Refusal = CheckOptions(Options, ClosedStreams, Warnings)) {
    ToStandardError(WithOrigin(Refusal->Text, Options.Origins));
    return Refusal->Status;
  }
  for (const std::string& Warning : Warnings) ToStandardError("zelkor-cli: " + Warning + "\n");
  ConsoleSettings& Settings = Options.Crawl;

  // What crawls killed before they could finish left beside the output.
  if (const auto Removed = TOutputFile::RemoveStalePartials(Settings.OutputPath);
      !Removed.empty() && !Options.Quiet) {
    ToStandardError("zelkor-cli: removed " +
                    Plural(static_cast<int64_t>(Removed.size()), "partial file", "partial files") +
                    " left by an earlier crawl that was killed: " + WithControlPictures(Removed.front()) +
                    (Removed.size() > 1 ? " ...\n" : "\n"));
  }

  Settings.OnBrokenPipe = [] { Signals.Request(SIGPIPE); };
  // A reader that takes nothing holds up neither a stop nor the end.
  Settings.GiveUp = [] { return Signals.StopRequested(); };
  ConsoleHost Host(Settings);
  const auto Started = std::chrono::system_clock::now();
  // The history is opened, checked and read while the pages are fetched; the
  // recording itself waits for the published file.
  std::unique_ptr<history::ReadyHistory> Ready;
  CrawlReport Report = RunCrawl(Host, Signals, [&] {
    if (Options.History)
      Ready = history::PrepareRecording(Options.HistoryPath, Settings.SubjectsURL,
                                        [] { return Signals.StopRequested(); });
  });
  // After the harvest's file is in place, before anything reports on it.
  RecordInHistory(Options, Report, Signals, Host, Started, std::move(Ready));
  return Finish(Options, Report, Host, Signals);
}

}  // namespace zelkor::cli
