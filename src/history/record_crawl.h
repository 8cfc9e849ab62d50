// Recording a crawl that ran to its end: the step both hosts take once the
// harvest's CSV is in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "history/history.h"
#include "output/output_file.h"

namespace zelkor::history {

// Whether a crawl's harvest belongs in the history, the same rule for both
// hosts: it ran to its end, no error ended it, and its rows (one or more) are
// in place as the output file, created or replaced, so it can be read back.
bool Recordable(bool RanToEnd, bool Failed, int64_t Rows, TOutputFile::TOutcome Outcome);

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

// Records Crawl in the history at HistoryPath (empty: DefaultHistoryPath()).
// Never throws; the harvest's file is only read. A 5,000-class harvest takes
// a moment: a window calls this off its GUI thread.
RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Progress& OnProgress = {});

}  // namespace zelkor::history
