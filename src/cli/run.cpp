#include "cli/run.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/console_host.h"
#include "cli/signals.h"
#include "crawl/bulletin_defaults.h"
#include "crawl/worker_thread.h"
#include "net/page_cache.h"
#include "output/output_file.h"
#include "zelkor_version.h"

namespace zelkor::cli {

namespace {

// The end of --help: what a script and an administrator need beyond the options.
constexpr const char* kHelpFooter = R"(
Exit status:
  0    the crawl ran to its end and every page was harvested
  1    an error ended the crawl (its Error: line is also on standard error)
  2    usage error
  3    the crawl ran to its end, but a page failed or answered an HTTP error, or a class was skipped
  130  stopped by SIGINT (Ctrl-C); every row written so far is in the file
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
                     Plural(Tally.ClassesSkipped, "class", "classes") + " skipped, " +
                     Plural(Tally.FailedDownloads, "failed download", "failed downloads") + ", " +
                     Plural(Tally.PagesFetched, "page", "pages") + " fetched";
  if (Tally.PagesUnchanged > 0) Line += " (" + std::to_string(Tally.PagesUnchanged) + " unchanged)";
  char Elapsed[32];
  std::snprintf(Elapsed, sizeof Elapsed, " in %.1f s", Seconds);
  Line += Elapsed;
  const std::string Shown = Output == "/dev/stdout" ? "standard output" : Output;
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

}  // namespace

int Run(int argc, char** argv) {
  // Before anything slow, so that an early Ctrl-C or SIGTERM still stops cleanly.
  static StopOnSignals signals;

  CLI::App app("Harvests a class bulletin into one CSV file, without a window.", "zelkor-cli");
  ConsoleSettings settings;
  settings.SubjectsURL = DefaultSubjectsURL();
  settings.DepartmentsURL = DefaultDepartmentsURL();
  settings.OutputPath = kDefaultOutputName;
  bool quiet = false;
  double waitSeconds = 0;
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
  app.add_option("--max-page-size", settings.Fetch.MaxPageSize,
                 "abandon a page larger than this many bytes as a failed download")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option(
         "--retries", settings.Fetch.Retries,
         "try a transfer that may pass on another try (reset, time-out, HTTP 429, 500, 502, 503, 504) "
         "up to N more times, waiting 1 s, 2 s, 4 s ... or as the server's Retry-After says")
      ->capture_default_str()
      ->check(CLI::Range(0, 100));
  app.add_option("--wait", waitSeconds,
                 "wait at least SECONDS between one response and the next request; with --jobs above 1, "
                 "between the starts of two requests")
      ->check(CLI::Range(0.0, 3600.0));
  CLI::Option* cache = app.add_option("--cache", settings.CacheDir,
                                      "keep every page in folder DIR and ask for it again conditionally "
                                      "next time (see " +
                                          std::string(kDocDir) + "/cache.md)")
                           ->type_name("DIR");
  app.add_flag("--offline", settings.Offline,
               "take every page from the --cache folder, none from the network")
      ->needs(cache);
  double connectTimeoutSeconds = std::chrono::duration<double>(settings.Fetch.ConnectTimeout).count();
  app.add_option("--connect-timeout", connectTimeoutSeconds,
                 "give up on a connection (TLS handshake included) after SECONDS")
      ->capture_default_str()
      ->check(CLI::Range(0.001, 3600.0));
  app.add_option("--user-agent", settings.Fetch.UserAgent, "the User-Agent header sent with every request")
      ->capture_default_str();
  app.add_flag("--verbose", settings.Verbose,
               "print each request's URL, HTTP status and time on standard error");
  CLI::Option* jobs =
      app.add_option("--jobs", settings.Jobs,
                     "fetch up to N pages at once over up to N connections, ahead of the crawl; "
                     "the output is the same as with 1")
          ->option_text("N")
          ->capture_default_str()
          ->check(CLI::Range(1, 64));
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
  settings.Fetch.Wait = std::chrono::milliseconds(std::llround(waitSeconds * 1000));
  settings.Fetch.ConnectTimeout = std::chrono::milliseconds(std::llround(connectTimeoutSeconds * 1000));
  // libcurl itself ignores these (only the curl tool reads them); a local authority's servers need them.
  if (const char* file = std::getenv("SSL_CERT_FILE")) settings.Fetch.CaFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR")) settings.Fetch.CaPath = dir;

  if (settings.OutputPath == "-") {
    settings.OutputPath = "/dev/stdout";
    settings.StatusStream = stderr;
  }
  if (quiet) settings.StatusStream = nullptr;
  settings.ShowProgress = isatty(STDERR_FILENO) == 1;

  // Better now than after the whole department phase.
  if (const auto problem = TOutputFile::CheckWritable(settings.OutputPath)) {
    std::fprintf(stderr, "zelkor-cli: cannot write the output file %s: %s\n", settings.OutputPath.c_str(),
                 problem->c_str());
    return kFailed;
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
  return tally.FailedDownloads + tally.ClassesSkipped + tally.ErrorPages > 0 ? kIncomplete : kHarvested;
}

}  // namespace zelkor::cli
