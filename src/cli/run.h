// The command-line companion: one crawl, no window. A run is five steps:
// ParseCommandLine (options.h), CheckOptions, RunCrawl, RecordInHistory,
// Finish (report.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "history/record_crawl.h"

namespace zelkor::cli {

class ConsoleHost;
class StopOnSignals;

// Puts /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file or socket opened later (libcurl's own) takes its
// number; returns the closed ones as bits (1 << fd). Call first thing.
int OpenClosedStandardStreams();

// Checks the options before any request (the URLs, the cache folder, the
// files the run writes and whether they clash) and settles where the status
// lines go. What to print and exit with when the run must not start; the
// warnings to print before it otherwise.
std::optional<EarlyExit> CheckOptions(RunOptions& Options, int ClosedStreams,
                                      std::vector<std::string>& Warnings);

// Runs the crawl to its end or its stop and says what came of it.
// WhileCrawling, when given, runs on this thread once the crawl has started,
// beside it.
CrawlReport RunCrawl(ConsoleHost& Host, StopOnSignals& Signals,
                     const std::function<void()>& WhileCrawling = {});

// Records the crawl's harvest in the history when the options ask for one
// and the crawl is recordable, reading back the file the crawl published. A
// stop (a signal) before or during the recording leaves it unrecorded and
// says so in Report. Started is when the crawl began.
// Ready is the history as history::PrepareRecording made it ready while the
// crawl ran, or nothing.
void RecordInHistory(const RunOptions& Options, CrawlReport& Report, StopOnSignals& Signals,
                     ConsoleHost& Host, std::chrono::system_clock::time_point Started,
                     std::unique_ptr<history::ReadyHistory> Ready = nullptr);

// Prints the summary line (not after a quiet run that ends with 0), writes
// the summary file and returns the exit status. A stop that gives up the
// summary file (a FIFO that no reader opens) ends the run as that signal does.
int Finish(const RunOptions& Options, const CrawlReport& Report, ConsoleHost& Host,
           const StopOnSignals& Signals);

// All five steps: returns the exit status (see zelkor-cli --help).
// ClosedStreams is what OpenClosedStandardStreams returned.
int Run(int argc, char** argv, int ClosedStreams = 0);

}  // namespace zelkor::cli
