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
  129  stopped by SIGHUP (the terminal went away); every row written so far is in the file
  130  stopped by SIGINT (Ctrl-C); every row written so far is in the file; a second Ctrl-C
       exits at once
  141  standard output was closed by its reader (SIGPIPE)
  143  stopped by SIGTERM; every row written so far is in the file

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
constexpr int kBrokenPipe = 141;

std::string Plural(int64_t Count, const char* One, const char* Many) {
  return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// One line on what the crawl did, for standard error (not a status line).
std::string Summary(const WorkerThread& Worker, const std::string& Output, double Seconds) {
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
  // A name may hold a line feed or an escape: the summary stays one line.
  const std::string Shown = Output == "/dev/stdout" ? "standard output" : WithControlPictures(Output);
  switch (Worker.OutputOutcome()) {
    case TOutputFile::TOutcome::Replaced:
    case TOutputFile::TOutcome::Created:
    case TOutputFile::TOutcome::Direct:
      Line += "; output: " + Shown;
      break;
    case TOutputFile::TOutcome::KeptOld:
    case TOutputFile::TOutcome::None:
      Line += access(Output.c_str(), F_OK) == 0 ? "; " + Shown + " was left as it was"
                                                : "; no output file was written";
      break;
  }
  return Line;
}

// A number option's text as a number from Min to Max, or nothing. Whole
// numbers are read as 64-bit integers (a longer one is out of range); others
// as doubles, neither NaN nor infinite.
std::optional<double> ParseNumber(const std::string& Text, double Min, double Max, bool Whole) {
  if (Text.empty()) return std::nullopt;
  const char* const First = Text.data();
  const char* const Last = First + Text.size();
  double Value = 0;
  if (Whole) {
    int64_t Integer = 0;
    const auto [End, Error] = std::from_chars(First, Last, Integer);
    if (Error != std::errc() || End != Last) return std::nullopt;
    if (static_cast<double>(Integer) < Min || static_cast<double>(Integer) > Max) return std::nullopt;
    return static_cast<double>(Integer);
  }
  const auto [End, Error] = std::from_chars(First, Last, Value);
  if (Error != std::errc() || End != Last || !std::isfinite(Value) || Value < Min || Value > Max)
    return std::nullopt;
  return Value;
}

// The usage error of an option whose value is out of its range.
int RefuseOption(const std::string& Name, const std::string& Range) {
  std::fprintf(stderr, "zelkor-cli: %s: must be %s (see zelkor-cli --help)\n", Name.c_str(), Range.c_str());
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
  CLI::Option* cache = app.add_option("--cache", settings.CacheDir,
                                      "keep every page in folder DIR and ask for it again conditionally "
                                      "next time (see " +
                                          std::string(kDocDir) + "/cache.md)")
                           ->type_name("DIR");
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
  CLI::Option* jobs =
      app.add_option("--jobs", jobsText,
                     "fetch up to N pages (1 to 64) at once over up to N connections, ahead of the crawl; "
                     "the output is the same as with 1")
          ->type_name("N")
          ->capture_default_str();
  // The cache asks for one page at a time.
  jobs->excludes(cache);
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
  const auto pageSize = ParseNumber(maxPageSize, 1, kInt64Max, true);
  if (!pageSize)
    return RefuseOption("--max-page-size", "a whole number of bytes from 1 to 9223372036854775807");
  // Read again as an integer: a double does not hold every 64-bit value.
  (void)std::from_chars(maxPageSize.data(), maxPageSize.data() + maxPageSize.size(),
                        settings.Fetch.MaxPageSize);
  const auto retryCount = ParseNumber(retries, 0, 100, true);
  if (!retryCount) return RefuseOption("--retries", "a whole number from 0 to 100");
  settings.Fetch.Retries = static_cast<int>(*retryCount);
  const auto jobCount = ParseNumber(jobsText, 1, 64, true);
  if (!jobCount) return RefuseOption("--jobs", "a whole number from 1 to 64");
  settings.Jobs = static_cast<int>(*jobCount);
  const auto waitSeconds = ParseNumber(wait, 0, 3600, false);
  if (!waitSeconds) return RefuseOption("--wait", "a number of seconds from 0 to 3600");
  const auto connectSeconds = ParseNumber(connectTimeout, 0.001, 3600, false);
  if (!connectSeconds) return RefuseOption("--connect-timeout", "a number of seconds from 0.001 to 3600");
  // A byte below 32 or DEL would end the header line early and start others of the caller's making.
  for (const char c : settings.Fetch.UserAgent) {
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      return RefuseOption("--user-agent", "text without control characters (bytes 0 to 31 and 127)");
  }
  settings.Fetch.Wait = std::chrono::milliseconds(std::llround(*waitSeconds * 1000));
  settings.Fetch.ConnectTimeout = std::chrono::milliseconds(std::llround(*connectSeconds * 1000));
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
  // What crawls killed before they could finish left beside the output.
  if (const auto removed = TOutputFile::RemoveStalePartials(settings.OutputPath); !removed.empty()) {
    std::fprintf(stderr, "zelkor-cli: removed %s left by an earlier crawl that was killed: %s%s\n",
                 Plural(static_cast<int64_t>(removed.size()), "partial file", "partial files").c_str(),
                 WithControlPictures(removed.front()).c_str(), removed.size() > 1 ? " ..." : "");
  }

  if (!settings.CacheDir.empty()) {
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
  const auto start = std::chrono::steady_clock::now();
  ConsoleHost host(settings);
  WorkerThread worker(host);
  signals.Attach(worker);
  if (signals.Received() == 0) {
    worker.Resume();
    worker.WaitFor();
  }
  host.Finish();
  signals.Detach();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (worker.Started()) host.ShowError(Summary(worker, settings.OutputPath, seconds));
  if (!worker.ErrorMessage().empty()) {
    host.ShowError("Error: " + worker.ErrorMessage());
    // Rows piped into a program that stopped reading (`-o - | head`): the
    // status a shell expects of a closed pipe.
    return worker.OutputErrorCode() == EPIPE ? kBrokenPipe : kFailed;
  }
  switch (signals.Received()) {
    case SIGHUP:
      return 129;
    case SIGINT:
      return 130;
    case SIGTERM:
      return 143;
    case SIGPIPE:
      return kBrokenPipe;
    default:
      break;
  }
  const CrawlProgress& tally = worker.Tally();
  return tally.FailedDownloads + tally.ClassesSkipped + tally.ErrorPages + tally.EmptyClassPages > 0
             ? kIncomplete
             : kHarvested;
}

}  // namespace zelkor::cli
