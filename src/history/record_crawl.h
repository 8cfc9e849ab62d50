// Recording a crawl that ran to its end: the step both hosts take once the
// harvest's CSV is in place.
#pragma once

#include <sys/types.h>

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

// A history opened while a crawl runs, with what recording its harvest
// reads first read ahead (HistoryStore::PrepareRecording), so that little
// is left for after the crawl.
struct ReadyHistory {
  HistoryStore Store;
  // The file the store opened, known by the path as it was then: a file put
  // in its place meanwhile is the one to record in.
  dev_t Device = 0;
  ino_t Inode = 0;
};

// Opens the history at HistoryPath (empty: DefaultHistoryPath()) and reads
// ahead for a harvest of the bulletin SubjectsURL; Stop ends it early.
// Nothing where that would change the file or wait for another program: a
// history not there yet (a crawl that fails makes none), one of an earlier
// schema (its first write migrates it), one that another program holds, or
// one that cannot be opened or is damaged (the recording then says why).
// Never throws.
std::unique_ptr<ReadyHistory> PrepareRecording(const std::string& HistoryPath, const std::string& SubjectsURL,
                                               const std::function<bool()>& Stop = {});

// Records Crawl in the history at HistoryPath (empty: DefaultHistoryPath()),
// through Ready where it is still the file at that path. Never throws; the
// harvest's file is only read. Watching tells of a wait for another
// program's transaction and stops the recording (rolled back, the CSV
// untouched) when its Stop says so. A 5,000-class harvest takes a moment: a
// window calls this off its GUI thread.
RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Watch& Watching = {},
                          const HistoryStore::Progress& OnProgress = {},
                          std::unique_ptr<ReadyHistory> Ready = nullptr);

}  // namespace zelkor::history
