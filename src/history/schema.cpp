// The history's schema: its versions and the steps between them, and opening
// a database (brought up to date, in WAL mode).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "harvest/csv_row.h"
#include "history/harvest_writer.h"
#include "history/history.h"
#include "history/positions.h"
#include "history/store_impl.h"
#include "sys/file_io.h"

namespace zelkor::history {

namespace {

namespace fs = std::filesystem;

// Schema 1: harvests, sections and their versions, every field a BLOB, and
// each harvest's rows as a list in harvests.positions.
constexpr const char* kSchema1 =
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
)sql";

// Schema 2, its tables: the bytes of every field value once, the bulletins,
// sections and versions as value ids, and which version each harvest held
// where, as placements held over runs of harvests.
constexpr const char* kSchema2Tables = R"sql(
CREATE TABLE field_values(
  id INTEGER PRIMARY KEY,
  bytes BLOB NOT NULL,
  text TEXT
);
CREATE TABLE bulletins(
  id INTEGER PRIMARY KEY,
  subjects_url BLOB NOT NULL UNIQUE
);
CREATE TABLE sections(
  id INTEGER PRIMARY KEY,
  year INTEGER NOT NULL REFERENCES field_values(id),
  semester INTEGER NOT NULL REFERENCES field_values(id),
  subjectcode INTEGER NOT NULL REFERENCES field_values(id),
  coursecode INTEGER NOT NULL REFERENCES field_values(id),
  divisionscode INTEGER NOT NULL REFERENCES field_values(id),
  classsection INTEGER NOT NULL REFERENCES field_values(id)
);
CREATE TABLE versions(
  id INTEGER PRIMARY KEY,
  section_id INTEGER NOT NULL REFERENCES sections(id),
  course INTEGER NOT NULL REFERENCES field_values(id),
  department INTEGER NOT NULL REFERENCES field_values(id),
  departmentcode INTEGER NOT NULL REFERENCES field_values(id),
  subject INTEGER NOT NULL REFERENCES field_values(id),
  division INTEGER NOT NULL REFERENCES field_values(id),
  divisioncode INTEGER NOT NULL REFERENCES field_values(id),
  classname INTEGER NOT NULL REFERENCES field_values(id),
  instructor INTEGER NOT NULL REFERENCES field_values(id),
  students INTEGER NOT NULL REFERENCES field_values(id),
  school INTEGER NOT NULL REFERENCES field_values(id),
  time INTEGER NOT NULL REFERENCES field_values(id),
  location INTEGER NOT NULL REFERENCES field_values(id),
  callnumber INTEGER NOT NULL REFERENCES field_values(id),
  raw BLOB
);
CREATE TABLE placements(
  id INTEGER PRIMARY KEY,
  bulletin_id INTEGER NOT NULL REFERENCES bulletins(id),
  version_id INTEGER NOT NULL REFERENCES versions(id),
  sort_key INTEGER NOT NULL,
  first_harvest_id INTEGER NOT NULL,
  last_harvest_id INTEGER NOT NULL
);
ALTER TABLE harvests ADD COLUMN bulletin_id INTEGER REFERENCES bulletins(id);
)sql";

// Schema 2, its views: what the tables hold as text, numbers and ISO 8601
// times, for any SQLite client.
constexpr const char* kSchema2Views = R"sql(
CREATE VIEW harvests_view AS
SELECT
  h.id AS harvest_id,
  strftime('%Y-%m-%dT%H:%M:%SZ', h.started_at, 'unixepoch') AS started_at,
  strftime('%Y-%m-%dT%H:%M:%SZ', h.finished_at, 'unixepoch') AS finished_at,
  h.bulletin_id,
  CAST(h.subjects_url AS TEXT) AS subjects_url,
  CAST(h.departments_url AS TEXT) AS departments_url,
  h.row_count,
  h.skipped,
  h.failed_downloads,
  h.imported,
  CAST(h.csv_path AS TEXT) AS csv_path,
  CAST(h.csv_sha256 AS TEXT) AS csv_sha256,
  h.csv_size
FROM harvests h;
CREATE VIEW version_fields AS
SELECT
  v.id AS version_id,
  v.section_id,
  coalesce(f_course.text, CAST(f_course.bytes AS TEXT)) AS course,
  coalesce(f_coursecode.text, CAST(f_coursecode.bytes AS TEXT)) AS coursecode,
  coalesce(f_department.text, CAST(f_department.bytes AS TEXT)) AS department,
  coalesce(f_departmentcode.text, CAST(f_departmentcode.bytes AS TEXT)) AS departmentcode,
  coalesce(f_subject.text, CAST(f_subject.bytes AS TEXT)) AS subject,
  coalesce(f_subjectcode.text, CAST(f_subjectcode.bytes AS TEXT)) AS subjectcode,
  coalesce(f_division.text, CAST(f_division.bytes AS TEXT)) AS division,
  coalesce(f_divisioncode.text, CAST(f_divisioncode.bytes AS TEXT)) AS divisioncode,
  coalesce(f_divisionscode.text, CAST(f_divisionscode.bytes AS TEXT)) AS divisionscode,
  coalesce(f_classname.text, CAST(f_classname.bytes AS TEXT)) AS classname,
  coalesce(f_classsection.text, CAST(f_classsection.bytes AS TEXT)) AS classsection,
  coalesce(f_year.text, CAST(f_year.bytes AS TEXT)) AS year,
  coalesce(f_semester.text, CAST(f_semester.bytes AS TEXT)) AS semester,
  coalesce(f_instructor.text, CAST(f_instructor.bytes AS TEXT)) AS instructor,
  coalesce(f_students.text, CAST(f_students.bytes AS TEXT)) AS students,
  coalesce(f_school.text, CAST(f_school.bytes AS TEXT)) AS school,
  coalesce(f_time.text, CAST(f_time.bytes AS TEXT)) AS time,
  coalesce(f_location.text, CAST(f_location.bytes AS TEXT)) AS location,
  coalesce(f_callnumber.text, CAST(f_callnumber.bytes AS TEXT)) AS callnumber,
  CASE WHEN trim(coalesce(f_students.text, CAST(f_students.bytes AS TEXT)), ' ') <> ''
        AND trim(coalesce(f_students.text, CAST(f_students.bytes AS TEXT)), ' ') NOT GLOB '*[^0-9]*'
        AND length(trim(coalesce(f_students.text, CAST(f_students.bytes AS TEXT)), ' ')) <= 18
       THEN CAST(trim(coalesce(f_students.text, CAST(f_students.bytes AS TEXT)), ' ') AS INTEGER) END AS enrollment
FROM versions v
JOIN sections s ON s.id = v.section_id
JOIN field_values f_course ON f_course.id = v.course
JOIN field_values f_coursecode ON f_coursecode.id = s.coursecode
JOIN field_values f_department ON f_department.id = v.department
JOIN field_values f_departmentcode ON f_departmentcode.id = v.departmentcode
JOIN field_values f_subject ON f_subject.id = v.subject
JOIN field_values f_subjectcode ON f_subjectcode.id = s.subjectcode
JOIN field_values f_division ON f_division.id = v.division
JOIN field_values f_divisioncode ON f_divisioncode.id = v.divisioncode
JOIN field_values f_divisionscode ON f_divisionscode.id = s.divisionscode
JOIN field_values f_classname ON f_classname.id = v.classname
JOIN field_values f_classsection ON f_classsection.id = s.classsection
JOIN field_values f_year ON f_year.id = s.year
JOIN field_values f_semester ON f_semester.id = s.semester
JOIN field_values f_instructor ON f_instructor.id = v.instructor
JOIN field_values f_students ON f_students.id = v.students
JOIN field_values f_school ON f_school.id = v.school
JOIN field_values f_time ON f_time.id = v.time
JOIN field_values f_location ON f_location.id = v.location
JOIN field_values f_callnumber ON f_callnumber.id = v.callnumber;
CREATE VIEW harvest_sections AS
SELECT
  h.id AS harvest_id,
  strftime('%Y-%m-%dT%H:%M:%SZ', h.finished_at, 'unixepoch') AS finished_at,
  h.bulletin_id,
  p.sort_key AS crawl_order,
  f.*
FROM harvests h
JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND p.last_harvest_id
JOIN version_fields f ON f.version_id = p.version_id;
CREATE VIEW section_versions AS
SELECT
  row_number() OVER (PARTITION BY f.section_id ORDER BY f.version_id) AS version,
  held.first_harvest_id,
  strftime('%Y-%m-%dT%H:%M:%SZ', held.first_at, 'unixepoch') AS first_finished_at,
  held.last_harvest_id,
  strftime('%Y-%m-%dT%H:%M:%SZ', held.last_at, 'unixepoch') AS last_finished_at,
  held.harvests,
  f.*
FROM version_fields f
JOIN (SELECT p.version_id, min(h.id) AS first_harvest_id, max(h.id) AS last_harvest_id,
             min(h.finished_at) AS first_at, max(h.finished_at) AS last_at, count(DISTINCT h.id) AS harvests
      FROM placements p
      JOIN harvests h ON h.bulletin_id = p.bulletin_id AND h.id BETWEEN p.first_harvest_id AND p.last_harvest_id
      GROUP BY p.version_id) held ON held.version_id = f.version_id;
CREATE VIEW subject_trend AS
WITH v AS MATERIALIZED (SELECT version_id, subjectcode, enrollment FROM version_fields)
SELECT
  h.id AS harvest_id,
  strftime('%Y-%m-%dT%H:%M:%SZ', h.finished_at, 'unixepoch') AS finished_at,
  h.bulletin_id,
  v.subjectcode,
  count(*) AS sections,
  coalesce(sum(v.enrollment), 0) AS students,
  count(*) - count(v.enrollment) AS uncounted
FROM harvests h
JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND p.last_harvest_id
JOIN v ON v.version_id = p.version_id
GROUP BY h.id, v.subjectcode;
)sql";

// Steps[N] takes a database from version N to N + 1, in the transaction of
// the migration; a new database walks them all from 0.
void ToSchema1(Database& Db) {
  Db.Exec(kSchema1);
}

// The rows of every schema 1 harvest stored again as schema 2 keeps them, in
// the order of their ids, so that each one's placements go on from the one
// before of its bulletin.
void ToSchema2(Database& Db) {
  Db.Exec(
      "DROP INDEX sections_by_subject; ALTER TABLE sections RENAME TO v1_sections; "
      "ALTER TABLE versions RENAME TO v1_versions;");
  Db.Exec(kSchema2Tables);
  HarvestWriter Writer(Db);
  Statement Harvests(Db, "SELECT id, subjects_url, positions FROM harvests ORDER BY id");
  Statement SetBulletin(Db, "UPDATE harvests SET bulletin_id = :bulletin_id WHERE id = :id");
  Statement Find(Db, "SELECT " ZELKOR_FIELD_COLUMNS " FROM v1_versions WHERE id = :id");
  harvest::HarvestRow Row;
  std::string Line;
  // Each schema 1 version, once stored again, by its new id: most rows of a
  // harvest are versions an earlier harvest held.
  std::unordered_map<int64_t, int64_t> Stored;
  while (Harvests.Step()) {
    const int64_t HarvestId = Harvests.Int("id");
    const int64_t BulletinId = BulletinFor(Db, Harvests.Blob("subjects_url"));
    SetBulletin.Bind(":bulletin_id", BulletinId).Bind(":id", HarvestId).Step();
    SetBulletin.Reset();
    const std::optional<std::vector<int64_t>> Versions = DecodePositions(Harvests.Blob("positions"));
    if (!Versions)
      throw HistoryError(Db.Path(), "harvest " + std::to_string(HarvestId) + "'s list of rows is damaged");
    Writer.Begin(HarvestId, BulletinId);
    for (const int64_t VersionId : *Versions) {
      if (const auto Known = Stored.find(VersionId); Known != Stored.end()) {
        Writer.AddVersion(Known->second);
        continue;
      }
      Find.Bind(":id", VersionId);
      if (!Find.Step())
        throw HistoryError(Db.Path(),
                           "a harvest names a version of a section that is missing; the database is damaged");
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Find.Blob(FieldColumn(f));
      Line = Find.IsNull("raw") ? harvest::RowText(Row) : std::string(Find.Blob("raw"));
      Find.Reset();
      Stored.emplace(VersionId, Writer.Add(Row, Line));
    }
    Writer.End();
  }
  Db.Exec("ALTER TABLE harvests DROP COLUMN positions; DROP TABLE v1_versions; DROP TABLE v1_sections;");
  Db.Exec(kSchema2Views);
}

using Step = void (*)(Database&);
constexpr Step kSteps[] = {ToSchema1, ToSchema2};
constexpr int kSchemaVersion = static_cast<int>(std::size(kSteps));

int UserVersion(Database& Db) {
  Statement Version(Db, "PRAGMA user_version");
  Version.Step();
  return static_cast<int>(Version.Int("user_version"));
}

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
  int Current = UserVersion(Db);
  if (Current > kSchemaVersion) {
    throw HistoryError(Db.Path(), "this history was written by a newer version of Zelkor (schema " +
                                      std::to_string(Current) + "; this one knows up to " +
                                      std::to_string(kSchemaVersion) + ")");
  }
  if (Current == kSchemaVersion) return;
  Transaction Txn(Db);
  // Another process may have done it meanwhile.
  Current = UserVersion(Db);
  if (Current == kSchemaVersion) return;
  if (Current == 0) {
    Statement Tables(Db, "SELECT count(*) AS tables FROM sqlite_schema");
    Tables.Step();
    if (Tables.Int("tables") != 0)
      throw HistoryError(Db.Path(),
                         "this database holds tables of another program; it is not a history of harvests");
  }
  for (int Step = Current; Step < kSchemaVersion; ++Step) kSteps[Step](Db);
  // PRAGMA takes no parameters; the number is ours.
  Db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  if (Watching.Migrating) Watching.Migrating();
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
  if (Current == kSchemaVersion) {
    MapForReading();
    return;
  }
  Statement Tables(Db, "SELECT count(*) AS tables FROM sqlite_schema");
  Tables.Step();
  if (Tables.Int("tables") != 0 && Current == 0)
    throw HistoryError(Db.Path(),
                       "this database holds tables of another program; it is not a history of harvests");
  if (Current == 0) throw HistoryUsageError(Db.Path() + ": there is no history here yet (the file is empty)");
  // An earlier schema: read through a copy in memory brought up to date
  // there. The file stays as it is until its first write migrates it.
  Db.MoveIntoMemory();
  Unchanging.reset();
  Migrate();
}

void HistoryStore::Impl::MapForReading() {
  // Pages read in place from the file's mapping rather than copied in one
  // read at a time. Not for a file read as unchanging: nothing holds off a
  // writer that shortens it while it is mapped, which would end the process
  // where the check after the read tells it.
  if (Unchanging) return;
  Db.TryExec("PRAGMA mmap_size = " + std::to_string(kReadMapBytes));
}

void HistoryStore::Impl::CheckUnchanged() const {
  if (!Unchanging) return;
  if (FileStamp::Of(FollowLinks(Db.Path())) == Unchanging && !Exists(SideFiles(Db.Path())[0])) return;
  throw HistoryError(Db.Path(), "another program wrote to the history while it was read; try again");
}

void HistoryStore::Impl::RefuseDamaged(bool Writing) {
  // Every page, read: a write into a damaged file would bury the damage under new harvests.
  Statement Check(Db, "PRAGMA quick_check(1)");
  if (!Check.Step() || Check.Blob("quick_check") == "ok") return;
  // SQLite's words on one line, without the name of its schema ("*** in database main ***").
  std::string Words(Check.Blob("quick_check"));
  if (const std::string Lead = "*** in database main ***"; Words.rfind(Lead, 0) == 0)
    Words.erase(0, Lead.size());
  std::replace(Words.begin(), Words.end(), '\n', ' ');
  Words.erase(0, Words.find_first_not_of(' '));
  throw HistoryError(Db.Path(), "the history is damaged (" + Words + ")" +
                                    (Writing ? ", so nothing was written to it; " : "; ") +
                                    DamagedAdvice(Db.Path()));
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
    if (!fs::exists(Path, Error)) throw NoHistoryError(Path + ": there is no history here yet");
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
  Impl_ = std::make_unique<Impl>(Database(Path, Mode == OpenMode::Create, ReadOnly), std::move(Watching));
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

void HistoryStore::SetWatch(Watch Watching) {
  Impl_->Watching = std::move(Watching);
}

int HistoryStore::SchemaVersion() {
  return kSchemaVersion;
}

}  // namespace zelkor::history
