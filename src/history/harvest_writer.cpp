#include "history/harvest_writer.h"

#include <array>
#include <cstring>

#include "harvest/csv_row.h"
#include "history/crawl_order.h"
#include "history/store_impl.h"
#include "text/sha256.h"
#include "text/utf8.h"

namespace zelkor::history {

namespace {

// The fields a section is known by, and the others, each as its record index.
constexpr std::array<size_t, 6> kKeyFields = {11, 12, 5, 1, 8, 10};
constexpr std::array<size_t, 13> kOtherFields = {0, 2, 3, 4, 6, 7, 9, 13, 14, 15, 16, 17, 18};

void AppendId(std::string& Key, int64_t Id) {
  char Bytes[sizeof Id];
  std::memcpy(Bytes, &Id, sizeof Id);
  Key.append(Bytes, sizeof Id);
}

// A section's identity, its six key values, into Key.
void SectionKeyOf(const std::array<int64_t, 6>& Ids, std::string& Key) {
  Key.clear();
  for (const int64_t Id : Ids) AppendId(Key, Id);
}

// A version's identity, into Key: its section, its other values and, where
// the row's bytes are not what the harvest's quoting gives, those bytes (by
// their digest: they may be long).
void VersionKeyOf(int64_t SectionId, const std::array<int64_t, 13>& Ids, const std::string_view* Raw,
                  std::string& Key) {
  Key.clear();
  AppendId(Key, SectionId);
  for (const int64_t Id : Ids) AppendId(Key, Id);
  if (Raw) Key.append("\x01").append(Sha256Bytes(*Raw));
}

// The id Map holds for Key, made 0 where it holds none; Key is copied only then.
int64_t& Entry(std::unordered_map<std::string, int64_t, BytesHash, std::equal_to<>>& Map,
               const std::string& Key) {
  const auto Found = Map.find(std::string_view(Key));
  return Found != Map.end() ? Found->second : Map[Key];
}

// What a value is known by in memory: short ones by their bytes, long ones
// by their digest (the two never meet: a digest key is longer than any short
// value and begins with a byte that marks it), so that memory does not hold
// every long value a history has seen.
constexpr size_t kShortValue = 64;
std::string LongValueKey(std::string_view Bytes) {
  std::string Key(kShortValue + 1, '\0');
  Key[0] = '\xff';
  Key.append(Sha256Bytes(Bytes));
  return Key;
}

}  // namespace

int64_t BulletinFor(Database& Db, std::string_view SubjectsURL) {
  Statement Find(Db, "SELECT id FROM bulletins WHERE subjects_url = :url");
  Find.BindBlob(":url", SubjectsURL);
  if (Find.Step()) return Find.Int("id");
  Statement Add(Db, "INSERT INTO bulletins(subjects_url) VALUES(:url)");
  Add.BindBlob(":url", SubjectsURL).Step();
  return Db.LastInsertId();
}

HarvestWriter::HarvestWriter(Database& Db)
    : Db_(Db),
      AddValue_(Db, "INSERT INTO field_values(bytes, text) VALUES(:bytes, :text)"),
      AddSection_(
          Db,
          "INSERT INTO sections(year, semester, subjectcode, coursecode, divisionscode, classsection) "
          "VALUES(:year, :semester, :subjectcode, :coursecode, :divisionscode, :classsection)"),
      AddVersion_(
          Db,
          "INSERT INTO versions(section_id, course, department, departmentcode, subject, division, "
          "divisioncode, classname, instructor, students, school, time, location, callnumber, raw) "
          "VALUES(:section_id, :course, :department, :departmentcode, :subject, :division, "
          ":divisioncode, :classname, :instructor, :students, :school, :time, :location, :callnumber, "
          ":raw)"),
      AddPlacement_(
          Db,
          "INSERT INTO placements(bulletin_id, version_id, sort_key, first_harvest_id, "
          "last_harvest_id) VALUES(:bulletin_id, :version_id, :sort_key, :harvest_id, :harvest_id)"),
      Extend_(Db,
              "UPDATE placements SET last_harvest_id = :harvest_id WHERE bulletin_id = :bulletin_id AND "
              "first_harvest_id <= :previous_id AND last_harvest_id >= :previous_id"),
      Restore_(Db, "UPDATE placements SET last_harvest_id = :last_harvest_id WHERE id = :id") {
  {
    Statement All(Db, "SELECT id, bytes FROM field_values");
    const Column Id = All.Named("id"), Value = All.Named("bytes");
    while (All.Step()) {
      const std::string_view Bytes = All.Blob(Value);
      if (Bytes.size() <= kShortValue) {
        Values_.emplace(Bytes, All.Int(Id));
      } else {
        Values_.emplace(LongValueKey(Bytes), All.Int(Id));
      }
    }
  }
  {
    Statement All(
        Db, "SELECT id, year, semester, subjectcode, coursecode, divisionscode, classsection FROM sections");
    std::array<Column, 6> Keys;
    for (size_t k = 0; k < Keys.size(); ++k) Keys[k] = All.Named(kKeyColumns[k]);
    const Column Id = All.Named("id");
    while (All.Step()) {
      std::array<int64_t, 6> Ids;
      for (size_t k = 0; k < Ids.size(); ++k) Ids[k] = All.Int(Keys[k]);
      SectionKeyOf(Ids, SectionKey_);
      Sections_.emplace(SectionKey_, All.Int(Id));
    }
  }
  {
    Statement All(
        Db,
        "SELECT id, section_id, course, department, departmentcode, subject, division, divisioncode, "
        "classname, instructor, students, school, time, location, callnumber, raw FROM versions");
    std::array<Column, 13> Fields;
    for (size_t f = 0; f < Fields.size(); ++f) Fields[f] = All.Named(FieldColumn(kOtherFields[f]));
    const Column Id = All.Named("id"), Section = All.Named("section_id"), RawColumn = All.Named("raw");
    while (All.Step()) {
      std::array<int64_t, 13> Ids;
      for (size_t f = 0; f < Ids.size(); ++f) Ids[f] = All.Int(Fields[f]);
      const std::string_view Raw = All.Blob(RawColumn);
      VersionKeyOf(All.Int(Section), Ids, All.IsNull(RawColumn) ? nullptr : &Raw, VersionKey_);
      Versions_.emplace(VersionKey_, All.Int(Id));
    }
  }
}

int64_t HarvestWriter::ValueId(std::string_view Bytes) {
  const std::string Long = Bytes.size() > kShortValue ? LongValueKey(Bytes) : std::string();
  const auto Found = Long.empty() ? Values_.find(Bytes) : Values_.find(Long);
  if (Found != Values_.end()) return Found->second;
  // The views show a value as text: its bytes where they are UTF-8 that any
  // client can read, else what an export for people makes of them (UTF-8
  // as it is, other bytes as Windows-1252).
  const bool Readable = IsValidUtf8(Bytes) && Bytes.find('\0') == std::string_view::npos;
  const std::string Text = Readable ? std::string() : Decoder_.Decode(Bytes);
  AddValue_.BindBlob(":bytes", Bytes);
  if (Readable) {
    AddValue_.BindNull(":text");
  } else {
    AddValue_.BindText(":text", Text);
  }
  AddValue_.Step();
  AddValue_.Reset();
  const int64_t Id = Db_.LastInsertId();
  Values_.emplace(Long.empty() ? std::string(Bytes) : Long, Id);
  return Id;
}

void HarvestWriter::Prepare(int64_t BulletinId) {
  int64_t Latest = 0;
  if (BulletinId != 0) {
    Statement Find(Db_, "SELECT coalesce(max(id), 0) AS id FROM harvests WHERE bulletin_id = :bulletin_id");
    Find.Bind(":bulletin_id", BulletinId).Step();
    Latest = Find.Int("id");
  }
  ReadPrevious(BulletinId, Latest);
  Prepared_ = true;
  PreparedBulletinId_ = BulletinId;
}

void HarvestWriter::Begin(int64_t HarvestId, int64_t BulletinId) {
  HarvestId_ = HarvestId;
  BulletinId_ = BulletinId;
  Rows_.clear();
  Match_.clear();
  NextUnmatched_.clear();
  Statement Latest(
      Db_,
      "SELECT coalesce(max(id), 0) AS id FROM harvests WHERE bulletin_id = :bulletin_id AND id < "
      ":harvest_id");
  Latest.Bind(":bulletin_id", BulletinId).Bind(":harvest_id", HarvestId).Step();
  const int64_t PreviousId = Latest.Int("id");
  const bool ReadAhead = Prepared_ && PreparedBulletinId_ == BulletinId && PreviousId_ == PreviousId;
  Prepared_ = false;
  if (!ReadAhead) ReadPrevious(BulletinId, PreviousId);
}

void HarvestWriter::ReadPrevious(int64_t BulletinId, int64_t PreviousId) {
  PreviousId_ = PreviousId;
  Previous_.clear();
  Unmatched_.clear();
  if (PreviousId_ == 0) return;
  Statement Held(Db_,
                 "SELECT id, version_id, sort_key, last_harvest_id FROM placements WHERE bulletin_id = "
                 ":bulletin_id AND first_harvest_id <= :previous_id AND last_harvest_id >= :previous_id "
                 "ORDER BY sort_key");
  Held.Bind(":bulletin_id", BulletinId).Bind(":previous_id", PreviousId_);
  const Column Id = Held.Named("id"), Version = Held.Named("version_id"), SortKey = Held.Named("sort_key"),
               Last = Held.Named("last_harvest_id");
  while (Held.Step()) {
    const Placement P{Held.Int(Id), Held.Int(Version), Held.Int(SortKey), Held.Int(Last)};
    Unmatched_[P.VersionId].push_back(static_cast<int64_t>(Previous_.size()));
    Previous_.push_back(P);
  }
}

int64_t HarvestWriter::Add(const harvest::HarvestRow& Row, std::string_view Text) {
  std::array<int64_t, 6> KeyIds;
  for (size_t k = 0; k < KeyIds.size(); ++k) KeyIds[k] = ValueId(Row[kKeyFields[k]]);
  std::array<int64_t, 13> OtherIds;
  for (size_t f = 0; f < OtherIds.size(); ++f) OtherIds[f] = ValueId(Row[kOtherFields[f]]);
  SectionKeyOf(KeyIds, SectionKey_);
  int64_t& SectionId = Entry(Sections_, SectionKey_);
  if (SectionId == 0) {
    for (size_t k = 0; k < KeyIds.size(); ++k) AddSection_.Bind(std::string(":") + kKeyColumns[k], KeyIds[k]);
    AddSection_.Step();
    AddSection_.Reset();
    SectionId = Db_.LastInsertId();
  }
  // The row's bytes decide its version: kept whole only where the harvest's
  // quoting would not give them back.
  Written_.clear();
  harvest::AppendCsvRow(Written_, Row, harvest::ControlBytes::Keep, false);
  const bool Plain = Written_ == Text;
  VersionKeyOf(SectionId, OtherIds, Plain ? nullptr : &Text, VersionKey_);
  int64_t& VersionId = Entry(Versions_, VersionKey_);
  if (VersionId == 0) {
    AddVersion_.Bind(":section_id", SectionId);
    for (size_t f = 0; f < OtherIds.size(); ++f)
      AddVersion_.Bind(FieldParameter(kOtherFields[f]), OtherIds[f]);
    if (Plain) {
      AddVersion_.BindNull(":raw");
    } else {
      AddVersion_.BindBlob(":raw", Text);
    }
    AddVersion_.Step();
    AddVersion_.Reset();
    VersionId = Db_.LastInsertId();
  }
  AddVersion(VersionId);
  return VersionId;
}

void HarvestWriter::AddVersion(int64_t VersionId) {
  Rows_.push_back(VersionId);
  int64_t Earlier = -1;
  if (const auto Found = Unmatched_.find(VersionId); Found != Unmatched_.end()) {
    size_t& Next = NextUnmatched_[VersionId];
    if (Next < Found->second.size()) Earlier = Found->second[Next++];
  }
  Match_.push_back(Earlier);
}

int64_t HarvestWriter::End() {
  std::vector<int64_t> PreviousKeys;
  PreviousKeys.reserve(Previous_.size());
  for (const Placement& P : Previous_) PreviousKeys.push_back(P.SortKey);
  const OrderPlan Plan = PlanOrder(PreviousKeys, Match_);
  // Every placement of the harvest before goes on, then those this one does
  // not continue are given back their end: one statement for the many.
  std::vector<bool> Continued(Previous_.size(), false);
  for (const int64_t Earlier : Plan.Continues)
    if (Earlier >= 0) Continued[static_cast<size_t>(Earlier)] = true;
  if (PreviousId_ != 0) {
    Extend_.Bind(":harvest_id", HarvestId_)
        .Bind(":bulletin_id", BulletinId_)
        .Bind(":previous_id", PreviousId_);
    Extend_.Step();
    Extend_.Reset();
    for (size_t i = 0; i < Previous_.size(); ++i) {
      if (Continued[i]) continue;
      Restore_.Bind(":last_harvest_id", Previous_[i].LastHarvestId).Bind(":id", Previous_[i].Id).Step();
      Restore_.Reset();
    }
  }
  for (size_t r = 0; r < Rows_.size(); ++r) {
    if (Plan.Continues[r] >= 0) continue;
    AddPlacement_.Bind(":bulletin_id", BulletinId_)
        .Bind(":version_id", Rows_[r])
        .Bind(":sort_key", Plan.Keys[r])
        .Bind(":harvest_id", HarvestId_)
        .Step();
    AddPlacement_.Reset();
  }
  return static_cast<int64_t>(Rows_.size());
}

}  // namespace zelkor::history
