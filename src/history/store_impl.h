// What the history's own files share: the store's connection and the helpers
// of its schema, its recording and its queries. Not for use outside
// src/history.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "harvest/harvest_row.h"
#include "history/harvest_writer.h"
#include "history/history.h"
#include "history/sqlite.h"

namespace zelkor::history {

// The 19 field columns of schema 1's versions in record order, then raw.
#define ZELKOR_FIELD_COLUMNS                                                                       \
  "course, coursecode, department, departmentcode, subject, subjectcode, division, divisioncode, " \
  "divisionscode, classname, classsection, year, semester, instructor, students, school, time, "   \
  "location, callnumber, raw"

// The name of field Index as a column and as a parameter (":course").
std::string_view FieldColumn(size_t Index);
std::string_view FieldParameter(size_t Index);

// How long a writer waits for another's transaction to end.
inline constexpr int kBusyTimeoutMs = 60'000;

// The names of the six section-key columns, in the key's order.
inline constexpr std::array<const char*, 6> kKeyColumns = {"year",       "semester",      "subjectcode",
                                                           "coursecode", "divisionscode", "classsection"};

// What the database is being used for, in its errors, while in scope.
class DoingScope {
 public:
  DoingScope(Database& Db, std::string Doing) : Db_(Db) { Db_.SetDoing(std::move(Doing)); }
  ~DoingScope() { Db_.SetDoing({}); }
  DoingScope(const DoingScope&) = delete;
  DoingScope& operator=(const DoingScope&) = delete;

 private:
  Database& Db_;
};

// What stat(2) says of a file, to tell whether it changed.
struct FileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  static std::optional<FileStamp> Of(const std::string& Path);
  bool operator==(const FileStamp& Other) const;
};

// Every field value's bytes by id, read once for the harvests a call puts
// back together: one pass over the table costs less than a look-up per field
// of every row.
class FieldValues {
 public:
  explicit FieldValues(Database& Db) {
    Statement All(Db, "SELECT id, bytes FROM field_values ORDER BY id");
    const Column IdColumn = All.Named("id"), BytesColumn = All.Named("bytes");
    while (All.Step()) {
      const auto Id = static_cast<size_t>(All.Int(IdColumn));
      if (Id >= Bytes_.size()) Bytes_.resize(Id + 1);
      Bytes_[Id] = All.Blob(BytesColumn);
    }
  }
  // The bytes of value Id; nothing for an id the table does not hold.
  const std::string* Find(int64_t Id) const {
    return Id > 0 && static_cast<size_t>(Id) < Bytes_.size() ? &Bytes_[static_cast<size_t>(Id)] : nullptr;
  }

 private:
  std::vector<std::string> Bytes_;
};

struct HistoryStore::Impl {
  Impl(Database Db, Watch Watching) : Db(std::move(Db)), Watching(std::move(Watching)) {}

  Database Db;
  HistoryStore::Watch Watching;
  // Set while the database is read as an unchanging file: how it was then.
  std::optional<FileStamp> Unchanging;
  // What PrepareRecording read for the next recording, and the database's
  // PRAGMA data_version then: used only while no other connection has
  // committed since.
  std::unique_ptr<HarvestWriter> Ready;
  int64_t ReadyDataVersion = 0;
  int64_t ReadyHarvestId = 0;  // the id the next harvest takes
  // When the current wait for another connection's transaction began.
  std::chrono::steady_clock::time_point WaitStart;

  // SQLite's busy handler: waits in short slices for another connection's
  // transaction to end, at most the busy timeout, and asks the Watch between
  // them, so that a stop ends the wait at once.
  static int WaitForLock(void* Data, int Count);
  // Whether the Watch asks for the write to be given up.
  bool StopAsked() const { return Watching.Stop && Watching.Stop(); }

  // The harvest described by the row Stmt is on, read as kInfoColumns lists it.
  static HarvestInfo InfoAt(const Statement& Stmt);

  static constexpr const char* kInfoColumns =
      "id, started_at, finished_at, subjects_url, departments_url, row_count, skipped, failed_downloads, "
      "imported, csv_path, csv_sha256, csv_size";

  // schema.cpp: brings the schema up to date in one transaction.
  void Migrate();
  // Checks the schema of a database opened to be read, which is never migrated.
  void OpenForReading();
  // Has a reading connection read the file through a mapping of it.
  void MapForReading();
  // How much of the file is mapped: a history of a year of daily harvests
  // is a few MB, wholly mapped; the pages of a larger one past this are read
  // as before, so that the mapped pages a read touches, which count in its
  // resident memory, stay within a few MB however large the file.
  static constexpr int64_t kReadMapBytes = int64_t{16} << 20;
  // Raises HistoryError when the database read as an unchanging file has
  // changed since it was opened: what was read may mix two states.
  void CheckUnchanged() const;
  // Raises HistoryError when a page of the database is damaged; Writing says
  // that nothing was written.
  void RefuseDamaged(bool Writing = true);
  // queries.cpp
  // The error for a harvest the database does not hold: damage, where that
  // is why, else a HistoryUsageError.
  [[noreturn]] void NoHarvest(int64_t Id);
  // The error for a harvest whose placements do not give the rows it recorded.
  [[noreturn]] void DamagedRows(int64_t Id);
  // recording.cpp
  // Again: an import of a file a harvest of the same time holds is recorded once more.
  int64_t Record(const HarvestMeta& Meta, bool Imported, int Fd, int64_t Size, const std::string& CsvPath,
                 const Progress& OnProgress, bool Again = false);
  // The database's PRAGMA data_version: it changes when another connection commits.
  int64_t DataVersion();
  // The id the next harvest recorded takes.
  int64_t NextHarvestId();
  int64_t RecordStream(const HarvestMeta& Meta, bool Imported, int Fd, int64_t Size,
                       const std::string& CsvPath, const Progress& OnProgress, bool Again);
};

}  // namespace zelkor::history
