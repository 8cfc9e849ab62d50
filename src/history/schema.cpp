// The history's schema: its versions and the steps between them, and opening
// a database (brought up to date, in WAL mode).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "history/history.h"
#include "history/store_impl.h"
#include "sys/file_io.h"

namespace zelkor::history {

namespace {

namespace fs = std::filesystem;

// Schema versions (PRAGMA user_version). Steps[N] takes a database from
// version N to N + 1; a new database walks them all from 0.
constexpr const char* kSteps[] = {
    // 0 -> 1: harvests, sections and their versions.
    R"sql(
CREATE TABLE harvests(
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  finished_at INTEGER NOT NULL,
  subjects_url BLOB NOT NULL,
  departments_url BLOB NOT NULL,
  row_count INTEGER NOT NULL,
  skipped INTEGER NOT NULL,
  failed_downloads INTEGER NOT NULL,
  imported INTEGER NOT NULL,
  csv_path BLOB NOT NULL,
  csv_sha256 TEXT NOT NULL,
  csv_size INTEGER NOT NULL,
  -- The version of each row, in crawl order: differences of version ids,
  -- zigzag-coded, as base-128 varints.
  positions BLOB NOT NULL
);
CREATE INDEX harvests_by_time ON harvests(finished_at, id);
CREATE TABLE sections(
  id INTEGER PRIMARY KEY,
  year BLOB NOT NULL,
  semester BLOB NOT NULL,
  subjectcode BLOB NOT NULL,
  coursecode BLOB NOT NULL,
  divisionscode BLOB NOT NULL,
  classsection BLOB NOT NULL,
  UNIQUE(year, semester, subjectcode, coursecode, divisionscode, classsection)
);
CREATE INDEX sections_by_subject ON sections(subjectcode);
CREATE TABLE versions(
  id INTEGER PRIMARY KEY,
  section_id INTEGER NOT NULL REFERENCES sections(id),
  number INTEGER NOT NULL,
  harvest_id INTEGER NOT NULL REFERENCES harvests(id),
  -- The first 16 bytes of the SHA-256 of the row's bytes (without CR LF): a
  -- row's bytes decide its fields, so equal digests are one version.
  digest BLOB NOT NULL UNIQUE,
  course BLOB NOT NULL, coursecode BLOB NOT NULL, department BLOB NOT NULL,
  departmentcode BLOB NOT NULL, subject BLOB NOT NULL, subjectcode BLOB NOT NULL,
  division BLOB NOT NULL, divisioncode BLOB NOT NULL, divisionscode BLOB NOT NULL,
  classname BLOB NOT NULL, classsection BLOB NOT NULL, year BLOB NOT NULL,
  semester BLOB NOT NULL, instructor BLOB NOT NULL, students BLOB NOT NULL,
  school BLOB NOT NULL, time BLOB NOT NULL, location BLOB NOT NULL,
  callnumber BLOB NOT NULL,
  -- The row's bytes without its CR LF, where they are not what the harvest's
  -- quoting gives for the fields (an imported file that quotes more).
  raw BLOB,
  UNIQUE(section_id, number)
);
)sql",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kSteps));

bool Exists(const std::string& Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0;
}

// Whether this user may write the file: by the owner's write bit for its
// owner (root too), as the output file decides.
bool MayWrite(const std::string& Path, const struct stat& Info) {
  if (Info.st_uid == ::geteuid()) return (Info.st_mode & S_IWUSR) != 0;
  return ::access(Path.c_str(), W_OK) == 0;
}

// Before a write: a read-only database is refused before SQLite makes side
// files beside it, and side files of this user's that an earlier run left
// with other permissions (a reader's of a read-only database) take the
// database's, so that making the database writable is all it takes.
void PrepareToWrite(const std::string& Path) {
  const std::string File = FollowLinks(Path);
  struct stat Info {};
  if (::stat(File.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return;
  if (!MayWrite(File, Info))
    throw HistoryError(Path,
                       "it is read-only, so the history cannot be written (make it writable, or keep the "
                       "history in another file)");
  const mode_t Mode = Info.st_mode & 07777;
  for (const std::string& Side : SideFiles(Path)) {
    struct stat SideInfo {};
    if (::lstat(Side.c_str(), &SideInfo) != 0 || !S_ISREG(SideInfo.st_mode)) continue;
    if (SideInfo.st_uid == ::geteuid() && (SideInfo.st_mode & 07777) != Mode)
      (void)::chmod(Side.c_str(), Mode);
  }
}

}  // namespace

void HistoryStore::Impl::Migrate() {
  Statement Version(Db, "PRAGMA user_version");
  Version.Step();
  int Current = static_cast<int>(Version.Int("user_version"));
  Version.Reset();
  if (Current > kSchemaVersion) {
    throw HistoryError(Db.Path(), "this history was written by a newer version of Zelkor (schema " +
                                      std::to_string(Current) + "; this one knows up to " +
                                      std::to_string(kSchemaVersion) + ")");
  }
  if (Current == kSchemaVersion) return;
  Transaction Txn(Db);
  // Another process may have done it meanwhile.
  Version.Step();
  Current = static_cast<int>(Version.Int("user_version"));
  Version.Reset();
  if (Current == 0) {
    Statement Tables(Db, "SELECT count(*) AS tables FROM sqlite_schema");
    Tables.Step();
    if (Tables.Int("tables") != 0)
      throw HistoryError(Db.Path(),
                         "this database holds tables of another program; it is not a history of harvests");
  }
  for (int Step = Current; Step < kSchemaVersion; ++Step) Db.Exec(kSteps[Step]);
  // PRAGMA takes no parameters; the number is ours.
  Db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  Txn.Commit();
}

void HistoryStore::Impl::OpenForReading() {
  // The first read sets up the shared-memory file beside a database in WAL
  // mode. A reader who may not make it (a read-only folder) can still read a
  // database that has no log beside it, as a file nothing changes; that it
  // did not change meanwhile is checked after each read.
  int64_t Current = 0;
  int Code = Db.TryInt("PRAGMA user_version", Current);
  if ((Code & 0xff) == SQLITE_READONLY || (Code & 0xff) == SQLITE_CANTOPEN) {
    const auto Sides = SideFiles(Db.Path());
    if (!Exists(Sides[0]) && !Exists(Sides[1]) && !Exists(Sides[2])) {
      Unchanging = FileStamp::Of(FollowLinks(Db.Path()));
      Db.ReopenUnchanging();
      Code = Db.TryInt("PRAGMA user_version", Current);
    }
  }
  if (Code != SQLITE_OK) Db.Fail(Code);
  if (Current > kSchemaVersion) {
    throw HistoryError(Db.Path(), "this history was written by a newer version of Zelkor (schema " +
                                      std::to_string(Current) + "; this one knows up to " +
                                      std::to_string(kSchemaVersion) + ")");
  }
  if (Current == kSchemaVersion) return;
  Statement Tables(Db, "SELECT count(*) AS tables FROM sqlite_schema");
  Tables.Step();
  if (Tables.Int("tables") != 0 && Current == 0)
    throw HistoryError(Db.Path(),
                       "this database holds tables of another program; it is not a history of harvests");
  if (Current == 0) throw HistoryUsageError(Db.Path() + ": there is no history here yet (the file is empty)");
  throw HistoryError(Db.Path(), "this history was written by an older version of Zelkor (schema " +
                                    std::to_string(Current) +
                                    "); recording a harvest into it brings it up to date");
}

void HistoryStore::Impl::CheckUnchanged() const {
  if (!Unchanging) return;
  if (FileStamp::Of(FollowLinks(Db.Path())) == Unchanging && !Exists(SideFiles(Db.Path())[0])) return;
  throw HistoryError(Db.Path(), "another program wrote to the history while it was read; try again");
}

void HistoryStore::Impl::RefuseDamaged() {
  // Every page, read: a write into a damaged file would bury the damage under new harvests.
  Statement Check(Db, "PRAGMA quick_check(1)");
  if (Check.Step() && Check.Blob("quick_check") != "ok")
    throw HistoryError(Db.Path(), "the history is damaged (" + std::string(Check.Blob("quick_check")) +
                                      "), so nothing was written to it; " + DamagedAdvice(Db.Path()));
}

std::optional<FileStamp> FileStamp::Of(const std::string& Path) {
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) return std::nullopt;
  return FileStamp{Info.st_dev, Info.st_ino, Info.st_size, Info.st_mtim, Info.st_ctim};
}

bool FileStamp::operator==(const FileStamp& Other) const {
  return Device == Other.Device && Inode == Other.Inode && Size == Other.Size &&
         Modified.tv_sec == Other.Modified.tv_sec && Modified.tv_nsec == Other.Modified.tv_nsec &&
         Changed.tv_sec == Other.Changed.tv_sec && Changed.tv_nsec == Other.Changed.tv_nsec;
}

int HistoryStore::Impl::WaitForLock(void* Data, int Count) {
  Impl& Self = *static_cast<Impl*>(Data);
  const auto Now = std::chrono::steady_clock::now();
  if (Count == 0) {
    Self.WaitStart = Now;
    if (Self.Watching.Waiting) Self.Watching.Waiting();
  }
  if (Self.StopAsked() || Now - Self.WaitStart > std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 1;
}

HistoryStore::HistoryStore(const std::string& Path, OpenMode Mode, Watch Watching) {
  if (Mode != OpenMode::Create) {
    std::error_code Error;
    if (!fs::exists(Path, Error))
      throw HistoryUsageError(Path +
                              ": there is no history here yet (record a crawl with --history, or "
                              "zelkor-cli history import a harvest)");
  } else {
    std::error_code Error;
    const fs::path Folder = fs::path(Path).parent_path();
    if (!Folder.empty() && !fs::exists(Folder, Error)) {
      fs::create_directories(Folder, Error);
      if (Error) throw HistoryError(Path, "cannot make its folder: " + Error.message());
    }
  }
  const bool ReadOnly = Mode == OpenMode::ReadOnly;
  if (!ReadOnly) PrepareToWrite(Path);
  Impl_ = std::make_unique<Impl>(Path, Mode == OpenMode::Create, ReadOnly, std::move(Watching));
  Database& Db = Impl_->Db;
  // A writer waits for another's transaction rather than failing at once.
  sqlite3_busy_handler(Db.Handle(), &Impl::WaitForLock, Impl_.get());
  const DoingScope Doing(Db, "cannot open the history");
  if (ReadOnly) {
    Impl_->OpenForReading();
    return;
  }
  try {
    Impl_->Migrate();
  } catch (const HistoryError&) {
    if (Impl_->StopAsked()) throw HistoryStopped(Path, "stopped while the history was being opened");
    throw;
  }
  // Readers and a writer at once; a writer killed half-way leaves its
  // transaction in the log, where the next opener finds it unfinished. The
  // switch needs the file to itself for a moment, and SQLite does not wait
  // for that as it waits for a transaction: another run opening the same new
  // history is waited for here, as long as the busy timeout.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int Code = Db.TryExec("PRAGMA journal_mode = WAL");
    if (Code == SQLITE_OK) break;
    if (Impl_->StopAsked()) throw HistoryStopped(Path, "stopped while the history was being opened");
    if ((Code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > Deadline) Db.Fail(Code);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HistoryStore::~HistoryStore() = default;
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;

const std::string& HistoryStore::Path() const noexcept {
  return Impl_->Db.Path();
}

int HistoryStore::SchemaVersion() {
  return kSchemaVersion;
}

}  // namespace zelkor::history
