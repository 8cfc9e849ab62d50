/*
 * Turns the crawl's command line into RunOptions, or into an EarlyExit that carries the text to
 * show and the status to end with. ParseArguments declares the options over default values, lets
 * CLI11 parse them, then checks the numbers and header texts itself through ParseNumber and
 * Refused. ParseCommandLine wraps it and attaches where values of a configuration file came from,
 * to the error text or to the options. ShowEarlyExit prints an EarlyExit and settles the final
 * status. Defaults must be set before the options are declared, and the checks rely on a finished
 * parse.
 */
#include "cli/options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "crawl/bulletin_defaults.h"
#include "crawl/preflight.h"
#include "sys/file_io.h"
#include "text/control_pictures.h"
#include "zelkor_version.h"

namespace zelkor::cli {

namespace {

// The end of --help: what a script and an administrator need beyond the options.
constexpr const char* kHelpFooter = R"(
Exit status:
  0    the crawl ran to its end and every page was harvested (-q then prints nothing at all)
  1    an error ended the crawl (its Error: line is also on standard error), or output cannot be
       written (a missing folder, a read-only file, rows or status lines lost to a full disk,
       standard output closed)
  2    usage error, found before any request (a bad URL, two of the run's files that are one)
  3    the crawl ran to its end, but a page failed or answered an HTTP error, a class was
       skipped, a class page held none of the class fields (its row is empty), a listing
       listed nothing, or no row came; each such page is named in a warning
  4    the bulletin cannot be reached: its first page got no HTTP answer (connection
       refused, unknown host, TLS handshake, time-out, proxy, not HTTP); no file is written
  5    --robots: the bulletin's robots.txt could not be fetched (an answer of 500 or more,
       or none at all), which disallows the whole site; no page is asked for, no file is
       written
  129  stopped by SIGHUP (the terminal went away)
  130  stopped by SIGINT (Ctrl-C); a second Ctrl-C exits at once
  141  standard output was closed by its reader (SIGPIPE)
  143  stopped by SIGTERM
  A crawl that did not run to its end (1, 129, 130, 141, 143) never replaces an existing
  output file, even one another run finished meanwhile: its whole rows go to
  <stem>.partial<ext> beside it (fall.csv: fall.partial.csv); where there was no output
  file, they become it.

Environment:
  http_proxy, https_proxy  proxy for http:// and https:// URLs (HTTPS_PROXY also counts)
  all_proxy                proxy for every URL the two above leave out
  no_proxy                 comma-separated hosts (or *) reached without a proxy
  SSL_CERT_FILE            PEM file of the certificates https:// servers must chain to,
                           instead of the system's
  SSL_CERT_DIR             folder of such certificates (openssl rehash), besides the system's
  TERM                     dumb: no progress line (such a terminal cannot erase one)

Examples:
  zelkor-cli -o fall.csv
      harvest the default bulletin into fall.csv, with a status line per page on standard
      output and a progress line on the terminal (none where TERM=dumb)
  zelkor-cli -o fall.csv > /dev/null
      the same with only the progress line; -q prints nothing but warnings and the summary
  zelkor-cli -q --subjects http://127.0.0.1:8642/cu/bulletin/uwb/subj/ \
             --departments http://127.0.0.1:8642/cu/bulletin/uwb/sel/ -o - | wc -l
      count the class sections of a bulletin served on this machine

Comparing two harvests: zelkor-cli diff OLD.csv NEW.csv (see zelkor-cli diff --help)
Opening one in a spreadsheet: zelkor-cli export HARVEST.csv -o FILE.xlsx|.csv|.jsonl, a separate
file with a header row, its text decoded and no cell a formula (see zelkor-cli export --help))";

// A number option's value, or why it is not one: Whole numbers are read as
// 64-bit integers (a longer one is out of range), others as doubles, neither
// NaN nor infinite; either must lie from Min to Max.
struct Number {
  // Set exactly when the text was accepted. Otherwise Problem holds a phrase such as "is out of
  // range", worded to follow the quoted value in Refused's message.
  std::optional<double> Value;
  std::string Problem;
};

// std::from_chars ignores the locale and skips neither blanks nor a plus sign, so " 5" and "+5"
// are refused as not being numbers. Both bounds are themselves allowed.
Number ParseNumber(const std::string& Text, double Min, double Max, bool Whole) {
  const char* const First = Text.data();
  const char* const Last = First + Text.size();
  if (Whole) {
    int64_t Integer = 0;
    const auto [End, Error] = std::from_chars(First, Last, Integer);
    // On overflow End still points past the last digit, so End == Last means the text was digits
    // throughout: 99999999999999999999 is out of range. With a letter after the digits it goes on
    // to the next test and is called not a number.
    if (Error == std::errc::result_out_of_range && End == Last) return {std::nullopt, "is out of range"};
    if (Text.empty() || Error != std::errc() || End != Last) {
      // This second reading only chooses the message. "1.5" stops the integer parse at the point
      // but is a complete double, so it "is not a whole number", and so does "1e999", too large
      // for a double. "abc", "nan" and "inf" are "not a number".
      double Any = 0;
      const auto [AnyEnd, AnyError] = std::from_chars(First, Last, Any);
      const bool Numeric =
          !Text.empty() && AnyEnd == Last &&
          (AnyError == std::errc::result_out_of_range || (AnyError == std::errc() && std::isfinite(Any)));
      return {std::nullopt, Numeric ? "is not a whole number" : "is not a number"};
    }
    // Compared as doubles, because the bounds are. The largest 64-bit integer rounds up to 2^63,
    // and so does the bound made from it, so that value passes.
    if (static_cast<double>(Integer) < Min || static_cast<double>(Integer) > Max)
      return {std::nullopt, "is out of range"};
    return {static_cast<double>(Integer), ""};
  }
  double Value = 0;
  const auto [End, Error] = std::from_chars(First, Last, Value);
  // End != Last refuses text with a tail, such as "5s", whose leading 5 would otherwise be
  // accepted.
  if (Text.empty() || End != Last || Error == std::errc::invalid_argument)
    return {std::nullopt, "is not a number"};
  // from_chars reads "nan" and "inf" as valid doubles. NaN compares false with both bounds and
  // would slip through without isfinite. It is reported as not a number, while "inf", "1e999" and
  // 0.0001 with a Min of 0.001 are out of range.
  if (Error != std::errc() || !std::isfinite(Value) || Value < Min || Value > Max)
    return {std::nullopt, std::isnan(Value) ? "is not a number" : "is out of range"};
  return {Value, ""};
}

// The usage error of an option whose value is refused: what is wrong, and what it must be.
EarlyExit Refused(const std::string& Name, const std::string& Value, const std::string& Problem,
                  const std::string& Range) {
  // For --jobs 65 this gives: zelkor-cli: --jobs: '65' is out of range; it must be a whole number
  // from 1 to 64. Control characters in the value are made visible, so the message can quote it.
  return {kUsage, "zelkor-cli: " + Name + ": '" + WithControlPictures(Value) + "' " + Problem +
                      "; it must be " + Range + " (see zelkor-cli --help)\n"};
}

}  // namespace

// The command line (and the file --config names) read into options; Origins
// gets where the file's values came from.
std::variant<RunOptions, EarlyExit> ParseArguments(int argc, const char* const* argv,
                                                   const std::shared_ptr<ConfigOrigins>& Origins) {
  RunOptions options;
  // A reference into options: what CLI11 stores through the bindings below lands in the object
  // that is returned. options must therefore stay in place until the parse is over.
  ConsoleSettings& settings = options.Crawl;
  CLI::App app("Harvests a class bulletin into one CSV file, without a window.", "zelkor-cli");
  // These defaults have to be set before add_option, since capture_default_str copies the value of
  // that moment into the help text.
  settings.SubjectsURL = DefaultSubjectsURL();
  settings.DepartmentsURL = DefaultDepartmentsURL();
  settings.OutputPath = kDefaultOutputName;
  app.add_option("--subjects", settings.SubjectsURL, "URL of the subject index (a folder listing)")
      ->capture_default_str();
  app.add_option("--departments", settings.DepartmentsURL,
                 "base URL of the department pages dept-A.html to dept-Z.html")
      ->capture_default_str();
  app.add_option("-o,--output", settings.OutputPath,
                 "CSV file to write; - writes the rows to standard output")
      ->capture_default_str();
  app.add_flag("-q,--quiet", options.Quiet,
               "print no status lines and no progress line; after a run that ends with status 0, nothing at "
               "all (warnings and the summary line still go to standard error otherwise)");
  // Numbers are taken as text and checked after the parse, so that a value
  // out of range (NaN, infinite, beyond 64 bits) gets one short message.
  std::string maxPageSize = std::to_string(settings.Fetch.MaxPageSize);
  // Starts from the setting's own default, as the page size does, so the help shows the value in
  // force and an option that is not given passes the same check as one that is.
  std::string retries = std::to_string(settings.Fetch.Retries);
  // A list, because --wait may be given twice, once as auto and once as a number. TakeAll below
  // keeps every occurrence for the loop after the parse.
  std::vector<std::string> waits;
  // This text and the one for --jobs are parsed and assigned even when the option is absent, so
  // the defaults of a plain run are set here.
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
  app.add_option(
         "--wait", waits,
         "wait at least SECONDS (0 to 3600) between one response and the next request; with --jobs "
         "above 1, between the starts of two requests. auto[:MAX]: a wait that follows the server's "
         "response time (the time to its first byte divided by --jobs, moving halfway there after each "
         "response, doubled on 429 or 503), never above MAX seconds (default 60) and never below a "
         "--wait SECONDS given as well or the robots.txt Crawl-delay")
      ->type_name("SECONDS|auto[:MAX]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // The folder may be left out: `--cache --offline` and `--cache -o x.csv` work.
  CLI::Option* cache =
      app.add_option("--cache", settings.Source.CacheDir,
                     "keep every page in folder DIR (default: $XDG_CACHE_HOME/zelkor/pages, "
                     "else ~/.cache/zelkor/pages, as the window) and ask for it again "
                     "conditionally next time; DIR is marked with a CACHEDIR.TAG file, and a "
                     "folder that holds other files and no such tag is refused (see " +
                         std::string(kDocDir) + "/cache.md)")
          ->type_name("[DIR]")
          ->expected(0, 1);
  // needs(cache) makes --offline without --cache a parse error. --cache without a folder satisfies
  // it, as it counts as given.
  app.add_flag("--offline", settings.Source.Offline,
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
               "print each request's URL, HTTP status and time on standard error, with the protocol and the "
               "connection it went over");
  app.add_flag("--compressed", settings.Fetch.Compressed,
               "ask for compressed pages (Accept-Encoding); they are decoded before anything else sees them, "
               "and --max-page-size applies to the decoded bytes");
  app.add_option("--from", settings.Fetch.From,
                 "send a From header with this e-mail address with every request, so that the server's "
                 "administrators can reach whoever runs the crawl (no control characters)")
      ->type_name("EMAIL");
  app.add_option("--contact", settings.Fetch.Contact,
                 "add (+URL) to the User-Agent: a page that says who crawls and why (no control characters)")
      ->type_name("URL");
  app.add_flag(
      "--robots", settings.Robots,
      "obey the bulletin's robots.txt (RFC 9309, for the product token zelkor, else *), fetched once "
      "before the first page: a disallowed class is skipped, another disallowed page is a warning and "
      "read as empty, its Crawl-delay becomes the least --wait; a robots.txt that cannot be fetched "
      "(500 or more, no answer) disallows everything and ends the crawl with exit status 5");
  app.add_option("--jobs", jobsText,
                 "fetch up to N pages (1 to 64) at once over up to N connections, ahead of the crawl (with "
                 "--cache, the conditional requests too); the output is the same as with 1")
      ->type_name("N")
      ->capture_default_str();
  app.add_option(
         "--summary-json", options.SummaryPath,
         "when the crawl ends, write one JSON object to PATH (- for standard output): rows, skipped, "
         "failed_downloads, error_pages, empty_pages, empty_listings, pages, unchanged, seconds, outcome "
         "(created, replaced, kept, partial or failed), output, partial, exit_status, protocol, connections "
         "(opened), wire_bytes, decoded_bytes, robots_refused, robots_blocked, wait_seconds (in force at the "
         "end), problems (url, kind, detail; at most 1000) and problems_truncated")
      ->type_name("PATH");
  app.add_flag("--history", options.History,
               "record a crawl that ran to its end in the history of harvests "
               "($XDG_DATA_HOME/zelkor/history.sqlite); see zelkor-cli history --help");
  // CLI11 only stores the path here; that it implies --history is put into effect after the parse.
  app.add_option("--history-file", options.HistoryPath,
                 "record it in the history at PATH instead (implies --history)")
      ->type_name("PATH");
  // Origins is passed on to be filled in while the file is read, so it holds something only once
  // the parse has run.
  AddConfigFile(app, Origins);
  app.set_version_flag("-V,--version", std::string("zelkor-cli ") + kVersion);
  app.footer(kHelpFooter);

  // Asked before the parse, so that trouble with the configuration file gets its own message
  // rather than one the parser would raise.
  if (const auto problem = ConfigFileProblem(argc, argv))
    return EarlyExit{kUsage, "zelkor-cli: " + *problem + " (see zelkor-cli --help)\n"};
  // CLI11 reports help and version by exceptions that derive from ParseError. Their handlers must
  // stay ahead of that one, or --help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The last member sends the text to standard output: help that was asked for is the result of
    // the run, while usage errors go to standard error.
    return EarlyExit{kHarvested, app.help(), true};
  } catch (const CLI::CallForVersion&) {
    return EarlyExit{kHarvested, std::string("zelkor-cli ") + kVersion + "\n", true};
  } catch (const CLI::ParseError& e) {
    return EarlyExit{kUsage, std::string("zelkor-cli: ") + e.what() + " (see zelkor-cli --help)\n"};
  }
  if (!options.HistoryPath.empty()) options.History = true;
  // A double cannot hold 2^63-1, so this rounds up to 2^63. That admits nothing extra:
  // 9223372036854775808 does not fit int64_t and ParseNumber has refused it by then.
  constexpr double kInt64Max = static_cast<double>(std::numeric_limits<int64_t>::max());
  // Serves as the check alone. Taking the size from its double would turn 9007199254740993 into
  // 9007199254740992, so the text is parsed once more below; that second parse cannot fail, as
  // this one accepted the same text.
  const Number pageSize = ParseNumber(maxPageSize, 1, kInt64Max, true);
  if (!pageSize.Value)
    return Refused("--max-page-size", maxPageSize, pageSize.Problem,
                   "a whole number of bytes from 1 to 9223372036854775807");
  // Read again as an integer: a double does not hold every 64-bit value.
  (void)std::from_chars(maxPageSize.data(), maxPageSize.data() + maxPageSize.size(),
                        settings.Fetch.MaxPageSize);
  const Number retryCount = ParseNumber(retries, 0, 100, true);
  if (!retryCount.Value)
    return Refused("--retries", retries, retryCount.Problem, "a whole number from 0 to 100");
  // The range check above makes the narrowing to int exact; the same holds for Jobs.
  settings.Fetch.Retries = static_cast<int>(*retryCount.Value);
  const Number jobCount = ParseNumber(jobsText, 1, 64, true);
  if (!jobCount.Value) return Refused("--jobs", jobsText, jobCount.Problem, "a whole number from 1 to 64");
  settings.Source.Jobs = static_cast<int>(*jobCount.Value);
  // The last plain number given becomes the least wait; without one it stays 0. "--wait auto:30
  // --wait 2" sets AutoWait, a maximum of 30000 ms and a Wait of 2000 ms, in whichever order the
  // two come.
  double waitFloor = 0;
  for (const std::string& wait : waits) {
    constexpr const char* kWaitRange =
        "a number of seconds from 0 to 3600, or auto, or auto:MAX with MAX from 0.001 to 3600";
    // The fifth character must be a colon or absent, so "automatic" is not taken for auto; it goes
    // to the number parser and is refused there. Testing the size first keeps wait[4] within the
    // text.
    if (wait.compare(0, 4, "auto") == 0 && (wait.size() == 4 || wait[4] == ':')) {
      settings.Fetch.AutoWait = true;
      // Leaves AutoWaitMax as it is: the default, or the maximum an earlier auto:MAX set.
      if (wait.size() == 4) continue;
      // Skips the five characters of "auto:". With nothing after the colon the rest is empty,
      // which ParseNumber refuses as not a number.
      const Number most = ParseNumber(wait.substr(5), 0.001, 3600, false);
      if (!most.Value) return Refused("--wait", wait, most.Problem, kWaitRange);
      // Rounded to whole milliseconds. The lower bound of 0.001 s is what keeps the maximum from
      // becoming 0.
      settings.Fetch.AutoWaitMax = std::chrono::milliseconds(std::llround(*most.Value * 1000));
      continue;
    }
    // Here 0 is allowed and means no wait; anything below half a millisecond rounds to it as well.
    const Number waitSeconds = ParseNumber(wait, 0, 3600, false);
    if (!waitSeconds.Value) return Refused("--wait", wait, waitSeconds.Problem, kWaitRange);
    waitFloor = *waitSeconds.Value;
  }
  const Number connectSeconds = ParseNumber(connectTimeout, 0.001, 3600, false);
  if (!connectSeconds.Value)
    return Refused("--connect-timeout", connectTimeout, connectSeconds.Problem,
                   "a number of seconds from 0.001 to 3600");
  // A byte below 32 or DEL would end the header line early and start others of the caller's making.
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string&>{"--user-agent", settings.Fetch.UserAgent},
        {"--from", settings.Fetch.From},
        {"--contact", settings.Fetch.Contact}}) {
    for (const char c : value) {
      // The cast matters where char is signed: the bytes of non-ASCII UTF-8 text would be negative
      // there, hence below 32, and a name with an accent would be refused. As unsigned values they
      // are 128 or more and pass.
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        return Refused(name, value, "holds a control character",
                       "text without control characters (bytes 0 to 31 and 127)");
    }
  }
  // Set once after the loop, so that auto without a number leaves a least wait of 0 ms.
  settings.Fetch.Wait = std::chrono::milliseconds(std::llround(waitFloor * 1000));
  settings.Fetch.ConnectTimeout = std::chrono::milliseconds(std::llround(*connectSeconds.Value * 1000));
  // count() tells "--cache without a folder" from "no --cache": both leave CacheDir empty, but
  // only the first gets the default folder. Without the option the folder stays empty.
  if (cache->count() > 0 && settings.Source.CacheDir.empty()) settings.Source.CacheDir = DefaultCacheFolder();
  // libcurl itself ignores these (only the curl tool reads them); a local authority's servers need them.
  if (const char* file = std::getenv("SSL_CERT_FILE")) settings.Fetch.CaFile = file;
  // An unset variable leaves its setting untouched. The two are independent, so a file and a
  // folder of certificates can be in force together.
  if (const char* dir = std::getenv("SSL_CERT_DIR")) settings.Fetch.CaPath = dir;
  return options;
}

// The entry point for callers. It owns the record of origins for the length of the parse, then
// uses it on both ways out: worked into the text of an early exit, or copied into the options.
std::variant<RunOptions, EarlyExit> ParseCommandLine(int argc, const char* const* argv) {
  const auto origins = std::make_shared<ConfigOrigins>();
  auto parsed = ParseArguments(argc, argv, origins);
  if (auto* early = std::get_if<EarlyExit>(&parsed)) {
    early->Text = WithOrigin(early->Text, *origins);
  } else {
    std::get<RunOptions>(parsed).Origins = *origins;
  }
  return parsed;
}

// Returns the status to end with: Early's own once its text is out, or Failed when requested text
// could not be delivered. Who begins the message in that case.
int ShowEarlyExit(const EarlyExit& Early, int ClosedStreams, const std::string& Who, int Failed) {
  // A failed write to standard error is ignored, as no other place is left to report it; the
  // status still tells the caller.
  if (!Early.ToStandardOutput) {
    (void)TryWriteAll(STDERR_FILENO, Early.Text);
    return Early.Status;
  }
  const char* Problem = nullptr;
  // ClosedStreams has one bit per descriptor, so standard output is 1 << 1 = 2. A mask of 3 means
  // that standard input and output were both closed, and the test holds.
  if ((ClosedStreams & (1 << STDOUT_FILENO)) != 0) {
    // /dev/null stands in for it: the text would be lost without a word.
    Problem = "standard output is closed";
  } else if (std::fputs(Early.Text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    // fputs may only fill the buffer, so a full disk can show up at the flush. Without the fflush
    // in the condition, lost help text would end with status 0.
    Problem = "cannot write to standard output";
  }
  if (!Problem) return Early.Status;
  (void)TryWriteAll(STDERR_FILENO, Who + ": " + Problem + "; nothing was written\n");
  // Replaces Early.Status, which is success for --help and --version, so a script does not take
  // missing output for an answer.
  return Failed;
}

}  // namespace zelkor::cli
