// Recording a harvest: its file read back, its rows stored as versions of
// sections, in one transaction.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "diff/harvest_diff.h"
#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"
#include "harvest/harvest_stream.h"
#include "history/history.h"
#include "history/positions.h"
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

// A section key as one text, for a map: each value's length, then the value.
std::string KeyText(const SectionKey& Key) {
  std::string Text;
  for (const std::string& Value : Key) Text.append(std::to_string(Value.size())).append(":").append(Value);
  return Text;
}

// The digest that names a version: a row's bytes, without its CR LF.
std::string LineDigest(std::string_view Line) {
  return Sha256Bytes(Line).substr(0, 16);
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
  RefuseDamaged();
  // The figures of the file come once it is read; the row holds its place meanwhile.
  Statement AddHarvest(
      Db,
      "INSERT INTO harvests(started_at, finished_at, subjects_url, departments_url, row_count, "
      "skipped, failed_downloads, imported, csv_path, csv_sha256, csv_size, positions) "
      "VALUES(:started_at, :finished_at, :subjects_url, :departments_url, 0, :skipped, "
      ":failed_downloads, :imported, :csv_path, '', 0, x'')");
  AddHarvest.Bind(":started_at", Meta.StartedAt)
      .Bind(":finished_at", Meta.FinishedAt)
      .BindBlob(":subjects_url", Meta.SubjectsURL)
      .BindBlob(":departments_url", Meta.DepartmentsURL)
      .Bind(":skipped", Meta.Skipped)
      .Bind(":failed_downloads", Meta.FailedDownloads)
      .Bind(":imported", Imported ? 1 : 0)
      .BindBlob(":csv_path", StoredPath);
  AddHarvest.Step();
  const int64_t HarvestId = Db.LastInsertId();

  // What the history holds already, read once: every version by its digest,
  // every section by its key. A row seen before then costs a digest and a
  // look-up, with no statement run for it.
  std::unordered_map<std::string, int64_t> Known;
  {
    Statement Versions(Db, "SELECT digest, id FROM versions");
    while (Versions.Step()) Known.emplace(Versions.Blob("digest"), Versions.Int("id"));
  }
  std::unordered_map<std::string, int64_t> Sections;
  {
    Statement All(
        Db, "SELECT id, year, semester, subjectcode, coursecode, divisionscode, classsection FROM sections");
    while (All.Step()) {
      SectionKey Key;
      for (size_t k = 0; k < Key.size(); ++k) Key[k] = All.Blob(kKeyColumns[k]);
      Sections.emplace(KeyText(Key), All.Int("id"));
    }
  }
  Statement AddSection(
      Db,
      "INSERT INTO sections(year, semester, subjectcode, coursecode, divisionscode, classsection) "
      "VALUES(:year, :semester, :subjectcode, :coursecode, :divisionscode, :classsection)");
  Statement Highest(Db,
                    "SELECT coalesce(max(number), 0) AS highest FROM versions WHERE section_id = :section");
  Statement AddVersion(
      Db, "INSERT INTO versions(section_id, number, harvest_id, digest, " ZELKOR_FIELD_COLUMNS
          ") VALUES(:section_id, :number, :harvest_id, :digest, :course, :coursecode, :department, "
          ":departmentcode, :subject, :subjectcode, :division, :divisioncode, :divisionscode, "
          ":classname, :classsection, :year, :semester, :instructor, :students, :school, :time, "
          ":location, :callnumber, :raw)");
  const std::vector<size_t>& KeyFields = diff::DefaultKey();
  std::vector<int64_t> Versions;
  harvest::HarvestStream Stream(Fd, Size);
  harvest::HarvestRow Row;
  std::string_view Text;
  const int64_t Total = Size;
  for (;;) {
    try {
      if (!Stream.Next(Row, Text)) break;
    } catch (const harvest::HarvestFormatError& e) {
      throw HistoryError(CsvPath, std::string("not a harvest: ") + e.what());
    } catch (const std::system_error& e) {
      throw HistoryError(CsvPath, std::string("cannot read the harvest: ") + std::strerror(e.code().value()));
    } catch (const std::runtime_error& e) {
      throw HistoryError(CsvPath, std::string("cannot read the harvest: ") + e.what());
    }
    // The row's bytes decide its version: its fields are what they parse to.
    std::string Digest = LineDigest(Text);
    int64_t& VersionId = Known[Digest];
    if (VersionId == 0) {
      SectionKey Key;
      for (size_t k = 0; k < Key.size(); ++k) Key[k] = Row[KeyFields[k]];
      int64_t& SectionId = Sections[KeyText(Key)];
      int64_t Number = 1;
      if (SectionId == 0) {
        for (size_t k = 0; k < Key.size(); ++k)
          AddSection.BindBlob(std::string(":") + kKeyColumns[k], Key[k]);
        AddSection.Step();
        AddSection.Reset();
        SectionId = Db.LastInsertId();
      } else {
        Highest.Bind(":section", SectionId).Step();
        Number = Highest.Int("highest") + 1;
        Highest.Reset();
      }
      AddVersion.Bind(":section_id", SectionId)
          .Bind(":number", Number)
          .Bind(":harvest_id", HarvestId)
          .BindBlob(":digest", Digest);
      for (size_t f = 0; f < harvest::kFieldCount; ++f) AddVersion.BindBlob(FieldParameter(f), Row[f]);
      if (harvest::RowText(Row) != Text) {
        AddVersion.BindBlob(":raw", Text);
      } else {
        AddVersion.BindNull(":raw");
      }
      AddVersion.Step();
      AddVersion.Reset();
      VersionId = Db.LastInsertId();
    }
    Versions.push_back(VersionId);
    if (Versions.size() % 256 == 0) {
      if (StopAsked()) throw HistoryStopped(Db.Path(), "the recording was stopped; nothing was recorded");
      if (OnProgress) OnProgress(Stream.BytesRead(), Total < 0 ? Stream.BytesRead() : Total);
    }
  }
  if (StopAsked()) throw HistoryStopped(Db.Path(), "the recording was stopped; nothing was recorded");
  // The rule a crawl's recording follows: a harvest is one row or more.
  if (Versions.empty())
    throw HistoryUsageError(CsvPath + ": holds no row; a harvest without rows is not recorded");
  const std::string Sha256 = Stream.Sha256Hex();
  if (Imported && !Again) {
    Statement Same(Db,
                   "SELECT id FROM harvests WHERE csv_sha256 = :sha256 AND finished_at = :finished_at "
                   "AND id != :id ORDER BY id");
    Same.BindBlob(":sha256", Sha256).Bind(":finished_at", Meta.FinishedAt).Bind(":id", HarvestId);
    if (Same.Step()) throw DuplicateHarvestError(CsvPath, Same.Int("id"));
  }

  Statement Finish(
      Db,
      "UPDATE harvests SET row_count = :row_count, csv_sha256 = :csv_sha256, csv_size = :csv_size, "
      "positions = :positions WHERE id = :id");
  const std::string Positions = EncodePositions(Versions);
  Finish.Bind(":row_count", static_cast<int64_t>(Versions.size()))
      .BindBlob(":csv_sha256", Sha256)
      .Bind(":csv_size", Stream.BytesRead())
      .BindBlob(":positions", Positions)
      .Bind(":id", HarvestId)
      .Step();
  if (OnProgress) OnProgress(Stream.BytesRead(), Stream.BytesRead());
  Txn.Commit();
  return HarvestId;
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
