// Reading the history: harvests listed, exported and compared, and how a
// scope or a section went over time, each answered from the tables and views
// of the schema.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "export/text_decoder.h"
#include "harvest/csv_row.h"
#include "history/history.h"
#include "history/store_impl.h"
#include "text/sha256.h"
#include "text/utf8.h"

namespace zelkor::history {

namespace {

// A harvest's rows with the bytes of their fields, in crawl order.
constexpr const char* kHarvestRows =
    "SELECT v.raw, f_course.bytes AS course, f_coursecode.bytes AS coursecode, f_department.bytes AS "
    "department, "
    "f_departmentcode.bytes AS departmentcode, f_subject.bytes AS subject, f_subjectcode.bytes AS "
    "subjectcode, "
    "f_division.bytes AS division, f_divisioncode.bytes AS divisioncode, f_divisionscode.bytes AS "
    "divisionscode, f_classname.bytes AS classname, f_classsection.bytes AS classsection, f_year.bytes AS "
    "year, "
    "f_semester.bytes AS semester, f_instructor.bytes AS instructor, f_students.bytes AS students, "
    "f_school.bytes AS school, f_time.bytes AS time, f_location.bytes AS location, f_callnumber.bytes AS "
    "callnumber "
    "FROM harvests h "
    "JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
    "p.last_harvest_id "
    "JOIN versions v ON v.id = p.version_id "
    "JOIN sections s ON s.id = v.section_id "
    "JOIN field_values f_course ON f_course.id = v.course "
    "JOIN field_values f_coursecode ON f_coursecode.id = s.coursecode "
    "JOIN field_values f_department ON f_department.id = v.department "
    "JOIN field_values f_departmentcode ON f_departmentcode.id = v.departmentcode "
    "JOIN field_values f_subject ON f_subject.id = v.subject "
    "JOIN field_values f_subjectcode ON f_subjectcode.id = s.subjectcode "
    "JOIN field_values f_division ON f_division.id = v.division "
    "JOIN field_values f_divisioncode ON f_divisioncode.id = v.divisioncode "
    "JOIN field_values f_divisionscode ON f_divisionscode.id = s.divisionscode "
    "JOIN field_values f_classname ON f_classname.id = v.classname "
    "JOIN field_values f_classsection ON f_classsection.id = s.classsection "
    "JOIN field_values f_year ON f_year.id = s.year "
    "JOIN field_values f_semester ON f_semester.id = s.semester "
    "JOIN field_values f_instructor ON f_instructor.id = v.instructor "
    "JOIN field_values f_students ON f_students.id = v.students "
    "JOIN field_values f_school ON f_school.id = v.school "
    "JOIN field_values f_time ON f_time.id = v.time "
    "JOIN field_values f_location ON f_location.id = v.location "
    "JOIN field_values f_callnumber ON f_callnumber.id = v.callnumber "
    "WHERE h.id = :id ORDER BY p.sort_key";

// One version's row by its id: the raw bytes and the 19 fields.
constexpr const char* kVersionRow =
    "SELECT v.raw, f_course.bytes AS course, f_coursecode.bytes AS coursecode, f_department.bytes AS "
    "department, "
    "f_departmentcode.bytes AS departmentcode, f_subject.bytes AS subject, f_subjectcode.bytes AS "
    "subjectcode, "
    "f_division.bytes AS division, f_divisioncode.bytes AS divisioncode, f_divisionscode.bytes AS "
    "divisionscode, f_classname.bytes AS classname, f_classsection.bytes AS classsection, f_year.bytes AS "
    "year, "
    "f_semester.bytes AS semester, f_instructor.bytes AS instructor, f_students.bytes AS students, "
    "f_school.bytes AS school, f_time.bytes AS time, f_location.bytes AS location, f_callnumber.bytes AS "
    "callnumber "
    "FROM versions v "
    "JOIN sections s ON s.id = v.section_id "
    "JOIN field_values f_course ON f_course.id = v.course "
    "JOIN field_values f_coursecode ON f_coursecode.id = s.coursecode "
    "JOIN field_values f_department ON f_department.id = v.department "
    "JOIN field_values f_departmentcode ON f_departmentcode.id = v.departmentcode "
    "JOIN field_values f_subject ON f_subject.id = v.subject "
    "JOIN field_values f_subjectcode ON f_subjectcode.id = s.subjectcode "
    "JOIN field_values f_division ON f_division.id = v.division "
    "JOIN field_values f_divisioncode ON f_divisioncode.id = v.divisioncode "
    "JOIN field_values f_divisionscode ON f_divisionscode.id = s.divisionscode "
    "JOIN field_values f_classname ON f_classname.id = v.classname "
    "JOIN field_values f_classsection ON f_classsection.id = s.classsection "
    "JOIN field_values f_year ON f_year.id = s.year "
    "JOIN field_values f_semester ON f_semester.id = s.semester "
    "JOIN field_values f_instructor ON f_instructor.id = v.instructor "
    "JOIN field_values f_students ON f_students.id = v.students "
    "JOIN field_values f_school ON f_school.id = v.school "
    "JOIN field_values f_time ON f_time.id = v.time "
    "JOIN field_values f_location ON f_location.id = v.location "
    "JOIN field_values f_callnumber ON f_callnumber.id = v.callnumber "
    "WHERE v.id = :version_id";

// The versions of harvest :id's rows in crawl order.
constexpr const char* kHarvestOrder =
    "SELECT p.version_id FROM harvests h "
    "JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
    "p.last_harvest_id "
    "WHERE h.id = :id ORDER BY p.sort_key";

// Calls Each(Row, Raw) for every row of harvest Id in crawl order; Raw is the
// row's bytes where they are not what the quoting gives, else empty.
template <typename Function>
void ForEachRow(Database& Db, int64_t Id, Function&& Each) {
  Statement Rows(Db, kHarvestRows);
  Rows.Bind(":id", Id);
  harvest::HarvestRow Row;
  while (Rows.Step()) {
    for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Rows.Blob(FieldColumn(f));
    Each(Row, Rows.IsNull("raw") ? std::optional<std::string_view>() : Rows.Blob("raw"));
  }
}

// The same one row at a time: the order first, of the version ids alone, then
// each row by its version. ForEachRow's one query sorts whole rows, which
// SQLite holds all at once; this holds one, whatever the harvest's size.
template <typename Function>
void StreamRows(Database& Db, int64_t Id, Function&& Each) {
  std::vector<int64_t> Versions;
  {
    Statement Order(Db, kHarvestOrder);
    Order.Bind(":id", Id);
    while (Order.Step()) Versions.push_back(Order.Int("version_id"));
  }
  Statement Rows(Db, kVersionRow);
  harvest::HarvestRow Row;
  for (const int64_t Version : Versions) {
    Rows.Bind(":version_id", Version);
    // A version that is missing leaves the harvest short of rows, which the caller tells as damage.
    if (Rows.Step()) {
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Rows.Blob(FieldColumn(f));
      Each(Row, Rows.IsNull("raw") ? std::optional<std::string_view>() : Rows.Blob("raw"));
    }
    Rows.Reset();
  }
}

// Bytes as the views show them: as they are where they are readable UTF-8,
// else as field_values.text holds them.
std::string ViewText(std::string_view Bytes) {
  if (IsValidUtf8(Bytes) && Bytes.find('\0') == std::string_view::npos) return std::string(Bytes);
  exporting::TextDecoder Decoder;
  return Decoder.Decode(Bytes);
}

// The bulletin whose subjects URL is SubjectsURL: 0 for every harvest, -1 for
// one the history does not hold.
int64_t BulletinOf(Database& Db, std::string_view SubjectsURL) {
  if (SubjectsURL.empty()) return 0;
  Statement Find(Db, "SELECT id FROM bulletins WHERE subjects_url = :url");
  Find.BindBlob(":url", SubjectsURL);
  return Find.Step() ? Find.Int("id") : -1;
}

// Every harvest (of bulletin BulletinId, unless 0) as Point, in the order of
// the list, with Fill giving each its figures.
template <typename Point>
std::vector<Point> EveryHarvest(Database& Db, int64_t BulletinId) {
  Statement All(Db,
                "SELECT id, finished_at FROM harvests WHERE :bulletin_id = 0 OR bulletin_id = :bulletin_id "
                "ORDER BY finished_at, id");
  All.Bind(":bulletin_id", BulletinId);
  std::vector<Point> Points;
  while (All.Step()) {
    Point& P = Points.emplace_back();
    P.HarvestId = All.Int("id");
    P.FinishedAt = All.Int("finished_at");
  }
  return Points;
}

}  // namespace

void HistoryStore::Impl::DamagedRows(int64_t Id) {
  throw HistoryError(Db.Path(), "the list of rows of harvest " + std::to_string(Id) +
                                    " is damaged (its placements do not give the rows it recorded); " +
                                    DamagedAdvice(Db.Path()));
}

void HistoryStore::Impl::NoHarvest(int64_t Id) {
  // A damaged page can hide a harvest: that is not its absence.
  RefuseDamaged();
  throw NoSuchHarvestError("there is no harvest " + std::to_string(Id) + " in " + Db.Path());
}

std::vector<HarvestInfo> HistoryStore::ListHarvests() const {
  Statement Stmt(Impl_->Db,
                 std::string("SELECT ") + Impl::kInfoColumns + " FROM harvests ORDER BY finished_at, id");
  std::vector<HarvestInfo> List;
  while (Stmt.Step()) List.push_back(Impl::InfoAt(Stmt));
  Impl_->CheckUnchanged();
  return List;
}

HarvestInfo HistoryStore::Harvest(int64_t Id) const {
  Statement Stmt(Impl_->Db, std::string("SELECT ") + Impl::kInfoColumns + " FROM harvests WHERE id = :id");
  Stmt.Bind(":id", Id);
  if (!Stmt.Step()) Impl_->NoHarvest(Id);
  Impl_->CheckUnchanged();
  return Impl::InfoAt(Stmt);
}

std::string HistoryStore::ExportCsv(int64_t Id) const {
  std::string Bytes;
  ExportCsv(Id, [&Bytes](std::string_view Row) { Bytes.append(Row); });
  return Bytes;
}

void HistoryStore::ExportCsv(int64_t Id, const std::function<void(std::string_view)>& Write) const {
  const HarvestInfo Info = Harvest(Id);
  Sha256Stream Digest;
  std::string Line;
  int64_t Rows = 0;
  StreamRows(Impl_->Db, Id, [&](const harvest::HarvestRow& Row, std::optional<std::string_view> Raw) {
    Line = Raw ? std::string(*Raw) : harvest::RowText(Row);
    Line += "\r\n";
    Digest.Update(Line);
    Write(Line);
    ++Rows;
  });
  if (Rows != Info.Rows) Impl_->DamagedRows(Id);
  if (Digest.FinishHex() != Info.CsvSha256) {
    throw HistoryError(Impl_->Db.Path(),
                       "harvest " + std::to_string(Id) +
                           " does not come back as it was recorded (its SHA-256 differs); the "
                           "database is damaged; " +
                           DamagedAdvice(Impl_->Db.Path()));
  }
  Impl_->CheckUnchanged();
}

std::vector<harvest::HarvestRow> HistoryStore::Rows(int64_t Id) const {
  const HarvestInfo Info = Harvest(Id);
  std::vector<harvest::HarvestRow> Rows;
  Rows.reserve(static_cast<size_t>(Info.Rows));
  ForEachRow(Impl_->Db, Id, [&Rows](const harvest::HarvestRow& Row, std::optional<std::string_view>) {
    Rows.push_back(Row);
  });
  if (static_cast<int64_t>(Rows.size()) != Info.Rows) Impl_->DamagedRows(Id);
  Impl_->CheckUnchanged();
  return Rows;
}

StoredDiff HistoryStore::Compare(int64_t OldId, int64_t NewId, const std::vector<size_t>& Key) const {
  StoredDiff Result;
  Result.Old = Rows(OldId);
  Result.New = Rows(NewId);
  Result.Diff = diff::CompareHarvests(Result.Old, Result.New, Key);
  return Result;
}

std::vector<TrendPoint> HistoryStore::EnrollmentTrend(const TrendScope& Scope) const {
  Database& Db = Impl_->Db;
  const int64_t BulletinId = BulletinOf(Db, Scope.SubjectsURL);
  std::vector<TrendPoint> Points = EveryHarvest<TrendPoint>(Db, BulletinId);
  std::string Sql;
  switch (Scope.What) {
    case TrendScope::Kind::kSubject:
      Sql = "SELECT harvest_id, sections, students, uncounted FROM subject_trend WHERE subjectcode = :code";
      break;
    case TrendScope::Kind::kDepartment:
    case TrendScope::Kind::kBulletin:
      Sql = std::string(
                "SELECT harvest_id, count(*) AS sections, coalesce(sum(enrollment), 0) AS students, "
                "count(*) - count(enrollment) AS uncounted FROM harvest_sections ") +
            (Scope.What == TrendScope::Kind::kDepartment ? "WHERE departmentcode = :code " : "") +
            "GROUP BY harvest_id";
      break;
  }
  Statement Figures(Db, Sql);
  if (Scope.What != TrendScope::Kind::kBulletin) Figures.BindText(":code", ViewText(Scope.Code));
  std::unordered_map<int64_t, TrendPoint*> ById;
  for (TrendPoint& P : Points) ById.emplace(P.HarvestId, &P);
  while (Figures.Step()) {
    const auto Found = ById.find(Figures.Int("harvest_id"));
    if (Found == ById.end()) continue;
    Found->second->Sections = Figures.Int("sections");
    Found->second->Students = Figures.Int("students");
    Found->second->Uncounted = Figures.Int("uncounted");
  }
  Impl_->CheckUnchanged();
  return Points;
}

std::vector<TrendPoint> HistoryStore::SubjectTrend(std::string_view SubjectCode) const {
  return EnrollmentTrend({TrendScope::Kind::kSubject, std::string(SubjectCode), {}});
}

std::vector<FieldPoint> HistoryStore::SectionTrend(const SectionKey& Key, size_t FieldIndex,
                                                   std::string_view SubjectsURL) const {
  if (FieldIndex >= harvest::kFieldCount)
    throw HistoryUsageError("there are " + std::to_string(harvest::kFieldCount) + " fields; no field " +
                            std::to_string(FieldIndex));
  Database& Db = Impl_->Db;
  std::vector<FieldPoint> Points = EveryHarvest<FieldPoint>(Db, BulletinOf(Db, SubjectsURL));
  std::unordered_map<int64_t, FieldPoint*> ById;
  for (FieldPoint& P : Points) ById.emplace(P.HarvestId, &P);
  // The first row of the section in each harvest's crawl order.
  Statement Values(Db,
                   "SELECT harvest_id, " + std::string(FieldColumn(FieldIndex)) +
                       " AS value FROM harvest_sections WHERE year = :year AND semester = :semester AND "
                       "subjectcode = :subjectcode AND coursecode = :coursecode AND divisionscode = "
                       ":divisionscode AND classsection = :classsection ORDER BY harvest_id, crawl_order");
  for (size_t k = 0; k < Key.size(); ++k)
    Values.BindText(std::string(":") + kKeyColumns[k], ViewText(Key[k]));
  while (Values.Step()) {
    const auto Found = ById.find(Values.Int("harvest_id"));
    if (Found == ById.end() || Found->second->Value) continue;
    Found->second->Value = std::string(Values.Blob("value"));
  }
  Impl_->CheckUnchanged();
  return Points;
}

std::vector<harvest::HarvestRow> HistoryStore::SubjectSections(int64_t Id,
                                                               std::string_view SubjectCode) const {
  std::vector<harvest::HarvestRow> Rows = this->Rows(Id);
  constexpr size_t kSubjectCode = 5;
  std::erase_if(Rows, [&](const harvest::HarvestRow& Row) { return Row[kSubjectCode] != SubjectCode; });
  return Rows;
}

std::vector<SubjectName> HistoryStore::Subjects() const {
  Database& Db = Impl_->Db;
  // Each bulletin's harvests in id order, as placements span them, and the
  // latest (by finished time, then id) in any run of them, by a table of the
  // latest in runs of 1, 2, 4 ... harvests.
  struct Held {
    UnixTime FinishedAt;
    int64_t Id;
    auto operator<=>(const Held&) const = default;
  };
  struct Bulletin {
    std::vector<int64_t> Ids;
    std::vector<std::vector<Held>> Latest;
  };
  std::unordered_map<int64_t, Bulletin> Bulletins;
  {
    Statement All(Db, "SELECT id, finished_at, bulletin_id FROM harvests ORDER BY id");
    while (All.Step()) {
      Bulletin& B = Bulletins[All.Int("bulletin_id")];
      B.Ids.push_back(All.Int("id"));
      if (B.Latest.empty()) B.Latest.emplace_back();
      B.Latest[0].push_back({All.Int("finished_at"), All.Int("id")});
    }
  }
  for (auto& [Id, B] : Bulletins) {
    for (size_t Width = 1; Width * 2 <= B.Ids.size(); Width *= 2) {
      const std::vector<Held>& Half = B.Latest.back();
      std::vector<Held> Next(B.Ids.size() - Width * 2 + 1);
      for (size_t i = 0; i < Next.size(); ++i) Next[i] = std::max(Half[i], Half[i + Width]);
      B.Latest.push_back(std::move(Next));
    }
  }
  // A subject is named as the latest harvest holding one of its versions names it.
  std::unordered_map<std::string, std::pair<Held, std::string>> Names;
  Statement Placed(Db,
                   "SELECT p.bulletin_id, p.first_harvest_id, p.last_harvest_id, f.subjectcode, f.subject "
                   "FROM placements p JOIN version_fields f ON f.version_id = p.version_id");
  while (Placed.Step()) {
    const auto Found = Bulletins.find(Placed.Int("bulletin_id"));
    if (Found == Bulletins.end()) continue;
    const Bulletin& B = Found->second;
    const auto First = std::lower_bound(B.Ids.begin(), B.Ids.end(), Placed.Int("first_harvest_id"));
    const auto End = std::upper_bound(B.Ids.begin(), B.Ids.end(), Placed.Int("last_harvest_id"));
    if (First >= End) continue;
    const auto Low = static_cast<size_t>(First - B.Ids.begin());
    const auto Count = static_cast<size_t>(End - First);
    size_t Level = 0;
    while ((size_t{2} << Level) <= Count) ++Level;
    const Held Latest = std::max(B.Latest[Level][Low], B.Latest[Level][Low + Count - (size_t{1} << Level)]);
    std::string Code(Placed.Blob("subjectcode"));
    auto [Where, New] = Names.try_emplace(std::move(Code), Latest, std::string(Placed.Blob("subject")));
    if (!New && Where->second.first < Latest) Where->second = {Latest, std::string(Placed.Blob("subject"))};
  }
  std::vector<SubjectName> List;
  List.reserve(Names.size());
  for (auto& [Code, Name] : Names) List.push_back({Code, std::move(Name.second)});
  std::sort(List.begin(), List.end(),
            [](const SubjectName& a, const SubjectName& b) { return a.Code < b.Code; });
  Impl_->CheckUnchanged();
  return List;
}

}  // namespace zelkor::history
