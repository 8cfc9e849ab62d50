/*
 * Records a finished crawl in the history: one function decides whether it qualifies, the other
 * opens the store, fills in the metadata and has the store read the CSV back.
 */
#include "history/record_crawl.h"

#include <exception>

namespace zelkor::history {

namespace {

// Rounds towards the past on both sides of 1970: half a second before it gives -1, where a plain
// cast would give 0.
UnixTime ToUnix(std::chrono::system_clock::time_point Time) {
  return std::chrono::floor<std::chrono::seconds>(Time).time_since_epoch().count();
}

}  // namespace

bool Recordable(bool RanToEnd, bool Failed, int64_t Rows, TOutputFile::TOutcome Outcome) {
  return RanToEnd && !Failed && Rows > 0 &&
         (Outcome == TOutputFile::TOutcome::Replaced || Outcome == TOutputFile::TOutcome::Created);
}

RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Progress& OnProgress) {
  RecordOutcome outcome;
  // Finding the default path and opening the store also happen in here, so their failures end up
  // in Error too, with Id left empty.
  try {
    HistoryStore store(HistoryPath.empty() ? DefaultHistoryPath() : HistoryPath,
                       HistoryStore::OpenMode::Create);
    HarvestMeta meta;
    meta.StartedAt = ToUnix(Crawl.Started);
    meta.FinishedAt = ToUnix(Crawl.Finished);
    meta.SubjectsURL = Crawl.SubjectsURL;
    meta.DepartmentsURL = Crawl.DepartmentsURL;
    meta.Skipped = Crawl.Skipped;
    meta.FailedDownloads = Crawl.FailedDownloads;
    outcome.Id = store.RecordHarvest(meta, Crawl.OutputPath, OnProgress);
  } catch (const std::exception& e) {
    outcome.Error = e.what();
  }
  return outcome;
}

}  // namespace zelkor::history
