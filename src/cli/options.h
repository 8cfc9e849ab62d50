// The companion's command line, read into one value: the first step of a run,
// with no side effect but reading the environment's defaults.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/config_file.h"
#include "cli/console_host.h"

namespace zelkor::cli {

// Exit statuses.
inline constexpr int kHarvested = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kIncomplete = 3;
inline constexpr int kUnreachable = 4;
inline constexpr int kRobotsBlocked = 5;
inline constexpr int kBrokenPipe = 141;

// What a run was asked to do.
struct RunOptions {
  // URLs, output path, fetch options, cache and jobs: what the crawl itself takes.
  ConsoleSettings Crawl;
  // -q: no status lines, no progress line, nothing at all after a run that ends with 0.
  bool Quiet = false;
  // --summary-json PATH ("-": standard output); empty: none.
  std::string SummaryPath;
  // --history, or --history-file PATH (empty: the default history): record a
  // crawl that ran to its end in the history of harvests.
  bool History = false;
  std::string HistoryPath;
  // Which options --config FILE gave, and from which line, for the messages about their values.
  ConfigOrigins Origins;
};

// A command line that does not run a crawl: --help, --version, or a usage
// error. Text goes to standard output (help, version) or standard error.
struct EarlyExit {
  int Status = kUsage;
  std::string Text;
  bool ToStandardOutput = false;
};

// Prints Early's text where it goes and returns its status. Help or a
// version meant for a standard output that was closed (ClosedStreams, as
// OpenClosedStandardStreams returned it) or that cannot take it (/dev/full)
// is a failure (Failed: 1, or diff's 2), said on standard error under Who.
int ShowEarlyExit(const EarlyExit& Early, int ClosedStreams, const std::string& Who, int Failed = kFailed);

// Reads argv (argv[0] is the program) into options, or into what to print
// and the status to exit with.
std::variant<RunOptions, EarlyExit> ParseCommandLine(int argc, const char* const* argv);

}  // namespace zelkor::cli
