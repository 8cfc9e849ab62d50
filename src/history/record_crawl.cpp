#include "history/record_crawl.h"

#include <exception>

namespace zelkor::history {

namespace {

UnixTime ToUnix(std::chrono::system_clock::time_point Time) {
  return std::chrono::floor<std::chrono::seconds>(Time).time_since_epoch().count();
}

}  // namespace

RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Watch& Watching, const HistoryStore::Progress& OnProgress) {
  RecordOutcome outcome;
  try {
    if (!Crawl.File) throw std::runtime_error("the harvest's file is not at hand to be read back");
    HistoryStore store(HistoryPath.empty() ? DefaultHistoryPath() : HistoryPath,
                       HistoryStore::OpenMode::Create, Watching);
    HarvestMeta meta;
    meta.StartedAt = ToUnix(Crawl.Started);
    meta.FinishedAt = ToUnix(Crawl.Finished);
    meta.SubjectsURL = Crawl.SubjectsURL;
    meta.DepartmentsURL = Crawl.DepartmentsURL;
    meta.Skipped = Crawl.Skipped;
    meta.FailedDownloads = Crawl.FailedDownloads;
    outcome.Id =
        store.RecordHarvest(meta, Crawl.File->File.Get(), Crawl.File->Size, Crawl.File->Path, OnProgress);
  } catch (const HistoryStopped&) {
    outcome.Stopped = true;
  } catch (const std::exception& e) {
    outcome.Error = e.what();
  }
  return outcome;
}

}  // namespace zelkor::history
