// Reading the history: harvests listed, exported and compared, and how a
// subject or a section went over time.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "harvest/csv_row.h"
#include "history/history.h"
#include "history/positions.h"
#include "history/store_impl.h"
#include "text/sha256.h"

namespace zelkor::history {

namespace {

constexpr size_t kSubjectCode = 5;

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

}  // namespace

std::vector<int64_t> HistoryStore::Impl::Decoded(std::string_view Bytes, int64_t HarvestId) const {
  const std::string& Path = Db.Path();
  std::optional<std::vector<int64_t>> Versions = DecodePositions(Bytes);
  if (!Versions || std::any_of(Versions->begin(), Versions->end(), [](int64_t Id) { return Id < 1; }))
    throw HistoryError(Path, "the list of rows of harvest " + std::to_string(HarvestId) + " is damaged; " +
                                 DamagedAdvice(Path));
  return std::move(*Versions);
}

std::vector<int64_t> HistoryStore::Impl::Positions(int64_t Id) {
  Statement Stmt(Db, "SELECT positions FROM harvests WHERE id = :id");
  Stmt.Bind(":id", Id);
  if (!Stmt.Step()) NoHarvest(Id);
  return Decoded(Stmt.Blob("positions"), Id);
}

void HistoryStore::Impl::NoHarvest(int64_t Id) {
  // A damaged page can hide a harvest: that is not its absence.
  RefuseDamaged();
  throw HistoryUsageError("there is no harvest " + std::to_string(Id) + " in " + Db.Path() +
                          " (zelkor-cli history list shows the ids)");
}

void HistoryStore::Impl::ForEachVersion(const std::vector<int64_t>& Ids,
                                        const std::function<void(int64_t, const Statement&)>& Each) {
  std::vector<int64_t> Wanted = Ids;
  std::sort(Wanted.begin(), Wanted.end());
  Wanted.erase(std::unique(Wanted.begin(), Wanted.end()), Wanted.end());
  if (Wanted.empty()) return;
  size_t Found = 0;
  if (static_cast<int64_t>(Wanted.size()) * 4 >= Wanted.back() - Wanted.front()) {
    Statement Range(
        Db, "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE id BETWEEN :low AND :high ORDER BY id");
    Range.Bind(":low", Wanted.front()).Bind(":high", Wanted.back());
    auto Next = Wanted.begin();
    while (Next != Wanted.end() && Range.Step()) {
      const int64_t Id = Range.Int("id");
      while (Next != Wanted.end() && *Next < Id) ++Next;
      if (Next == Wanted.end() || *Next != Id) continue;
      Each(Id, Range);
      ++Found;
      ++Next;
    }
  } else {
    Statement Find(Db, "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE id = :id");
    for (const int64_t Id : Wanted) {
      Find.Bind(":id", Id);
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
    for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Stmt.Blob(FieldColumn(f));
  });
  return Rows;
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
  const std::vector<int64_t> Versions = Impl_->Positions(Id);
  // One version at a time, in the harvest's order: memory holds one row.
  Statement Find(Impl_->Db, "SELECT " ZELKOR_FIELD_COLUMNS " FROM versions WHERE id = :id");
  Sha256Stream Digest;
  harvest::HarvestRow Row;
  std::string Line;
  for (const int64_t VersionId : Versions) {
    Find.Bind(":id", VersionId);
    if (!Find.Step())
      throw HistoryError(Impl_->Db.Path(),
                         "a harvest names a version of a section that is missing; the database is damaged");
    if (!Find.IsNull("raw")) {
      Line = Find.Blob("raw");
    } else {
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Row[f] = Find.Blob(FieldColumn(f));
      Line = harvest::RowText(Row);
    }
    Find.Reset();
    Line += "\r\n";
    Digest.Update(Line);
    Write(Line);
  }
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
  const std::vector<int64_t> Versions = Impl_->Positions(Id);
  const auto Distinct = Impl_->LoadVersions(Versions);
  std::vector<harvest::HarvestRow> Rows;
  Rows.reserve(Versions.size());
  for (const int64_t VersionId : Versions) Rows.push_back(Distinct.at(VersionId));
  Impl_->CheckUnchanged();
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
  Impl_->CheckUnchanged();
  return Result;
}

std::vector<SubjectPoint> HistoryStore::SubjectTrend(std::string_view SubjectCode) const {
  // The students of every version of the subject's sections: none or a number.
  std::unordered_map<int64_t, std::optional<int64_t>> Students;
  {
    Statement Stmt(Impl_->Db,
                   "SELECT v.id, v.students FROM sections s JOIN versions v ON v.section_id = s.id "
                   "WHERE s.subjectcode = :subjectcode");
    Stmt.BindBlob(":subjectcode", SubjectCode);
    while (Stmt.Step()) Students.emplace(Stmt.Int("id"), WholeNumber(Stmt.Blob("students")));
  }
  std::vector<SubjectPoint> Points;
  Statement Stmt(Impl_->Db, "SELECT id, finished_at, positions FROM harvests ORDER BY finished_at, id");
  while (Stmt.Step()) {
    SubjectPoint& Point = Points.emplace_back();
    Point.HarvestId = Stmt.Int("id");
    Point.FinishedAt = Stmt.Int("finished_at");
    if (Students.empty()) continue;
    for (const int64_t VersionId : Impl_->Decoded(Stmt.Blob("positions"), Point.HarvestId)) {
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
  Impl_->CheckUnchanged();
  return Points;
}

std::vector<FieldPoint> HistoryStore::SectionTrend(const SectionKey& Key, size_t FieldIndex) const {
  if (FieldIndex >= harvest::kFieldCount)
    throw HistoryUsageError("there are " + std::to_string(harvest::kFieldCount) + " fields; no field " +
                            std::to_string(FieldIndex));
  std::unordered_map<int64_t, std::string> Values;
  Statement FindSection(
      Impl_->Db,
      "SELECT id FROM sections WHERE year = :year AND semester = :semester AND subjectcode = "
      ":subjectcode AND coursecode = :coursecode AND divisionscode = :divisionscode AND "
      "classsection = :classsection");
  for (size_t k = 0; k < Key.size(); ++k) FindSection.BindBlob(std::string(":") + kKeyColumns[k], Key[k]);
  if (FindSection.Step()) {
    Statement Stmt(Impl_->Db,
                   "SELECT id, " ZELKOR_FIELD_COLUMNS " FROM versions WHERE section_id = :section");
    Stmt.Bind(":section", FindSection.Int("id"));
    while (Stmt.Step()) Values.emplace(Stmt.Int("id"), Stmt.Blob(FieldColumn(FieldIndex)));
  }
  std::vector<FieldPoint> Points;
  Statement Stmt(Impl_->Db, "SELECT id, finished_at, positions FROM harvests ORDER BY finished_at, id");
  while (Stmt.Step()) {
    FieldPoint& Point = Points.emplace_back();
    Point.HarvestId = Stmt.Int("id");
    Point.FinishedAt = Stmt.Int("finished_at");
    if (Values.empty()) continue;
    for (const int64_t VersionId : Impl_->Decoded(Stmt.Blob("positions"), Point.HarvestId)) {
      const auto Found = Values.find(VersionId);
      if (Found == Values.end()) continue;
      Point.Value = Found->second;
      break;
    }
  }
  Impl_->CheckUnchanged();
  return Points;
}

std::vector<harvest::HarvestRow> HistoryStore::SubjectSections(int64_t Id,
                                                               std::string_view SubjectCode) const {
  std::vector<harvest::HarvestRow> Rows = this->Rows(Id);
  std::erase_if(Rows, [&](const harvest::HarvestRow& Row) { return Row[kSubjectCode] != SubjectCode; });
  return Rows;
}

std::vector<SubjectName> HistoryStore::Subjects() const {
  // Each version's subject, then the harvests from the latest back: the
  // first that holds a subject names it. A version keeps the harvest that
  // first brought it, which an older day imported later would not be.
  std::unordered_map<int64_t, std::pair<std::string, std::string>> OfVersion;
  {
    Statement Versions(Impl_->Db, "SELECT id, subjectcode, subject FROM versions");
    while (Versions.Step())
      OfVersion.emplace(Versions.Int("id"), std::pair{std::string(Versions.Blob("subjectcode")),
                                                      std::string(Versions.Blob("subject"))});
  }
  std::unordered_map<std::string, std::string> Names;
  Statement Harvests(Impl_->Db, "SELECT id, positions FROM harvests ORDER BY finished_at DESC, id DESC");
  while (Harvests.Step()) {
    for (const int64_t Version : Impl_->Decoded(Harvests.Blob("positions"), Harvests.Int("id"))) {
      const auto Found = OfVersion.find(Version);
      if (Found != OfVersion.end()) Names.try_emplace(Found->second.first, Found->second.second);
    }
  }
  std::vector<SubjectName> List;
  List.reserve(Names.size());
  for (auto& [Code, Name] : Names) List.push_back({Code, std::move(Name)});
  std::sort(List.begin(), List.end(),
            [](const SubjectName& a, const SubjectName& b) { return a.Code < b.Code; });
  Impl_->CheckUnchanged();
  return List;
}

}  // namespace zelkor::history
