// The companion's steps in process: the command line read into options, the
// checks before any request, and the summary a script reads.
#include "cli/options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/report.h"
#include "cli/run.h"
#include "output/output_file.h"
#include "support/temp_dir.h"

namespace zelkor::cli {
namespace {

using test::TempDir;

// Puts a program name in front of the words, because argv[0] is not read as an option. The
// pointers in argv point into Words, which this function owns by value, so they stay valid until
// the parser has returned.
std::variant<RunOptions, EarlyExit> Parse(std::vector<std::string> Words) {
  std::vector<const char*> argv{"zelkor-cli"};
  for (const std::string& word : Words) argv.push_back(word.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Reads and checks a command line as a run does before its first request:
// the usage error, or nothing.
std::optional<EarlyExit> Refusal(std::vector<std::string> Words) {
  auto parsed = Parse(std::move(Words));
  // A command line that fails to parse returns here with its text as the parser wrote it; only
  // refusals from CheckOptions go through WithOrigin below.
  if (auto* early = std::get_if<EarlyExit>(&parsed)) return *early;
  std::vector<std::string> warnings;
  RunOptions& options = std::get<RunOptions>(parsed);
  // CheckOptions takes the options by reference and may rewrite them, so they are bound above as a
  // non-const reference into parsed. The warnings it collects are dropped here; only the refusal
  // matters to the callers.
  auto refusal = CheckOptions(options, 0, warnings);
  // As a run says it: where a value from a config file came from.
  if (refusal) refusal->Text = WithOrigin(refusal->Text, options.Origins);
  return refusal;
}

// Runs each bad command line through Refusal, so a case may be caught by the parser or by the
// later check; the expectations are the same for both.
TEST(ParseCommandLine, BadValuesAreUsageErrorsThatSayWhatIsWrong) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string message;  // the start of the one line on standard error
  } cases[] = {
      {{"--user-agent", "zz\r\nX-Injected: 1\r\nHost: evil"}, "--user-agent: 'zz␍␊X-Injected"},
      {{"--user-agent", std::string("tab\there")}, "--user-agent: 'tab␉here' holds a control character"},
      {{"--user-agent", std::string("del\x7f")}, "--user-agent: 'del␡' holds a control character"},
      {{"--from", "me@example.org\r\nX-Injected: 1"},
       "--from: 'me@example.org␍␊X-Injected: 1' holds a control"},
      {{"--contact", "https://example.org/\n"},
       "--contact: 'https://example.org/␊' holds a control character"},
      {{"--wait", "abc"}, "--wait: 'abc' is not a number; it must be a number of seconds from 0 to 3600"},
      {{"--wait", "auto:0"},
       "--wait: 'auto:0' is out of range; it must be a number of seconds from 0 to 3600, or "},
      {{"--wait", "auto:x"}, "--wait: 'auto:x' is not a number"},
      {{"--wait", "automatic"}, "--wait: 'automatic' is not a number"},
      {{"--wait", ""}, "--wait: '' is not a number"},
      {{"--connect-timeout", "nan"}, "--connect-timeout: 'nan' is not a number; it must be "},
      {{"--connect-timeout", "inf"}, "--connect-timeout: 'inf' is out of range; it must be "},
      {{"--connect-timeout", "0"}, "--connect-timeout: '0' is out of range; it must be "},
      {{"--wait", "-1"}, "--wait: '-1' is out of range"},
      {{"--wait", "1e400"}, "--wait: '1e400' is out of range"},
      {{"--max-page-size", "99999999999999999999"},
       "--max-page-size: '99999999999999999999' is out of range"},
      {{"--max-page-size", "0"}, "--max-page-size: '0' is out of range"},
      {{"--max-page-size", "1.5"}, "--max-page-size: '1.5' is not a whole number; it must be a whole number"},
      {{"--retries", "101"}, "--retries: '101' is out of range; it must be a whole number from 0 to 100"},
      {{"--jobs", "0"}, "--jobs: '0' is out of range"},
      {{"--jobs", "many"}, "--jobs: 'many' is not a number; it must be a whole number from 1 to 64"},
      {{"--jobs", "99999999999999999999"}, "--jobs: '99999999999999999999' is out of range"},
      {{"--subjects", "notaurl"}, "--subjects: 'notaurl' is not an absolute http:// or https:// URL"},
      {{"--departments", "ftp://example.org/sel/"}, "--departments: 'ftp://example.org/sel/' is not an abs"},
      {{"--departments", "/cu/bulletin/uwb/sel/"}, "--departments: '/cu/bulletin/uwb/sel/' is not an abs"},
      {{"--subjects", "http:///subj/"}, "--subjects: 'http:///subj/' names no host"},
      {{"--subjects", "http://example.org/a b/"}, "--subjects: 'http://example.org/a b/' holds a space"},
      {{"--subjects", "http://127.0.0.1:99999/subj/"},
       "--subjects: 'http://127.0.0.1:99999/subj/' names a port"},
      {{"--departments", "http://[::1/"}, "--departments: 'http://[::1/' is not a well-formed URL"},
      {{"--cache", dir / "none", "--offline"}, "the cache folder " + (dir / "none") + " does not exist"},
      {{"--summary-json", dir / "out.csv"}, "--summary-json: '" + (dir / "out.csv") + "' is the output file"},
      {{"--summary-json", dir / "out.partial.csv"},
       "--summary-json: '" + (dir / "out.partial.csv") + "' is "},
      {{"--offline"}, "--offline requires --cache"},
      {{"--no-such-option"}, "The following argument was not expected: --no-such-option"},
  };
  for (const auto& [args, message] : cases) {
    // The last word names the case in a failure, which for most cases is the bad value itself.
    SCOPED_TRACE(args.back());
    std::vector<std::string> all = args;
    // Every case gets the same output path. The two --summary-json cases depend on it: one names
    // out.csv itself, the other out.partial.csv, the name its partial rows would take.
    all.insert(all.end(), {"--output", dir / "out.csv"});
    const auto refused = Refusal(all);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status, kUsage);
    EXPECT_FALSE(refused->ToStandardOutput);
    // rfind with position 0 can match only at the start, so this is a prefix test: a case may stop
    // partway through the message and leave the rest unchecked.
    EXPECT_EQ(refused->Text.rfind("zelkor-cli: " + message, 0), 0u) << refused->Text;
    // The message must stay one line even when the value holds line breaks: the CR and LF of the
    // --user-agent case come back as the visible symbols ␍ and ␊, so the only newline is the final
    // one.
    EXPECT_EQ(std::count(refused->Text.begin(), refused->Text.end(), '\n'), 1) << refused->Text;
  }
  // A refused command line leaves nothing behind: no output file, no summary and no cache folder,
  // although the cases name paths for all three inside dir.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ParseCommandLine, ValuesReachTheOptions) {
  // The largest page size given is INT64_MAX, which a double cannot hold exactly, so the value has
  // to be read as an integer for the check below to pass.
  const auto parsed = Parse({"-q", "--jobs", "8", "--wait", "0.25", "--cache", "/tmp/c", "--offline",
                             "--summary-json", "-", "-o", "-", "--max-page-size", "9223372036854775807"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  const RunOptions& options = std::get<RunOptions>(parsed);
  EXPECT_TRUE(options.Quiet);
  EXPECT_EQ(options.Crawl.Source.Jobs, 8);
  // Seconds on the command line become whole milliseconds in the options: 0.25 is 250 ms.
  EXPECT_EQ(options.Crawl.Fetch.Wait, std::chrono::milliseconds(250));
  EXPECT_EQ(options.Crawl.Source.CacheDir, "/tmp/c");
  EXPECT_TRUE(options.Crawl.Source.Offline);
  EXPECT_EQ(options.SummaryPath, "-");
  EXPECT_EQ(options.Crawl.OutputPath, "-");
  EXPECT_EQ(options.Crawl.Fetch.MaxPageSize, INT64_MAX);
  // A plain number for --wait sets the wait and leaves the automatic one off.
  EXPECT_FALSE(options.Crawl.Fetch.AutoWait);

  // The politeness options, each off unless asked for; --wait SECONDS is the floor of --wait auto.
  const auto polite = Parse({"--compressed", "--robots", "--from", "me@example.org", "--contact",
                             "https://example.org/crawl", "--wait", "auto:30", "--wait", "0.5"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(polite));
  const ConsoleSettings& crawl = std::get<RunOptions>(polite).Crawl;
  EXPECT_TRUE(crawl.Fetch.Compressed);
  EXPECT_TRUE(crawl.Robots);
  EXPECT_EQ(crawl.Fetch.From, "me@example.org");
  // ZELKOR_VERSION is a string literal that the preprocessor joins to its neighbours, so the
  // expected header follows the version. The contact address is appended in the form " (+URL)".
  EXPECT_EQ(UserAgentHeader(crawl.Fetch), "zelkor " ZELKOR_VERSION " (+https://example.org/crawl)");
  EXPECT_TRUE(crawl.Fetch.AutoWait);
  EXPECT_EQ(crawl.Fetch.AutoWaitMax, std::chrono::seconds(30));
  // The second --wait does not replace the first: auto:30 turned the automatic wait on with a
  // maximum of 30 s, and 0.5 set the wait to 500 ms.
  EXPECT_EQ(crawl.Fetch.Wait, std::chrono::milliseconds(500));
  // An empty command line still parses into RunOptions, which gives the defaults to compare
  // against.
  const auto plain = Parse({});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(plain));
  const ConsoleSettings& defaults = std::get<RunOptions>(plain).Crawl;
  // Fails if any one of the three is on by default.
  EXPECT_FALSE(defaults.Fetch.Compressed || defaults.Robots || defaults.Fetch.AutoWait);
  EXPECT_EQ(UserAgentHeader(defaults.Fetch), "zelkor " ZELKOR_VERSION);
  EXPECT_EQ(defaults.Fetch.AutoWaitMax, std::chrono::seconds(60));

  // Both words end the run early but successfully: status 0 and text for standard output, the
  // opposite of a usage error on both counts.
  for (const char* word : {"--help", "--version"}) {
    const auto early = Parse({word});
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(early)) << word;
    EXPECT_EQ(std::get<EarlyExit>(early).Status, 0);
    EXPECT_TRUE(std::get<EarlyExit>(early).ToStandardOutput);
  }
}

// Replaces whatever the file held, so a test can reuse one path for case after case. The stream is
// a temporary, closed at the end of the statement, so the text is on disk when this returns.
void WriteText(const std::filesystem::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

TEST(ConfigFile, ItsValuesReachTheOptionsAndTheCommandLineWins) {
  TempDir dir;
  WriteText(dir / "fall.conf",
            "# the fall bulletin\n"
            "subjects = http://127.0.0.1:8642/cu/bulletin/uwb/subj/\n"
            "departments = \"http://127.0.0.1:8642/cu/bulletin/uwb/sel/\"\n"
            "\n"
            "  output = fall.csv  \n"
            "quiet = true\n"
            "cache = pages\n"
            "jobs = 4\n"
            "wait = auto:30\n");
  const auto parsed = Parse({"--config", (dir / "fall.conf"), "--jobs", "2"});
  // The message after << is evaluated only if the assertion fails. That matters because std::get
  // would throw when parsed holds RunOptions.
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<EarlyExit>(parsed).Text;
  const RunOptions& options = std::get<RunOptions>(parsed);
  EXPECT_EQ(options.Crawl.SubjectsURL, "http://127.0.0.1:8642/cu/bulletin/uwb/subj/");
  EXPECT_EQ(options.Crawl.DepartmentsURL, "http://127.0.0.1:8642/cu/bulletin/uwb/sel/");
  EXPECT_EQ(options.Crawl.OutputPath, "fall.csv");
  EXPECT_TRUE(options.Quiet);
  // The relative cache path is kept as written, not joined to the folder of the config file.
  EXPECT_EQ(options.Crawl.Source.CacheDir, "pages");
  EXPECT_EQ(options.Crawl.Source.Jobs, 2);
  EXPECT_TRUE(options.Crawl.Fetch.AutoWait);
  EXPECT_EQ(options.Origins.at("--output"), (dir / "fall.conf") + ", line 5");
  // The command line's --jobs 2 beat the file's 4, so no origin is recorded; otherwise an error
  // about the 2 would be blamed on the file.
  EXPECT_EQ(options.Origins.count("--jobs"), 0u);
}

// A file that cannot be read as one, and values it cannot give: usage errors
// that name the file, the line and the option.
TEST(ConfigFile, ItsMistakesNameTheFileTheLineAndTheOption) {
  TempDir dir;
  const std::string conf = dir / "night.conf";
  const struct {
    std::string text;  // of the file; empty: the case names a path of its own
    std::string path;
    std::string message;
  } cases[] = {
      {"jobs = 2\njbos = 3\n", conf, conf + ", line 2: 'jbos' is not an option of zelkor-cli"},
      {"help = true\n", conf, conf + ", line 1: 'help' is not an option of zelkor-cli"},
      {"config = other.conf\n", conf, conf + ", line 1: 'config' is not an option of zelkor-cli"},
      {"jobs = 2\n\njobs = 3\n", conf, conf + ", line 3: 'jobs' is given a second time (first on line 1)"},
      {"quiet = maybe\n", conf, conf + ", line 1: quiet = 'maybe': a flag's value must be true or false"},
      {"[fall]\n", conf, conf + ", line 1: '[fall]' is not 'name = value'"},
      {"# nights\nwait = soon\n", conf, conf + ", line 2: --wait: 'soon' is not a number"},
      {"subjects = ftp://host/\n", conf, conf + ", line 1: --subjects: 'ftp://host/' is not an absolute"},
      {"", (dir / "missing.conf"),
       "--config: cannot read " + (dir / "missing.conf") + ": No such file or directory"},
      {"", dir.path().string(), "--config: " + dir.path().string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.empty() ? c.path : c.text);
    // The cases without text must not be written: one needs its path to stay missing, and the
    // other names the folder itself.
    if (!c.text.empty()) WriteText(c.path, c.text);
    const auto refusal = Refusal({"--config", c.path, "-o", (dir / "out.csv")});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Status, kUsage);
    EXPECT_EQ(refusal->Text.rfind("zelkor-cli: " + c.message, 0), 0u) << refusal->Text;
  }
}

TEST(CheckOptions, ClashesAreUsageErrorsAndQuietSilencesTheStatusAndProgress) {
  TempDir dir;
  // Adds the two bulletin addresses to the given words. The departments address lacks its final
  // slash on purpose, for the warning checked at the end. std::get throws if the words do not
  // parse.
  const auto options = [&](std::vector<std::string> words) {
    words.insert(words.end(),
                 {"--subjects", "http://127.0.0.1:1/subj/", "--departments", "http://127.0.0.1:1/sel"});
    return std::get<RunOptions>(Parse(words));
  };
  std::vector<std::string> warnings;
  // The "/./" spells the same file differently, so comparing the two paths as plain strings would
  // miss the clash.
  RunOptions clash = options({"-o", dir / "out.csv", "--summary-json", dir.path().string() + "/./out.csv"});
  const auto refused = CheckOptions(clash, 0, warnings);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Status, kUsage);
  EXPECT_NE(refused->Text.find("--summary-json: "), std::string::npos) << refused->Text;

  RunOptions quiet = options({"-q", "-o", "-", "--summary-json", dir / "s.json"});
  EXPECT_FALSE(CheckOptions(quiet, 0, warnings));
  // These values are set by CheckOptions, not by the parser: -q turns the status descriptor into
  // -1, and the output "-", which the parser keeps as it is, becomes /dev/stdout.
  EXPECT_EQ(quiet.Crawl.StatusFd, -1);
  EXPECT_FALSE(quiet.Crawl.ShowProgress);
  EXPECT_EQ(quiet.Crawl.OutputPath, "/dev/stdout");
  // The missing slash of --departments is warned of, naming the page it gives.
  ASSERT_EQ(warnings.size(), 1u);
  // The page name is joined straight onto the address, so "sel" and "dept-A.html" run together as
  // "seldept-A.html".
  EXPECT_NE(warnings[0].find("http://127.0.0.1:1/seldept-A.html"), std::string::npos) << warnings[0];
}

TEST(SummaryJson, EveryKeyAndEveryByteGiveValidJson) {
  RunOptions options;
  // Holds quotes to be escaped and two forms of é: the bytes c3 a9 are valid UTF-8, while the lone
  // e9 before a quote is not.
  options.Crawl.OutputPath = "caf\xc3\xa9 \"latin-1 \xe9\".csv";
  CrawlReport report;
  report.Crawl.Tally.RowsWritten = 525;
  report.Crawl.Tally.EmptyClassPages = 1;
  report.Crawl.Output = TOutputFile::TOutcome::Partial;
  report.Crawl.PartialPath = "fall.partial.csv";
  report.Seconds = 1.5;
  // The second problem's address holds the byte 01, which JSON does not allow unescaped inside a
  // string.
  report.Problems = {{ProblemKind::ErrorPage, "http://h/c/1.html", "the server answered 500"},
                     {ProblemKind::EmptyPage, "http://h/c/\x01.html", "no class field"}};
  report.ProblemsTruncated = true;
  const std::string text = SummaryJson(options, report, 130);
  ASSERT_EQ(text.back(), '\n');
  // The parser throws on a raw control byte or invalid UTF-8, so getting past this line already
  // shows that the text is valid JSON.
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["rows"], 525);
  EXPECT_EQ(json["empty_pages"], 1);
  EXPECT_EQ(json["outcome"], "partial");
  EXPECT_EQ(json["partial"], "fall.partial.csv");
  // The valid é comes through unchanged, and the lone e9 is replaced by ef bf bd, which is U+FFFD
  // in UTF-8.
  EXPECT_EQ(json["output"], "caf\xc3\xa9 \"latin-1 \xef\xbf\xbd\".csv");
  // The status passed to SummaryJson is reported as given.
  EXPECT_EQ(json["exit_status"], 130);
  EXPECT_EQ(json["seconds"], 1.5);
  ASSERT_EQ(json["problems"].size(), 2u);
  EXPECT_EQ(json["problems"][0]["kind"], "error_page");
  EXPECT_EQ(json["problems"][1]["url"], "http://h/c/\x01.html");
  EXPECT_EQ(json["problems_truncated"], true);
}

TEST(PartialPath, TheRowsOfAnUnfinishedCrawlGoBesideTheTarget) {
  const struct {
    const char* target;
    const char* partial;
  } cases[] = {
      {"fall.csv", "fall.partial.csv"},
      {"bulletin", "bulletin.partial"},
      {"/data/2024.fall/rows", "/data/2024.fall/rows.partial"},
      {"/data/archive.tar.gz", "/data/archive.tar.partial.gz"},
      {".rows", ".rows.partial"},
      {"dir/.rows.csv", "dir/.rows.partial.csv"},
  };
  // The word "partial" goes before the last extension only, so archive.tar.gz becomes
  // archive.tar.partial.gz. Without an extension it goes at the end: a dot in a folder name, as in
  // 2024.fall, does not count, nor does the leading dot of .rows.
  for (const auto& [target, partial] : cases) EXPECT_EQ(TOutputFile::PartialPathOf(target), partial);
}

}  // namespace
}  // namespace zelkor::cli
