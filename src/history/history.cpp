#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "harvest/csv_row.h"
#include "history/sqlite.h"
#include "sys/file_io.h"
#include "text/sha256.h"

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

// The 19 field columns in record order, then raw.
#define ZELKOR_FIELD_COLUMNS                                                                       \
  "course, coursecode, department, departmentcode, subject, subjectcode, division, divisioncode, " \
  "divisionscode, classname, classsection, year, semester, instructor, students, school, time, "   \
  "location, callnumber, raw"

// How long a writer waits for another's transaction to end.
constexpr int kBusyTimeoutMs = 60'000;

constexpr size_t kSubjectCode = 5;

// The file's whole content; HistoryError naming it when it cannot be read.
std::string ReadFile(const std::string& Path) {
  std::string Bytes;
  if (const int Error = TryReadWholeFile(Path, Bytes))
    throw HistoryError(Path, std::string("cannot read the harvest: ") + std::strerror(Error));
  return Bytes;
}

// Where each row of a harvest ParseHarvest accepted ends (after its CR LF). A
// CR LF ends a row unless it is inside double quotes; a doubled quote inside
// quotes leaves and enters them again, so counting quotes is enough.
std::vector<size_t> RowEnds(std::string_view Bytes) {
  std::vector<size_t> Ends;
  bool Quoted = false;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const char c = Bytes[i];
    if (c == '"') {
      Quoted = !Quoted;
    } else if (!Quoted && c == '\n' && i > 0 && Bytes[i - 1] == '\r') {
      Ends.push_back(i + 1);
    }
  }
  return Ends;
}

void PutVarint(std::string& Out, uint64_t Value) {
  while (Value >= 0x80) {
    Out.push_back(static_cast<char>((Value & 0x7f) | 0x80));
    Value >>= 7;
  }
  Out.push_back(static_cast<char>(Value));
}

std::string EncodePositions(const std::vector<int64_t>& Versions) {
  std::string Out;
  Out.reserve(Versions.size() * 2);
  int64_t Last = 0;
  for (const int64_t Id : Versions) {
    const int64_t Delta = Id - Last;
    Last = Id;
    PutVarint(Out, (static_cast<uint64_t>(Delta) << 1) ^ static_cast<uint64_t>(Delta >> 63));
  }
  return Out;
}

std::vector<int64_t> DecodePositions(std::string_view Bytes, const std::string& Path) {
  std::vector<int64_t> Versions;
  Versions.reserve(Bytes.size());
  int64_t Last = 0;
  size_t i = 0;
  while (i < Bytes.size()) {
    uint64_t Value = 0;
    int Shift = 0;
    for (;;) {
      if (i == Bytes.size() || Shift > 63) throw HistoryError(Path, "a harvest's list of rows is damaged");
      const auto Byte = static_cast<unsigned char>(Bytes[i++]);
      Value |= static_cast<uint64_t>(Byte & 0x7f) << Shift;
      Shift += 7;
      if (Byte < 0x80) break;
    }
    Last += static_cast<int64_t>((Value >> 1) ^ (~(Value & 1) + 1));
    Versions.push_back(Last);
  }
  return Versions;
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

// Whole decimal number with blanks around it allowed, as a page shows an
// enrollment; nothing for anything else.
std::optional<int64_t> WholeNumber(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  int64_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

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

int DaysFromCivil(int Year, unsigned Month, unsigned Day) {
  const std::chrono::sys_days Days{std::chrono::year(Year) / std::chrono::month(Month) /
                                   std::chrono::day(Day)};
  return Days.time_since_epoch().count();
}

}  // namespace

HistoryError::HistoryError(std::string File, const std::string& What)
    : std::runtime_error(File + ": " + What), File_(std::move(File)) {}

std::string DefaultHistoryPath() {
  const char* Data = std::getenv("XDG_DATA_HOME");
  if (Data && Data[0] == '/') return std::string(Data) + "/zelkor/history.sqlite";
  const char* Home = std::getenv("HOME");
  if (Home && Home[0] != '\0') return std::string(Home) + "/.local/share/zelkor/history.sqlite";
  throw HistoryError("history.sqlite",
                     "neither XDG_DATA_HOME nor HOME names a folder for the history; name a file with "
                     "--history-file");
}

std::string FormatUtc(UnixTime Time) {
  const std::chrono::sys_seconds Point{std::chrono::seconds(Time)};
  const auto Days = std::chrono::floor<std::chrono::days>(Point);
  const std::chrono::year_month_day Date(Days);
  const std::chrono::hh_mm_ss Clock(Point - Days);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(Date.year()),
                static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                static_cast<int>(Clock.hours().count()), static_cast<int>(Clock.minutes().count()),
                static_cast<int>(Clock.seconds().count()));
  return Text;
}

std::optional<UnixTime> ParseUtc(std::string_view Text) {
  size_t Pos = 0;
  // Exactly Width digits at Pos, within [Low, High].
  auto Number = [&](size_t Width, int Low, int High) -> std::optional<int> {
    if (Pos + Width > Text.size()) return std::nullopt;
    int Value = 0;
    for (size_t i = 0; i < Width; ++i) {
      const char c = Text[Pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      Value = Value * 10 + (c - '0');
    }
    if (Value < Low || Value > High) return std::nullopt;
    Pos += Width;
    return Value;
  };
  auto Expect = [&](char c) {
    if (Pos < Text.size() && Text[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  };
  const auto Year = Number(4, 1970, 9999);
  if (!Year || !Expect('-')) return std::nullopt;
  const auto Month = Number(2, 1, 12);
  if (!Month || !Expect('-')) return std::nullopt;
  const auto Day = Number(2, 1, 31);
  if (!Day) return std::nullopt;
  const std::chrono::year_month_day Date{std::chrono::year(*Year) / *Month / *Day};
  if (!Date.ok()) return std::nullopt;
  int64_t Seconds =
      int64_t{DaysFromCivil(*Year, static_cast<unsigned>(*Month), static_cast<unsigned>(*Day))} * 86400;
  if (Pos == Text.size()) return Seconds;
  if (!Expect('T') && !Expect(' ')) return std::nullopt;
  const auto Hour = Number(2, 0, 23);
  if (!Hour || !Expect(':')) return std::nullopt;
  const auto Minute = Number(2, 0, 59);
  if (!Minute) return std::nullopt;
  int Second = 0;
  if (Expect(':')) {
    const auto S = Number(2, 0, 60);
    if (!S) return std::nullopt;
    Second = *S;
  }
  Seconds += int64_t{*Hour} * 3600 + int64_t{*Minute} * 60 + Second;
  if (Pos == Text.size() || (Expect('Z') && Pos == Text.size())) return Seconds;
  if (Pos >= Text.size() || (Text[Pos] != '+' && Text[Pos] != '-')) return std::nullopt;
  const int Sign = Text[Pos++] == '+' ? 1 : -1;
  const auto OffsetHours = Number(2, 0, 23);
  if (!OffsetHours || !Expect(':')) return std::nullopt;
  const auto OffsetMinutes = Number(2, 0, 59);
  if (!OffsetMinutes || Pos != Text.size()) return std::nullopt;
  return Seconds - Sign * (int64_t{*OffsetHours} * 3600 + int64_t{*OffsetMinutes} * 60);
}

std::optional<SectionKey> ParseSectionKey(std::string_view Text) {
  SectionKey Key;
  size_t Part = 0;
  for (;;) {
    const size_t Slash = Text.find('/');
    if (Part == Key.size()) return std::nullopt;
    Key[Part++] = std::string(Text.substr(0, Slash));
    if (Slash == std::string_view::npos) break;
    Text.remove_prefix(Slash + 1);
  }
  if (Part != Key.size()) return std::nullopt;
  return Key;
}

struct HistoryStore::Impl {
  Impl(const std::string& Path, bool Create) : Db(Path, Create) {}

  Database Db;

  // The harvest described by the row Stmt is on, read as kInfoColumns lists it.
  static HarvestInfo InfoAt(const Statement& Stmt) {
    HarvestInfo Info;
    Info.Id = Stmt.Int(0);
    Info.StartedAt = Stmt.Int(1);
    Info.FinishedAt = Stmt.Int(2);
    Info.SubjectsURL = Stmt.Blob(3);
    Info.DepartmentsURL = Stmt.Blob(4);
    Info.Rows = Stmt.Int(5);
    Info.Skipped = Stmt.Int(6);
    Info.FailedDownloads = Stmt.Int(7);
    Info.Imported = Stmt.Int(8) != 0;
    Info.CsvPath = Stmt.Blob(9);
    Info.CsvSha256 = Stmt.Blob(10);
    Info.CsvSize = Stmt.Int(11);
    return Info;
  }

  static constexpr const char* kInfoColumns =
      "id, started_at, finished_at, subjects_url, departments_url, row_count, skipped, failed_downloads, "
      "imported, csv_path, csv_sha256, csv_size";

  void Migrate();
  int64_t Record(const HarvestMeta& Meta, bool Imported, const std::string& CsvPath,
                 const Progress& OnProgress);
  std::vector<int64_t> Positions(int64_t Id);

  // Every version the ids name, once, as the rows of a harvest hold them.
  // Calls Each(id, Stmt) once for every distinct version Ids names, Stmt on
  // its row of ZELKOR_FIELD_COLUMNS (from column 1). A harvest's versions
  // are mostly a dense run of ids: one pass over their range then costs less
  // than a lookup each.
  void ForEachVersion(const std::vector<int64_t>& Ids,
                      const std::function<void(int64_t, const Statement&)>& Each);

  // Every distinct version Ids names, as the rows of a harvest hold them.
  std::unordered_map<int64_t, harvest::HarvestRow> LoadVersions(const std::vector<int64_t>& Ids);
};

void HistoryStore::Impl::Migrate() {
  Statement Version(Db, "PRAGMA user_version");
  Version.Step();
  int Current = static_cast<int>(Version.Int(0));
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
  Current = static_cast<int>(Version.Int(0));
  Version.Reset();
  if (Current == 0) {
    Statement Tables(Db, "SELECT count(*) FROM sqlite_schema");
    Tables.Step();
    if (Tables.Int(0) != 0)
      throw HistoryError(Db.Path(),
                         "this database holds tables of another program; it is not a history of harvests");
  }
  for (int Step = Current; Step < kSchemaVersion; ++Step) Db.Exec(kSteps[Step]);
  // PRAGMA takes no parameters; the number is ours.
  Db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  Txn.Commit();
}

int64_t HistoryStore::Impl::Record(const HarvestMeta& Meta, bool Imported, const std::string& CsvPath,
                                   const Progress& OnProgress) {
  const std::string Bytes = ReadFile(CsvPath);
  std::vector<harvest::HarvestRow> Rows;
  try {
    Rows = harvest::ParseHarvest(Bytes);
  } catch (const harvest::HarvestFormatError& e) {
    throw HistoryError(CsvPath, std::string("not a harvest: ") + e.what());
  }
  const std::vector<size_t> Ends = RowEnds(Bytes);
  if (Ends.size() != Rows.size()) throw HistoryError(CsvPath, "not a harvest: its rows cannot be told apart");
  const std::string Sha256 = Sha256Hex(Bytes);
  std::error_code Ignored;
  fs::path Absolute = fs::absolute(CsvPath, Ignored);
  const std::string StoredPath = Ignored ? CsvPath : Absolute.lexically_normal().string();

  const DoingScope Doing(Db, "cannot record the harvest");
  Transaction Txn(Db);
  Statement AddHarvest(
      Db,
      "INSERT INTO harvests(started_at, finished_at, subjects_url, departments_url, row_count, "
      "skipped, failed_downloads, imported, csv_path, csv_sha256, csv_size, positions) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, x'')");
  AddHarvest.Bind(1, Meta.StartedAt)
      .Bind(2, Meta.FinishedAt)
      .BindBlob(3, Meta.SubjectsURL)
      .BindBlob(4, Meta.DepartmentsURL)
      .Bind(5, static_cast<int64_t>(Rows.size()))
      .Bind(6, Meta.Skipped)
      .Bind(7, Meta.FailedDownloads)
      .Bind(8, Imported ? 1 : 0)
      .BindBlob(9, StoredPath)
      .BindBlob(10, Sha256)
      .Bind(11, static_cast<int64_t>(Bytes.size()));
  AddHarvest.Step();
  const int64_t HarvestId = Db.LastInsertId();

  // What the history holds already, read once: every version by its digest,
  // every section by its key. A row seen before then costs a digest and a
  // look-up, with no statement run for it.
  std::unordered_map<std::string, int64_t> Known;
  {
    Statement Versions(Db, "SELECT digest, id FROM versions");
    while (Versions.Step()) Known.emplace(Versions.Blob(0), Versions.Int(1));
  }
  std::unordered_map<std::string, int64_t> Sections;
  {
    Statement All(
        Db, "SELECT id, year, semester, subjectcode, coursecode, divisionscode, classsection FROM sections");
    while (All.Step()) {
      SectionKey Key;
      for (size_t k = 0; k < Key.size(); ++k) Key[k] = All.Blob(static_cast<int>(k + 1));
      Sections.emplace(KeyText(Key), All.Int(0));
    }
  }
  Statement AddSection(
      Db,
      "INSERT INTO sections(year, semester, subjectcode, coursecode, divisionscode, classsection) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  Statement Highest(Db, "SELECT coalesce(max(number), 0) FROM versions WHERE section_id = ?");
  Statement AddVersion(Db,
                       "INSERT INTO versions(section_id, number, harvest_id, digest, " ZELKOR_FIELD_COLUMNS
                       ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const std::vector<size_t>& KeyFields = diff::DefaultKey();
  std::vector<int64_t> Versions;
  Versions.reserve(Rows.size());
  size_t Start = 0;
  for (size_t r = 0; r < Rows.size(); ++r) {
    const harvest::HarvestRow& Row = Rows[r];
    // The row's bytes decide its version: its fields are what they parse to.
    const std::string_view Text(Bytes.data() + Start, Ends[r] - Start - 2);
    Start = Ends[r];
    std::string Digest = LineDigest(Text);
    int64_t& VersionId = Known[Digest];
    if (VersionId == 0) {
      SectionKey Key;
      for (size_t k = 0; k < Key.size(); ++k) Key[k] = Row[KeyFields[k]];
      int64_t& SectionId = Sections[KeyText(Key)];
      int64_t Number = 1;
      if (SectionId == 0) {
        for (size_t k = 0; k < Key.size(); ++k) AddSection.BindBlob(static_cast<int>(k + 1), Key[k]);
        AddSection.Step();
        AddSection.Reset();
        SectionId = Db.LastInsertId();
      } else {
        Highest.Bind(1, SectionId).Step();
        Number = Highest.Int(0) + 1;
        Highest.Reset();
      }
      AddVersion.Bind(1, SectionId).Bind(2, Number).Bind(3, HarvestId).BindBlob(4, Digest);
      for (size_t f = 0; f < harvest::kFieldCount; ++f) AddVersion.BindBlob(static_cast<int>(f + 5), Row[f]);
      if (harvest::RowText(Row) != Text) {
        AddVersion.BindBlob(24, Text);
      } else {
        AddVersion.BindNull(24);
      }
      AddVersion.Step();
      AddVersion.Reset();
      VersionId = Db.LastInsertId();
    }
    Versions.push_back(VersionId);
    if (OnProgress && (r + 1) % 1000 == 0)
      OnProgress(static_cast<int64_t>(r + 1), static_cast<int64_t>(Rows.size()));
  }

  Statement SetPositions(Db, "UPDATE harvests SET positions = ? WHERE id = ?");
  const std::string Positions = EncodePositions(Versions);
  SetPositions.BindBlob(1, Positions).Bind(2, HarvestId).Step();
  if (OnProgress) OnProgress(static_cast<int64_t>(Rows.size()), static_cast<int64_t>(Rows.size()));
  Txn.Commit();
  return HarvestId;
}

std::vector<int64_t> HistoryStore::Impl::Positions(int64_t Id) {
  Statement Stmt(Db, "SELECT positions FROM harvests WHERE id = ?");
  Stmt.Bind(1, Id);
  if (!Stmt.Step())
    throw HistoryUsageError("there is no harvest " + std::to_string(Id) + " in " + Db.Path() +
                            " (zelkor-cli history list shows the ids)");
  return DecodePositions(Stmt.Blob(0), Db.Path());
}

void HistoryStore::Impl::ForEachVersion(const std::vector<int64_t>& Ids,
                                        const std::function<void(int64_t, const Statement&)>& Each) {
  std::vector<int64_t> Wanted = Ids;
  std::sort(Wanted.begin(), Wanted.end());
  Wanted.erase(std::unique(Wanted.begin(), Wanted.end()), Wanted.end());
  if (Wanted.empty()) return;
  size_t Found = 0;
  if (static_cast<int64_t>(Wanted.size()) * 4 >= Wanted.back() - Wanted.front()) {
    Statement Range(Db,
                    "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE id BETWEEN ? AND ? ORDER BY id");
    Range.Bind(1, Wanted.front()).Bind(2, Wanted.back());
    auto Next = Wanted.begin();
    while (Next != Wanted.end() && Range.Step()) {
      const int64_t Id = Range.Int(0);
      while (Next != Wanted.end() && *Next < Id) ++Next;
      if (Next == Wanted.end() || *Next != Id) continue;
      Each(Id, Range);
      ++Found;
      ++Next;
    }
  } else {
    Statement Find(Db, "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE id = ?");
    for (const int64_t Id : Wanted) {
      Find.Bind(1, Id);
      if (Find.Step()) {
        Each(Id, Find);
        ++Found;
      }
      Find.Reset();
    }
  }
  if (Found != Wanted.size())
    throw HistoryError(Db.Path(),
                       "a harvest names a version of a section that is missing; the database is damaged");
}

std::unordered_map<int64_t, harvest::HarvestRow> HistoryStore::Impl::LoadVersions(
    const std::vector<int64_t>& Ids) {
  std::unordered_map<int64_t, harvest::HarvestRow> Rows;
  Rows.reserve(Ids.size());
  ForEachVersion(Ids, [&Rows](int64_t Id, const Statement& Stmt) {
    harvest::HarvestRow& Row = Rows[Id];
    for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Stmt.Blob(static_cast<int>(f + 1));
  });
  return Rows;
}

HistoryStore::HistoryStore(const std::string& Path, OpenMode Mode) {
  if (Mode == OpenMode::MustExist) {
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
  Impl_ = std::make_unique<Impl>(Path, Mode == OpenMode::Create);
  Database& Db = Impl_->Db;
  // A writer waits for another's transaction rather than failing at once.
  sqlite3_busy_timeout(Db.Handle(), kBusyTimeoutMs);
  const DoingScope Doing(Db, "cannot open the history");
  Impl_->Migrate();
  // Readers and a writer at once; a writer killed half-way leaves its
  // transaction in the log, where the next opener finds it unfinished. The
  // switch needs the file to itself for a moment, and SQLite does not wait
  // for that as it waits for a transaction: another run opening the same new
  // history is waited for here, as long as the busy timeout.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int Code = Db.TryExec("PRAGMA journal_mode = WAL");
    if (Code == SQLITE_OK) break;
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

int64_t HistoryStore::RecordHarvest(const HarvestMeta& Meta, const std::string& CsvPath,
                                    const Progress& OnProgress) {
  return Impl_->Record(Meta, false, CsvPath, OnProgress);
}

int64_t HistoryStore::ImportCsv(const std::string& CsvPath, UnixTime At, const std::string& SubjectsURL,
                                const std::string& DepartmentsURL) {
  HarvestMeta Meta;
  Meta.StartedAt = Meta.FinishedAt = At;
  Meta.SubjectsURL = SubjectsURL;
  Meta.DepartmentsURL = DepartmentsURL;
  return Impl_->Record(Meta, true, CsvPath, {});
}

std::vector<HarvestInfo> HistoryStore::ListHarvests() const {
  Statement Stmt(Impl_->Db,
                 std::string("SELECT ") + Impl::kInfoColumns + " FROM harvests ORDER BY finished_at, id");
  std::vector<HarvestInfo> List;
  while (Stmt.Step()) List.push_back(Impl::InfoAt(Stmt));
  return List;
}

HarvestInfo HistoryStore::Harvest(int64_t Id) const {
  Statement Stmt(Impl_->Db, std::string("SELECT ") + Impl::kInfoColumns + " FROM harvests WHERE id = ?");
  Stmt.Bind(1, Id);
  if (!Stmt.Step())
    throw HistoryUsageError("there is no harvest " + std::to_string(Id) + " in " + Impl_->Db.Path() +
                            " (zelkor-cli history list shows the ids)");
  return Impl::InfoAt(Stmt);
}

std::string HistoryStore::ExportCsv(int64_t Id) const {
  const HarvestInfo Info = Harvest(Id);
  const std::vector<int64_t> Versions = Impl_->Positions(Id);
  // Each version's line, as the harvest wrote it.
  std::unordered_map<int64_t, std::string> Lines;
  Lines.reserve(Versions.size());
  harvest::HarvestRow Row;
  Impl_->ForEachVersion(Versions, [&](int64_t VersionId, const Statement& Stmt) {
    std::string& Line = Lines[VersionId];
    if (!Stmt.IsNull(20)) {
      Line = Stmt.Blob(20);
    } else {
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Stmt.Blob(static_cast<int>(f + 1));
      Line = harvest::RowText(Row);
    }
    Line += "\r\n";
  });
  std::string Bytes;
  Bytes.reserve(static_cast<size_t>(Info.CsvSize));
  for (const int64_t VersionId : Versions) Bytes += Lines[VersionId];
  if (Sha256Hex(Bytes) != Info.CsvSha256) {
    throw HistoryError(Impl_->Db.Path(),
                       "harvest " + std::to_string(Id) +
                           " does not come back as it was recorded (its SHA-256 differs); the "
                           "database is damaged");
  }
  return Bytes;
}

std::vector<harvest::HarvestRow> HistoryStore::Rows(int64_t Id) const {
  const std::vector<int64_t> Versions = Impl_->Positions(Id);
  const auto Distinct = Impl_->LoadVersions(Versions);
  std::vector<harvest::HarvestRow> Rows;
  Rows.reserve(Versions.size());
  for (const int64_t VersionId : Versions) Rows.push_back(Distinct.at(VersionId));
  return Rows;
}

StoredDiff HistoryStore::Compare(int64_t OldId, int64_t NewId, const std::vector<size_t>& Key) const {
  StoredDiff Result;
  // The versions the two share are read once.
  const std::vector<int64_t> OldVersions = Impl_->Positions(OldId), NewVersions = Impl_->Positions(NewId);
  std::vector<int64_t> Both = OldVersions;
  Both.insert(Both.end(), NewVersions.begin(), NewVersions.end());
  const auto Distinct = Impl_->LoadVersions(Both);
  Result.Old.reserve(OldVersions.size());
  for (const int64_t VersionId : OldVersions) Result.Old.push_back(Distinct.at(VersionId));
  Result.New.reserve(NewVersions.size());
  for (const int64_t VersionId : NewVersions) Result.New.push_back(Distinct.at(VersionId));
  Result.Diff = diff::CompareHarvests(Result.Old, Result.New, Key);
  return Result;
}

std::vector<SubjectPoint> HistoryStore::SubjectTrend(std::string_view SubjectCode) const {
  // The students of every version of the subject's sections: none or a number.
  std::unordered_map<int64_t, std::optional<int64_t>> Students;
  {
    Statement Stmt(Impl_->Db,
                   "SELECT v.id, v.students FROM sections s JOIN versions v ON v.section_id = s.id "
                   "WHERE s.subjectcode = ?");
    Stmt.BindBlob(1, SubjectCode);
    while (Stmt.Step()) Students.emplace(Stmt.Int(0), WholeNumber(Stmt.Blob(1)));
  }
  std::vector<SubjectPoint> Points;
  Statement Stmt(Impl_->Db, "SELECT id, finished_at, positions FROM harvests ORDER BY finished_at, id");
  while (Stmt.Step()) {
    SubjectPoint& Point = Points.emplace_back();
    Point.HarvestId = Stmt.Int(0);
    Point.FinishedAt = Stmt.Int(1);
    if (Students.empty()) continue;
    for (const int64_t VersionId : DecodePositions(Stmt.Blob(2), Impl_->Db.Path())) {
      const auto Found = Students.find(VersionId);
      if (Found == Students.end()) continue;
      ++Point.Sections;
      if (Found->second) {
        Point.Students += *Found->second;
      } else {
        ++Point.Uncounted;
      }
    }
  }
  return Points;
}

std::vector<FieldPoint> HistoryStore::SectionTrend(const SectionKey& Key, size_t FieldIndex) const {
  if (FieldIndex >= harvest::kFieldCount)
    throw HistoryUsageError("there are " + std::to_string(harvest::kFieldCount) + " fields; no field " +
                            std::to_string(FieldIndex));
  std::unordered_map<int64_t, std::string> Values;
  Statement FindSection(Impl_->Db,
                        "SELECT id FROM sections WHERE year = ? AND semester = ? AND subjectcode = ? AND "
                        "coursecode = ? AND divisionscode = ? AND classsection = ?");
  for (size_t k = 0; k < Key.size(); ++k) FindSection.BindBlob(static_cast<int>(k + 1), Key[k]);
  if (FindSection.Step()) {
    Statement Stmt(Impl_->Db, "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE section_id = ?");
    Stmt.Bind(1, FindSection.Int(0));
    while (Stmt.Step()) Values.emplace(Stmt.Int(0), Stmt.Blob(static_cast<int>(FieldIndex + 1)));
  }
  std::vector<FieldPoint> Points;
  Statement Stmt(Impl_->Db, "SELECT id, finished_at, positions FROM harvests ORDER BY finished_at, id");
  while (Stmt.Step()) {
    FieldPoint& Point = Points.emplace_back();
    Point.HarvestId = Stmt.Int(0);
    Point.FinishedAt = Stmt.Int(1);
    if (Values.empty()) continue;
    for (const int64_t VersionId : DecodePositions(Stmt.Blob(2), Impl_->Db.Path())) {
      const auto Found = Values.find(VersionId);
      if (Found == Values.end()) continue;
      Point.Value = Found->second;
      break;
    }
  }
  return Points;
}

std::vector<harvest::HarvestRow> HistoryStore::SubjectSections(int64_t Id,
                                                               std::string_view SubjectCode) const {
  std::vector<harvest::HarvestRow> Rows = this->Rows(Id);
  std::erase_if(Rows, [&](const harvest::HarvestRow& Row) { return Row[kSubjectCode] != SubjectCode; });
  return Rows;
}

std::vector<SubjectName> HistoryStore::Subjects() const {
  // The name the latest version gives; versions are numbered in the order they came.
  Statement Stmt(Impl_->Db, "SELECT subjectcode, subject FROM versions ORDER BY id");
  std::vector<SubjectName> List;
  std::unordered_map<std::string, size_t> Index;
  while (Stmt.Step()) {
    std::string Code(Stmt.Blob(0));
    const auto [Where, New] = Index.try_emplace(Code, List.size());
    if (New) List.push_back({std::move(Code), {}});
    List[Where->second].Name = Stmt.Blob(1);
  }
  std::sort(List.begin(), List.end(),
            [](const SubjectName& a, const SubjectName& b) { return a.Code < b.Code; });
  return List;
}

}  // namespace zelkor::history
