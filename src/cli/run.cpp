#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "cli/console_host.h"
#include "cli/signals.h"
#include "cli/unattended.h"
#include "crawl/bulletin_defaults.h"
#include "crawl/worker_thread.h"
#include "net/page_cache.h"
#include "output/output_file.h"
#include "text/control_pictures.h"
#include "zelkor_version.h"

namespace zelkor::cli {

namespace {

// The end of --help: what a script and an administrator need beyond the options.
constexpr const char* kHelpFooter = R"(
Exit status:
  0    the crawl ran to its end and every page was harvested
  1    an error ended the crawl (its Error: line is also on standard error), or the output
       cannot be written (a missing folder, a read-only file, -o - with standard output closed)
  2    usage error
  3    the crawl ran to its end, but a page failed or answered an HTTP error, a class was
       skipped, or a class page held none of the class fields (its row is empty)
  4    the bulletin cannot be reached: its first page got no HTTP answer (connection
       refused, unknown host, TLS handshake, time-out, proxy); the output file is unchanged
  129  stopped by SIGHUP (the terminal went away)
  130  stopped by SIGINT (Ctrl-C); a second Ctrl-C exits at once
  141  standard output was closed by its reader (SIGPIPE)
  143  stopped by SIGTERM
  A crawl that did not run to its end (1, 129, 130, 141, 143) never replaces an existing
  output file: its whole rows go to <stem>.partial<ext> beside it (fall.csv:
  fall.partial.csv); where there was no output file, they become it.

Environment:
  http_proxy, https_proxy  proxy for http:// and https:// URLs (HTTPS_PROXY also counts)
  all_proxy                proxy for every URL the two above leave out
  no_proxy                 comma-separated hosts (or *) reached without a proxy
  SSL_CERT_FILE            PEM file of the certificates https:// servers must chain to,
                           instead of the system's
  SSL_CERT_DIR             folder of such certificates (openssl rehash), besides the system's

Examples:
  zelkor-cli -o fall.csv
      harvest the default bulletin into fall.csv, with a status line per page
  zelkor-cli -q --subjects http://127.0.0.1:8642/cu/bulletin/uwb/subj/ \
             --departments http://127.0.0.1:8642/cu/bulletin/uwb/sel/ -o - | wc -l
      count the class sections of a bulletin served on this machine

Comparing two harvests: zelkor-cli diff OLD.csv NEW.csv (see zelkor-cli diff --help))";

// Exit statuses.
constexpr int kHarvested = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kIncomplete = 3;
constexpr int kUnreachable = 4;
constexpr int kBrokenPipe = 141;

std::string Plural(int64_t Count, const char* One, const char* Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// How a crawl ended, in the summary's words: "" when it ran to its end.
enum class Ending { RanToEnd, Stopped, Error };

// The output's name as the summary shows it: one line, whatever the name holds.
std::string Shown(const std::string& Path) {
  return Path == "/dev/stdout" ? "standard output" : WithControlPictures(Path);
}

// One line on what the crawl did, for standard error (not a status line).
std::string Summary(const WorkerThread& Worker, const std::string& Output, double Seconds, Ending End) {
  const CrawlProgress& Tally = Worker.Tally();
  std::string Line = Plural(Tally.RowsWritten, "row", "rows") + " written, " +
                     Plural(Tally.ClassesSkipped, "class", "classes") + " skipped, ";
  if (Tally.EmptyClassPages > 0)
    Line += Plural(Tally.EmptyClassPages, "empty class page", "empty class pages") + ", ";
  Line += Plural(Tally.FailedDownloads, "failed download", "failed downloads") + ", " +
          Plural(Tally.PagesFetched, "page", "pages") + " fetched";
  if (Tally.PagesUnchanged > 0) Line += " (" + std::to_string(Tally.PagesUnchanged) + " unchanged)";
  char Elapsed[32];
  std::snprintf(Elapsed, sizeof Elapsed, " in %.1f s", Seconds);
  Line += Elapsed;
  Line += End == Ending::Stopped ? "; stopped" : End == Ending::Error ? "; ended by an error" : "";
  switch (Worker.OutputOutcome()) {
    case TOutputFile::TOutcome::Replaced:
    case TOutputFile::TOutcome::Created:
    case TOutputFile::TOutcome::Direct:
      Line += "; output: " + Shown(Output);
      break;
    case TOutputFile::TOutcome::Partial:
      Line +=
          "; " + Shown(Output) + " was left as it was; the rows so far are in " + Shown(Worker.PartialPath());
      break;
    case TOutputFile::TOutcome::KeptOld:
    case TOutputFile::TOutcome::None:
      Line += access(Output.c_str(), F_OK) == 0 ? "; " + Shown(Output) + " was left as it was"
                                                : "; no output file was written";
      break;
  }
  return Line;
}

const char* OutcomeWord(TOutputFile::TOutcome Outcome) {
  switch (Outcome) {
    case TOutputFile::TOutcome::Replaced:
      return "replaced";
    case TOutputFile::TOutcome::Created:
    case TOutputFile::TOutcome::Direct:
      return "created";
    case TOutputFile::TOutcome::Partial:
      return "partial";
    case TOutputFile::TOutcome::KeptOld:
    case TOutputFile::TOutcome::None:
      break;
  }
  return "kept";
}

// A number option's value, or why it is not one: Whole numbers are read as
// 64-bit integers (a longer one is out of range), others as doubles, neither
// NaN nor infinite; either must lie from Min to Max.
struct Number {
  std::optional<double> Value;
  std::string Problem;
};

Number ParseNumber(const std::string& Text, double Min, double Max, bool Whole) {
  const char* const First = Text.data();
  const char* const Last = First + Text.size();
  if (Whole) {
    int64_t Integer = 0;
    const auto [End, Error] = std::from_chars(First, Last, Integer);
    if (Error == std::errc::result_out_of_range && End == Last) return {std::nullopt, "is out of range"};
    if (Text.empty() || Error != std::errc() || End != Last) {
      double Any = 0;
      const auto [AnyEnd, AnyError] = std::from_chars(First, Last, Any);
      const bool Numeric =
          !Text.empty() && AnyEnd == Last &&
          (AnyError == std::errc::result_out_of_range || (AnyError == std::errc() && std::isfinite(Any)));
      return {std::nullopt, Numeric ? "is not a whole number" : "is not a number"};
    }
    if (static_cast<double>(Integer) < Min || static_cast<double>(Integer) > Max)
      return {std::nullopt, "is out of range"};
    return {static_cast<double>(Integer), ""};
  }
  double Value = 0;
  const auto [End, Error] = std::from_chars(First, Last, Value);
  if (Text.empty() || End != Last || Error == std::errc::invalid_argument)
    return {std::nullopt, "is not a number"};
  if (Error != std::errc() || !std::isfinite(Value) || Value < Min || Value > Max)
    return {std::nullopt, std::isnan(Value) ? "is not a number" : "is out of range"};
  return {Value, ""};
}

// The usage error of an option whose value is refused: what is wrong, and what it must be.
int RefuseOption(const std::string& Name, const std::string& Value, const std::string& Problem,
                 const std::string& Range) {
  std::fprintf(stderr, "zelkor-cli: %s: '%s' %s; it must be %s (see zelkor-cli --help)\n", Name.c_str(),
               WithControlPictures(Value).c_str(), Problem.c_str(), Range.c_str());
  return kUsage;
}

}  // namespace

int OpenClosedStandardStreams() {
  int closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this very one.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) close(null);
      _exit(kFailed);  // no /dev/null: nothing safe is left to do
    }
    closed |= 1 << fd;
  }
  return closed;
}

int Run(int argc, char** argv, int ClosedStreams) {
  // Before anything slow, so that an early Ctrl-C or SIGTERM still stops cleanly.
  static StopOnSignals signals;

  CLI::App app("Harvests a class bulletin into one CSV file, without a window.", "zelkor-cli");
  ConsoleSettings settings;
  settings.SubjectsURL = DefaultSubjectsURL();
  settings.DepartmentsURL = DefaultDepartmentsURL();
  settings.OutputPath = kDefaultOutputName;
  bool quiet = false;
  app.add_option("--subjects", settings.SubjectsURL, "URL of the subject index (a folder listing)")
      ->capture_default_str();
  app.add_option("--departments", settings.DepartmentsURL,
                 "base URL of the department pages dept-A.html to dept-Z.html")
      ->capture_default_str();
  app.add_option("-o,--output", settings.OutputPath,
                 "CSV file to write; - writes the rows to standard output")
      ->capture_default_str();
  app.add_flag("-q,--quiet", quiet,
               "print no status lines (warnings and the summary still go to standard error)");
  // Numbers are taken as text and checked after the parse, so that a value
  // out of range (NaN, infinite, beyond 64 bits) gets one short message.
  std::string maxPageSize = std::to_string(settings.Fetch.MaxPageSize);
  std::string retries = std::to_string(settings.Fetch.Retries);
  std::string wait = "0";
  std::string connectTimeout = "60";
  std::string jobsText = "1";
  app.add_option("--max-page-size", maxPageSize,
                 "abandon a page larger than this many bytes as a failed download (1 to 2^63-1)")
      ->type_name("BYTES")
      ->capture_default_str();
  app.add_option(
         "--retries", retries,
         "try a transfer that may pass on another try (reset, time-out, HTTP 429, 500, 502, 503, 504) "
         "up to N more times (0 to 100), waiting 1 s, 2 s, 4 s ... or as the server's Retry-After says")
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--wait", wait,
                 "wait at least SECONDS (0 to 3600) between one response and the next request; with --jobs "
                 "above 1, between the starts of two requests")
      ->type_name("SECONDS");
  // The folder may be left out: `--cache --offline` and `--cache -o x.csv` work.
  CLI::Option* cache =
      app.add_option("--cache", settings.CacheDir,
                     "keep every page in folder DIR (default: $XDG_CACHE_HOME/zelkor/pages, "
                     "else ~/.cache/zelkor/pages, as the window) and ask for it again "
                     "conditionally next time; DIR is marked with a CACHEDIR.TAG file, and a "
                     "folder that holds other files and no such tag is refused (see " +
                         std::string(kDocDir) + "/cache.md)")
          ->type_name("[DIR]")
          ->expected(0, 1);
  app.add_flag("--offline", settings.Offline,
               "take every page from the --cache folder, none from the network")
      ->needs(cache);
  app.add_option("--connect-timeout", connectTimeout,
                 "give up on a connection (TLS handshake included) after SECONDS (0.001 to 3600)")
      ->type_name("SECONDS")
      ->capture_default_str();
  app.add_option("--user-agent", settings.Fetch.UserAgent,
                 "the User-Agent header sent with every request (no control characters)")
      ->capture_default_str();
  app.add_flag("--verbose", settings.Verbose,
               "print each request's URL, HTTP status and time on standard error");
  app.add_option("--jobs", jobsText,
                 "fetch up to N pages (1 to 64) at once over up to N connections, ahead of the crawl (with "
                 "--cache, the conditional requests too); the output is the same as with 1")
      ->type_name("N")
      ->capture_default_str();
  std::string summaryJson;
  app.add_option("--summary-json", summaryJson,
                 "when the crawl ends, write one JSON object to PATH: rows, skipped, failed_downloads, "
                 "error_pages, pages, unchanged, seconds, outcome (created, replaced, kept or partial), "
                 "output, partial and exit_status")
      ->type_name("PATH");
  app.set_version_flag("-V,--version", std::string("zelkor-cli ") + kVersion);
  app.footer(kHelpFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zelkor-cli: %s (see zelkor-cli --help)\n", e.what());
    return kUsage;
  }
  constexpr double kInt64Max = static_cast<double>(std::numeric_limits<int64_t>::max());
  const Number pageSize = ParseNumber(maxPageSize, 1, kInt64Max, true);
  if (!pageSize.Value)
    return RefuseOption("--max-page-size", maxPageSize, pageSize.Problem,
                        "a whole number of bytes from 1 to 9223372036854775807");
  // Read again as an integer: a double does not hold every 64-bit value.
  (void)std::from_chars(maxPageSize.data(), maxPageSize.data() + maxPageSize.size(),
                        settings.Fetch.MaxPageSize);
  const Number retryCount = ParseNumber(retries, 0, 100, true);
  if (!retryCount.Value)
    return RefuseOption("--retries", retries, retryCount.Problem, "a whole number from 0 to 100");
  settings.Fetch.Retries = static_cast<int>(*retryCount.Value);
  const Number jobCount = ParseNumber(jobsText, 1, 64, true);
  if (!jobCount.Value)
    return RefuseOption("--jobs", jobsText, jobCount.Problem, "a whole number from 1 to 64");
  settings.Jobs = static_cast<int>(*jobCount.Value);
  const Number waitSeconds = ParseNumber(wait, 0, 3600, false);
  if (!waitSeconds.Value)
    return RefuseOption("--wait", wait, waitSeconds.Problem, "a number of seconds from 0 to 3600");
  const Number connectSeconds = ParseNumber(connectTimeout, 0.001, 3600, false);
  if (!connectSeconds.Value)
    return RefuseOption("--connect-timeout", connectTimeout, connectSeconds.Problem,
                        "a number of seconds from 0.001 to 3600");
  // A byte below 32 or DEL would end the header line early and start others of the caller's making.
  for (const char c : settings.Fetch.UserAgent) {
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      return RefuseOption("--user-agent", settings.Fetch.UserAgent, "holds a control character",
                          "text without control characters (bytes 0 to 31 and 127)");
  }
  settings.Fetch.Wait = std::chrono::milliseconds(std::llround(*waitSeconds.Value * 1000));
  settings.Fetch.ConnectTimeout = std::chrono::milliseconds(std::llround(*connectSeconds.Value * 1000));
  // A text that is no web address would only fail page after page.
  for (const auto& [name, url] : {std::pair{"--subjects", &settings.SubjectsURL},
                                  std::pair{"--departments", &settings.DepartmentsURL}}) {
    if (const auto problem = URLProblem(*url)) {
      std::fprintf(stderr, "zelkor-cli: %s: '%s' %s (see zelkor-cli --help)\n", name,
                   WithControlPictures(*url).c_str(), problem->c_str());
      return kUsage;
    }
  }
  if (cache->count() > 0 && settings.CacheDir.empty()) settings.CacheDir = DefaultCacheFolder();
  if (!summaryJson.empty() && summaryJson == settings.OutputPath) {
    std::fprintf(stderr, "zelkor-cli: --summary-json: it names the output file (see zelkor-cli --help)\n");
    return kUsage;
  }
  // Both URLs are crawled as given; a missing final slash is the usual slip.
  if (!settings.DepartmentsURL.empty() && settings.DepartmentsURL.back() != '/') {
    std::fprintf(stderr,
                 "zelkor-cli: warning: --departments does not end with '/': the department pages will be "
                 "%sdept-A.html ...\n",
                 WithControlPictures(settings.DepartmentsURL).c_str());
  }
  if (!settings.SubjectsURL.empty() && settings.SubjectsURL.back() != '/') {
    std::fprintf(stderr,
                 "zelkor-cli: warning: --subjects does not end with '/': the subject listings will be "
                 "%sXXXX/ ...\n",
                 WithControlPictures(settings.SubjectsURL).c_str());
  }
  // libcurl itself ignores these (only the curl tool reads them); a local authority's servers need them.
  if (const char* file = std::getenv("SSL_CERT_FILE")) settings.Fetch.CaFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR")) settings.Fetch.CaPath = dir;

  if (settings.OutputPath == "-") {
    if (ClosedStreams & (1 << STDOUT_FILENO)) {
      std::fprintf(stderr,
                   "zelkor-cli: cannot write the rows to standard output: standard output is closed\n");
      return kFailed;
    }
    settings.OutputPath = "/dev/stdout";
    settings.StatusFd = STDERR_FILENO;
  }
  if (quiet) settings.StatusFd = -1;
  settings.ShowProgress = isatty(STDERR_FILENO) == 1;

  // Better now than after the whole department phase.
  if (const auto problem = TOutputFile::CheckWritable(settings.OutputPath)) {
    std::fprintf(stderr, "zelkor-cli: cannot write the output file %s: %s\n",
                 WithControlPictures(settings.OutputPath).c_str(), problem->c_str());
    return kFailed;
  }
  if (!summaryJson.empty()) {
    if (const auto problem = TOutputFile::CheckWritable(summaryJson)) {
      std::fprintf(stderr, "zelkor-cli: cannot write the summary file %s: %s\n",
                   WithControlPictures(summaryJson).c_str(), problem->c_str());
      return kFailed;
    }
  }
  // What crawls killed before they could finish left beside the output.
  if (const auto removed = TOutputFile::RemoveStalePartials(settings.OutputPath); !removed.empty()) {
    std::fprintf(stderr, "zelkor-cli: removed %s left by an earlier crawl that was killed: %s%s\n",
                 Plural(static_cast<int64_t>(removed.size()), "partial file", "partial files").c_str(),
                 WithControlPictures(removed.front()).c_str(), removed.size() > 1 ? " ..." : "");
  }

  if (!settings.CacheDir.empty()) {
    if (const auto problem = PageCache::FolderProblem(settings.CacheDir, settings.Offline)) {
      std::fprintf(stderr, "zelkor-cli: %s\n", WithControlPictures(*problem).c_str());
      return kUsage;
    }
    try {
      PageCache probe(settings.CacheDir);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zelkor-cli: cannot use the cache folder %s: %s\n", settings.CacheDir.c_str(),
                   e.what());
      return kFailed;
    }
  }

  settings.OnBrokenPipe = [] { signals.Request(SIGPIPE); };
  // A reader that takes nothing holds up neither a stop nor the end.
  settings.GiveUp = [] { return signals.StopRequested(); };
  // Set before the crawl starts, read on its thread only.
  WorkerThread* running = nullptr;
  settings.OnUnreachable = [&running] {
    if (running) running->Terminate();
  };
  const auto start = std::chrono::steady_clock::now();
  ConsoleHost host(settings);
  WorkerThread worker(host);
  running = &worker;
  signals.Attach(worker);
  if (signals.Received() == 0) {
    worker.Resume();
    worker.WaitFor();
  }
  host.Finish();
  signals.Detach();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int status = kHarvested;
  Ending ending = Ending::RanToEnd;
  const CrawlProgress& tally = worker.Tally();
  if (!worker.ErrorMessage().empty()) {
    // Rows piped into a program that stopped reading (`-o - | head`): the
    // status a shell expects of a closed pipe.
    status = worker.OutputErrno() == EPIPE ? kBrokenPipe : kFailed;
    ending = Ending::Error;
  } else if (host.Unreachable()) {
    status = kUnreachable;
  } else if (const int signal = signals.Received(); signal != 0) {
    status = signal == SIGHUP ? 129 : signal == SIGINT ? 130 : signal == SIGTERM ? 143 : kBrokenPipe;
    ending = Ending::Stopped;
  } else if (tally.FailedDownloads + tally.ClassesSkipped + tally.ErrorPages + tally.EmptyClassPages > 0) {
    status = kIncomplete;
  }

  if (host.Unreachable()) {
    // The one line a script or a person needs; the crawl wrote nothing.
    host.ShowError(*host.Unreachable());
  } else {
    if (worker.Started()) host.ShowError(Summary(worker, settings.OutputPath, seconds, ending));
    if (ending == Ending::Error) host.ShowError("Error: " + worker.ErrorMessage());
  }
  if (!summaryJson.empty()) {
    RunSummary summary;
    summary.Tally = tally;
    summary.Seconds = seconds;
    summary.Outcome = OutcomeWord(worker.OutputOutcome());
    summary.Output = settings.OutputPath == "/dev/stdout" ? "-" : settings.OutputPath;
    if (worker.OutputOutcome() == TOutputFile::TOutcome::Partial) summary.Partial = worker.PartialPath();
    summary.ExitStatus = status;
    if (const auto problem = WriteFileSafely(summaryJson, SummaryJson(summary))) {
      host.ShowError("cannot write the summary file " + WithControlPictures(summaryJson) + ": " + *problem);
      // A script that reads the summary must not take a missing one for success.
      if (status == kHarvested) status = kFailed;
    }
  }
  return status;
}

}  // namespace zelkor::cli
