// Recording a crawl that ran to its end: the step both hosts take once the
// harvest's CSV is in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/history.h"
#include "output/output_file.h"

namespace zelkor::history {

// A crawl that ran to its end, its CSV file published.
struct FinishedCrawl {
  // The file the crawl published, read back through its descriptor: the
  // harvest recorded is this crawl's, whatever has the file's name by now.
  std::shared_ptr<const PublishedFile> File;
  std::string SubjectsURL;
  std::string DepartmentsURL;
  std::chrono::system_clock::time_point Started;
  std::chrono::system_clock::time_point Finished;
  int64_t Skipped = 0;
  int64_t FailedDownloads = 0;
};

// What recording a crawl came to: the new harvest's id; or that a stop gave
// it up (nothing recorded); or the reason in one line naming the file
// ("PATH: cannot record the harvest: ...").
struct RecordOutcome {
  std::optional<int64_t> Id;
  bool Stopped = false;
  std::string Error;
};

// Records Crawl in the history at HistoryPath (empty: DefaultHistoryPath()).
// Never throws; the harvest's file is only read. Watching tells of a wait for
// another program's transaction and stops the recording (rolled back, the
// CSV untouched) when its Stop says so. A 5,000-class harvest takes a
// moment: a window calls this off its GUI thread.
RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Watch& Watching = {},
                          const HistoryStore::Progress& OnProgress = {});

}  // namespace zelkor::history
