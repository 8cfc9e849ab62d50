/*
 * Records a finished crawl's harvest in the history in two steps, so that the slow checks can run
 * while the crawl does. PrepareRecording opens a current history and reads ahead, or gives null.
 * RecordCrawl takes that store if the path still leads to the same device and inode, else opens
 * the history itself. Both turn exceptions into results: a null pointer, or an outcome's Stopped
 * or Error.
 */
#include "history/record_crawl.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

#include "history/sqlite.h"
#include "sys/file_io.h"

namespace zelkor::history {

namespace {

UnixTime ToUnix(std::chrono::system_clock::time_point Time) {
  // Rounds down, before 1970 too: 12.9 s gives 12, and -0.5 s gives -1.
  return std::chrono::floor<std::chrono::seconds>(Time).time_since_epoch().count();
}

// The device and inode of the file Path names, through its links.
std::optional<std::pair<dev_t, ino_t>> Identity(const std::string& Path) {
  struct stat Info {};
  if (::stat(FollowLinks(Path).c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return std::nullopt;
  return std::pair(Info.st_dev, Info.st_ino);
}

}  // namespace

std::unique_ptr<ReadyHistory> PrepareRecording(const std::string& HistoryPath, const std::string& SubjectsURL,
                                               const std::function<bool()>& Stop) {
  try {
    const std::string Path = HistoryPath.empty() ? DefaultHistoryPath() : HistoryPath;
    const auto Before = Identity(Path);
    if (!Before) return nullptr;
    {
      // Read-only, so that a history of an earlier schema stays as it is.
      Database Peek(Path, false, true);
      int64_t Version = 0;
      // With the versions equal, the writable open below finds nothing to migrate.
      if (Peek.TryInt("PRAGMA user_version", Version) != 0 || Version != HistoryStore::SchemaVersion())
        return nullptr;
    }
    // Never waits: a history another program holds is the recording's to wait for.
    HistoryStore::Watch Watching;
    // WaitForLock asks this on its first call and gives up there, so a lock fails the open at
    // once.
    Watching.Stop = [] { return true; };
    auto Ready = std::make_unique<ReadyHistory>(ReadyHistory{
        HistoryStore(Path, HistoryStore::OpenMode::MustExist, Watching), Before->first, Before->second});
    // A file swapped in between the first look and the open would leave the store paired with
    // another file's identity.
    if (Identity(Path) != Before || (Stop && Stop())) return nullptr;
    Ready->Store.PrepareRecording(SubjectsURL);
    return Ready;
  } catch (const std::exception&) {
    return nullptr;
  }
}

RecordOutcome RecordCrawl(const std::string& HistoryPath, const FinishedCrawl& Crawl,
                          const HistoryStore::Watch& Watching, const HistoryStore::Progress& OnProgress,
                          std::unique_ptr<ReadyHistory> Ready) {
  RecordOutcome outcome;
  try {
    if (!Crawl.File) throw std::runtime_error("the harvest's file is not at hand to be read back");
    const std::string Path = HistoryPath.empty() ? DefaultHistoryPath() : HistoryPath;
    // Declared out here so that the store outlives the branch that opens it; the pointer below may
    // lead into it.
    std::optional<HistoryStore> Opened;
    HistoryStore* store = nullptr;
    // A path with no regular file has no identity and equals no pair, so it takes the other
    // branch, which may create the history.
    if (Ready && Identity(Path) == std::pair(Ready->Device, Ready->Inode)) {
      // Replaces the Stop that is always true, which would end this recording too.
      Ready->Store.SetWatch(Watching);
      store = &Ready->Store;
    } else {
      Ready.reset();
      store = &Opened.emplace(Path, HistoryStore::OpenMode::Create, Watching);
    }
    HarvestMeta meta;
    meta.StartedAt = ToUnix(Crawl.Started);
    meta.FinishedAt = ToUnix(Crawl.Finished);
    meta.SubjectsURL = Crawl.SubjectsURL;
    meta.DepartmentsURL = Crawl.DepartmentsURL;
    meta.Skipped = Crawl.Skipped;
    meta.FailedDownloads = Crawl.FailedDownloads;
    outcome.Id =
        store->RecordHarvest(meta, Crawl.File->File.Get(), Crawl.File->Size, Crawl.File->Path, OnProgress);
  } catch (const HistoryStopped&) {
    outcome.Stopped = true;
  } catch (const std::exception& e) {
    outcome.Error = e.what();
  }
  return outcome;
}

}  // namespace zelkor::history
