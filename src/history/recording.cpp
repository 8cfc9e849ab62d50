// Recording a harvest: its file read back, its rows stored as versions of
// sections, in one transaction.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"
#include "harvest/harvest_stream.h"
#include "history/harvest_writer.h"
#include "history/history.h"
#include "history/store_impl.h"
#include "sys/file_io.h"
#include "sys/unique_fd.h"
#include "text/sha256.h"

namespace zelkor::history {

namespace {

namespace fs = std::filesystem;

UniqueFd OpenHarvest(const std::string& Path) {
  UniqueFd File = OpenFile(Path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (!File.IsOpen())
    throw HistoryError(Path, std::string("cannot read the harvest: ") + std::strerror(errno));
  return File;
}

// A regular file's size, or -1 (read to its end) for anything else.
int64_t SizeOf(int Fd) {
  struct stat Info;
  return ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) ? static_cast<int64_t>(Info.st_size) : -1;
}

}  // namespace

int64_t HistoryStore::Impl::Record(const HarvestMeta& Meta, bool Imported, int Fd, int64_t Size,
                                   const std::string& CsvPath, const Progress& OnProgress, bool Again) {
  try {
    return RecordStream(Meta, Imported, Fd, Size, CsvPath, OnProgress, Again);
  } catch (const HistoryStopped&) {
    throw;
  } catch (const HistoryError&) {
    // A wait or a step that the stop cut short fails as SQLite's "busy" or
    // "interrupted": it was the stop.
    if (StopAsked()) throw HistoryStopped(Db.Path(), "the recording was stopped; nothing was recorded");
    throw;
  }
}

int64_t HistoryStore::Impl::RecordStream(const HarvestMeta& Meta, bool Imported, int Fd, int64_t Size,
                                         const std::string& CsvPath, const Progress& OnProgress, bool Again) {
  std::error_code Ignored;
  fs::path Absolute = fs::absolute(CsvPath, Ignored);
  const std::string StoredPath = Ignored ? CsvPath : Absolute.lexically_normal().string();

  const DoingScope Doing(Db, "cannot record the harvest");
  Transaction Txn(Db);
  // What was read ahead holds while no other connection has committed since;
  // else all is checked and read again, in this transaction.
  std::unique_ptr<HarvestWriter> Writing = std::move(Ready);
  if (Writing && DataVersion() != ReadyDataVersion) Writing.reset();
  int64_t NewId = ReadyHarvestId;
  if (!Writing) {
    RefuseDamaged();
    Writing = std::make_unique<HarvestWriter>(Db);
    NewId = NextHarvestId();
  }
  HarvestWriter& Writer = *Writing;
  const int64_t BulletinId = BulletinFor(Db, Meta.SubjectsURL);
  // The figures of the file come once it is read; the row holds its place meanwhile.
  Statement AddHarvest(
      Db,
      "INSERT INTO harvests(id, started_at, finished_at, subjects_url, departments_url, row_count, "
      "skipped, failed_downloads, imported, csv_path, csv_sha256, csv_size, bulletin_id) "
      "VALUES(:id, :started_at, :finished_at, :subjects_url, :departments_url, 0, :skipped, "
      ":failed_downloads, :imported, :csv_path, '', 0, :bulletin_id)");
  AddHarvest.Bind(":id", NewId)
      .Bind(":started_at", Meta.StartedAt)
      .Bind(":finished_at", Meta.FinishedAt)
      .BindBlob(":subjects_url", Meta.SubjectsURL)
      .BindBlob(":departments_url", Meta.DepartmentsURL)
      .Bind(":skipped", Meta.Skipped)
      .Bind(":failed_downloads", Meta.FailedDownloads)
      .Bind(":imported", Imported ? 1 : 0)
      .BindBlob(":csv_path", StoredPath)
      .Bind(":bulletin_id", BulletinId);
  AddHarvest.Step();
  const int64_t HarvestId = Db.LastInsertId();

  Writer.Begin(HarvestId, BulletinId);
  harvest::HarvestStream Stream(Fd, Size);
  harvest::HarvestRow Row;
  std::string_view Line, Text;
  const int64_t Total = Size;
  int64_t Rows = 0;
  for (;;) {
    // A row of the harvest before, met again, is known by its bytes.
    std::optional<int64_t> Known;
    try {
      if (!Stream.NextLine(Line)) break;
      Known = Writer.KnownRow(Line);
      if (!Known) Stream.Parse(Line, Row, Text);
    } catch (const harvest::HarvestFormatError& e) {
      throw HistoryError(CsvPath, std::string("not a harvest: ") + e.what());
    } catch (const std::system_error& e) {
      throw HistoryError(CsvPath, std::string("cannot read the harvest: ") + std::strerror(e.code().value()));
    } catch (const std::runtime_error& e) {
      throw HistoryError(CsvPath, std::string("cannot read the harvest: ") + e.what());
    }
    if (Known) {
      Writer.AddVersion(*Known);
    } else {
      Writer.Add(Row, Text);
    }
    if (++Rows % 256 == 0) {
      if (StopAsked()) throw HistoryStopped(Db.Path(), "the recording was stopped; nothing was recorded");
      if (OnProgress) OnProgress(Stream.BytesRead(), Total < 0 ? Stream.BytesRead() : Total);
    }
  }
  if (StopAsked()) throw HistoryStopped(Db.Path(), "the recording was stopped; nothing was recorded");
  // The rule a crawl's recording follows: a harvest is one row or more.
  if (Rows == 0) throw HistoryUsageError(CsvPath + ": holds no row; a harvest without rows is not recorded");
  const std::string Sha256 = Stream.Sha256Hex();
  if (Imported && !Again) {
    Statement Same(Db,
                   "SELECT id FROM harvests WHERE csv_sha256 = :sha256 AND finished_at = :finished_at "
                   "AND id != :id ORDER BY id");
    Same.BindBlob(":sha256", Sha256).Bind(":finished_at", Meta.FinishedAt).Bind(":id", HarvestId);
    if (Same.Step()) throw DuplicateHarvestError(CsvPath, Same.Int("id"));
  }
  Writer.End();

  Statement Finish(
      Db,
      "UPDATE harvests SET row_count = :row_count, csv_sha256 = :csv_sha256, csv_size = :csv_size "
      "WHERE id = :id");
  Finish.Bind(":row_count", Rows)
      .BindBlob(":csv_sha256", Sha256)
      .Bind(":csv_size", Stream.BytesRead())
      .Bind(":id", HarvestId)
      .Step();
  if (OnProgress) OnProgress(Stream.BytesRead(), Stream.BytesRead());
  Txn.Commit();
  return HarvestId;
}

int64_t HistoryStore::Impl::NextHarvestId() {
  // Above any id a placement names: the runs of placements may still name
  // the latest harvests after they were deleted, and a new harvest given
  // such an id would hold those rows too.
  int64_t Id = 0;
  if (const int Code = Db.TryInt("SELECT max(coalesce((SELECT max(id) FROM harvests), 0), "
                                 "coalesce((SELECT max(last_harvest_id) FROM placements), 0)) + 1",
                                 Id);
      Code != SQLITE_OK)
    Db.Fail(Code);
  return Id;
}

int64_t HistoryStore::Impl::DataVersion() {
  int64_t Version = 0;
  if (const int Code = Db.TryInt("PRAGMA data_version", Version); Code != SQLITE_OK) Db.Fail(Code);
  return Version;
}

void HistoryStore::PrepareRecording(std::string_view SubjectsURL) {
  Impl& Store = *Impl_;
  Store.Ready.reset();
  const DoingScope Doing(Store.Db, "cannot record the harvest");
  // A read transaction: it takes no lock that holds up another writer.
  Store.Db.Exec("BEGIN DEFERRED");
  struct EndRead {
    Database& Db;
    ~EndRead() { sqlite3_exec(Db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr); }
  } End{Store.Db};
  Store.RefuseDamaged();
  auto Writer = std::make_unique<HarvestWriter>(Store.Db);
  Statement Bulletin(Store.Db, "SELECT id FROM bulletins WHERE subjects_url = :url");
  Bulletin.BindBlob(":url", SubjectsURL);
  Writer->Prepare(Bulletin.Step() ? Bulletin.Int("id") : 0);
  // The digest's library, opened on first use, is opened now too.
  (void)Sha256Hex(std::string_view());
  Store.ReadyHarvestId = Store.NextHarvestId();
  Store.ReadyDataVersion = Store.DataVersion();
  Store.Ready = std::move(Writer);
}

int64_t HistoryStore::RecordHarvest(const HarvestMeta& Meta, int Fd, int64_t Size, const std::string& CsvPath,
                                    const Progress& OnProgress) {
  return Impl_->Record(Meta, false, Fd, Size, CsvPath, OnProgress);
}

int64_t HistoryStore::RecordHarvest(const HarvestMeta& Meta, const std::string& CsvPath,
                                    const Progress& OnProgress) {
  const UniqueFd File = OpenHarvest(CsvPath);
  return Impl_->Record(Meta, false, File.Get(), SizeOf(File.Get()), CsvPath, OnProgress);
}

int64_t HistoryStore::ImportCsv(const std::string& CsvPath, UnixTime At, const std::string& SubjectsURL,
                                const std::string& DepartmentsURL, bool Again) {
  HarvestMeta Meta;
  Meta.StartedAt = Meta.FinishedAt = At;
  Meta.SubjectsURL = SubjectsURL;
  Meta.DepartmentsURL = DepartmentsURL;
  const UniqueFd File = OpenHarvest(CsvPath);
  return Impl_->Record(Meta, true, File.Get(), SizeOf(File.Get()), CsvPath, {}, Again);
}

}  // namespace zelkor::history
