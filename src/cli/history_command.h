// zelkor-cli history: reading the history of harvests, importing earlier
// harvests into it, and recording a finished crawl.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelkor::cli {

// Runs "history list|export|diff|trend|import ..."; argv[0] is "history".
// Returns 0 on success; 2 for a usage error, an unknown harvest id, a
// malformed time or key, or a history that does not exist; 1 when the history
// or a file cannot be read or written. "history diff" returns as "diff" does:
// 0 no change, 1 changes, 2 trouble.
int RunHistory(int argc, char** argv);

// A crawl that ran to its end, its CSV file in place.
struct FinishedCrawl {
  std::string OutputPath;  // the harvest's file, read back to record it
  std::string SubjectsURL;
  std::string DepartmentsURL;
  std::chrono::system_clock::time_point Started;
  std::chrono::system_clock::time_point Finished;
  int64_t Skipped = 0;
  int64_t FailedDownloads = 0;
};

// What recording a crawl came to: the new harvest's id, or the reason in one
// line naming the file ("cannot record the harvest in PATH: ...").
struct RecordOutcome {
  std::optional<int64_t> Id;
  std::string Error;
};

// Records Crawl in the history at HistoryPath (empty: the default one). Never
// throws; the harvest's file is only read.
RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl);

// Why a crawl writing to OutputPath cannot be recorded in HistoryPath (empty:
// the default), or nothing: the harvest must go to a file that can be read
// back, and the history must be neither that file nor the summary file
// (SummaryPath, may be empty). For the options' check, before anything is
// fetched (exit 2).
std::optional<std::string> HistoryProblem(const std::string& HistoryPath, const std::string& OutputPath,
                                          const std::string& SummaryPath = {});

// The history file the options name: HistoryPath, or the default when empty.
std::string HistoryFile(const std::string& HistoryPath);

}  // namespace zelkor::cli
