/*
 * Records harvests in the database, storing each distinct value, section and version once and a
 * harvest's rows as placements. The constructor loads the stored ids into in-memory look-ups.
 * Begin then reads the placements of the bulletin's previous harvest, Add or AddVersion takes each
 * row in crawl order, and End writes the placements that PlanOrder decides on. Prepare may do the
 * reading ahead, and also lets KnownRow recognise unchanged lines, whose version ids can go
 * straight to AddVersion. The look-ups follow only the writer's own inserts, so a writer must be
 * dropped once those tables change elsewhere or its inserts are rolled back.
 */
#include "history/harvest_writer.h"

#include <algorithm>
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
// With kKeyFields these name the record indexes 0 to 18, each once. Their order is part of the
// look-up keys, so loading and adding must share it; kKeyFields must also run in step with
// kKeyColumns, whose names bind the same ids.
constexpr std::array<size_t, 13> kOtherFields = {0, 2, 3, 4, 6, 7, 9, 13, 14, 15, 16, 17, 18};

// Takes the id's eight raw bytes in the machine's own order, which is enough as the keys stay in
// memory. The fixed width stands in for a separator: ids 1 and 23 cannot read like 12 and 3.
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
  // A plain key is 14 ids of 8 bytes, 112 in all; the mark and the digest make the other kind
  // longer, so the two cannot meet. Null means plain, while a pointer to empty bytes would still
  // add both.
  if (Raw) Key.append("\x01").append(Sha256Bytes(*Raw));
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

bool ShownAsStored(std::string_view Bytes) {
  // A zero byte is valid UTF-8, so it needs a test of its own.
  return IsValidUtf8(Bytes) && Bytes.find('\0') == std::string_view::npos;
}

// Finds the bulletin by the exact bytes of its URL or adds it, so one more trailing slash makes
// another bulletin. Both statements bind a blob, since SQLite never holds a blob equal to a text.
int64_t BulletinFor(Database& Db, std::string_view SubjectsURL) {
  Statement Find(Db, "SELECT id FROM bulletins WHERE subjects_url = :url");
  Find.BindBlob(":url", SubjectsURL);
  if (Find.Step()) return Find.Int("id");
  Statement Add(Db, "INSERT INTO bulletins(subjects_url) VALUES(:url)");
  Add.BindBlob(":url", SubjectsURL).Step();
  return Db.LastInsertId();
}

// The statements are prepared once and reused with Bind, Step and Reset. AddPlacement_ uses one
// harvest id as both first and last, so a new placement starts as a run of one harvest. The
// loading below builds its keys with the same functions as Add and ValueId, which is why a stored
// row and an equal new one meet.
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
  // The ids run from 1 with few gaps: the largest is about the count (room
  // for more than a few hundred thousand is made as they come).
  auto Largest = [&Db](const char* Table) {
    int64_t Id = 0;
    (void)Db.TryInt(std::string("SELECT coalesce(max(id), 0) FROM ") + Table, Id);
    // Only a hint for Reserve: a largest id of 300,000 is cut to 262,144.
    return static_cast<size_t>(std::clamp<int64_t>(Id, 0, int64_t{1} << 18));
  };
  Values_.Reserve(Largest("field_values"));
  Sections_.Reserve(Largest("sections"));
  Versions_.Reserve(Largest("versions"));
  {
    Statement All(Db, "SELECT id, bytes FROM field_values");
    const Column Id = All.Named("id"), Value = All.Named("bytes");
    while (All.Step()) {
      const std::string_view Bytes = All.Blob(Value);
      const int64_t ValueId = All.Int(Id);
      if (Bytes.size() <= kShortValue) {
        const size_t Key = Values_.Add(Bytes, ValueId);
        if (ValueId > 0) {
          // ShortValues_ leads from a value's id to its key number in Values_, so that
          // LearnPreviousRows can get bytes back from ids. Ids without a short value hold kNoKey:
          // id 7 in an empty list makes eight entries, the first seven kNoKey.
          if (static_cast<size_t>(ValueId) >= ShortValues_.size()) ShortValues_.resize(ValueId + 1, kNoKey);
          ShortValues_[static_cast<size_t>(ValueId)] = Key;
        }
      } else {
        Values_.Add(LongValueKey(Bytes), ValueId);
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
      Sections_.Add(SectionKey_, All.Int(Id));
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
      Versions_.Add(VersionKey_, All.Int(Id));
    }
  }
}

int64_t HarvestWriter::ValueId(std::string_view Bytes) {
  // Long stays empty for a value of up to 64 bytes, and its emptiness then tells which key to use,
  // both here and when the new id is added.
  const std::string Long = Bytes.size() > kShortValue ? LongValueKey(Bytes) : std::string();
  if (const int64_t* Found = Values_.Find(Long.empty() ? Bytes : std::string_view(Long))) return *Found;
  // The views show a value as text: its bytes where they are UTF-8 that any
  // client can read, else what an export for people makes of them (UTF-8
  // as it is, other bytes as Windows-1252).
  const bool Readable = ShownAsStored(Bytes);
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
  Values_.Add(Long.empty() ? Bytes : std::string_view(Long), Id);
  return Id;
}

// Takes no harvest id, so the bulletin's largest one counts as the previous harvest.
// LearnPreviousRows must come second, as it uses the PreviousId_ and Previous_ that ReadPrevious
// sets. A BulletinId of 0 leaves Latest at 0, and both then only clear their lists.
void HarvestWriter::Prepare(int64_t BulletinId) {
  int64_t Latest = 0;
  if (BulletinId != 0) {
    Statement Find(Db_, "SELECT coalesce(max(id), 0) AS id FROM harvests WHERE bulletin_id = :bulletin_id");
    Find.Bind(":bulletin_id", BulletinId).Step();
    Latest = Find.Int("id");
  }
  ReadPrevious(BulletinId, Latest);
  LearnPreviousRows(BulletinId);
  Prepared_ = true;
  PreparedBulletinId_ = BulletinId;
}

void HarvestWriter::Begin(int64_t HarvestId, int64_t BulletinId) {
  HarvestId_ = HarvestId;
  BulletinId_ = BulletinId;
  Rows_.clear();
  Match_.clear();
  Statement Latest(
      Db_,
      "SELECT coalesce(max(id), 0) AS id FROM harvests WHERE bulletin_id = :bulletin_id AND id < "
      ":harvest_id");
  Latest.Bind(":bulletin_id", BulletinId).Bind(":harvest_id", HarvestId).Step();
  const int64_t PreviousId = Latest.Int("id");
  // What Prepare read serves only while its harvest is still the one before: prepared at 7, with 8
  // recorded since, Begin for 9 finds 8 and reads anew. The flag is dropped either way, so one
  // reading serves one harvest. KnownRows_ may stay, as a line leads to the same version whichever
  // harvest came before.
  const bool ReadAhead = Prepared_ && PreparedBulletinId_ == BulletinId && PreviousId_ == PreviousId;
  Prepared_ = false;
  if (!ReadAhead) ReadPrevious(BulletinId, PreviousId);
}

void HarvestWriter::ReadPrevious(int64_t BulletinId, int64_t PreviousId) {
  PreviousId_ = PreviousId;
  Previous_.clear();
  ByVersion_.clear();
  Matched_.clear();
  // 0 stands for no earlier harvest; the emptied lists leave each row unmatched.
  if (PreviousId_ == 0) return;
  Statement Held(Db_,
                 "SELECT id, version_id, sort_key, last_harvest_id FROM placements WHERE bulletin_id = "
                 ":bulletin_id AND first_harvest_id <= :previous_id AND last_harvest_id >= :previous_id "
                 "ORDER BY sort_key");
  Held.Bind(":bulletin_id", BulletinId).Bind(":previous_id", PreviousId_);
  const Column Id = Held.Named("id"), Version = Held.Named("version_id"), SortKey = Held.Named("sort_key"),
               Last = Held.Named("last_harvest_id");
  while (Held.Step())
    Previous_.push_back({Held.Int(Id), Held.Int(Version), Held.Int(SortKey), Held.Int(Last)});
  ByVersion_.reserve(Previous_.size());
  for (size_t i = 0; i < Previous_.size(); ++i)
    ByVersion_.emplace_back(Previous_[i].VersionId, static_cast<int64_t>(i));
  // Ordered by version, then by index, so that AddVersion can search by version and meets its
  // repeats in crawl order. Matched_ counts the repeats taken, at the position of the version's
  // first pair.
  std::sort(ByVersion_.begin(), ByVersion_.end());
  Matched_.assign(ByVersion_.size(), 0);
}

// Writes out the CSV line of the versions the previous harvest held, from their stored values, so
// that KnownRow can tell an unchanged line by its bytes alone. A version held by several rows is
// read once.
void HarvestWriter::LearnPreviousRows(int64_t BulletinId) {
  KnownRows_.Clear();
  if (PreviousId_ == 0) return;
  Statement Held(
      Db_,
      "SELECT v.id AS version_id, s.year, s.semester, s.subjectcode, s.coursecode, s.divisionscode, "
      "s.classsection, v.course, v.department, v.departmentcode, v.subject, v.division, v.divisioncode, "
      "v.classname, v.instructor, v.students, v.school, v.time, v.location, v.callnumber, v.raw "
      "FROM versions v JOIN sections s ON s.id = v.section_id "
      "WHERE v.id IN (SELECT version_id FROM placements WHERE bulletin_id = :bulletin_id AND "
      "first_harvest_id <= :previous_id AND last_harvest_id >= :previous_id)");
  Held.Bind(":bulletin_id", BulletinId).Bind(":previous_id", PreviousId_);
  std::array<Column, harvest::kFieldCount> Fields;
  for (size_t f = 0; f < Fields.size(); ++f) Fields[f] = Held.Named(FieldColumn(f));
  const Column Version = Held.Named("version_id"), RawColumn = Held.Named("raw");
  std::array<std::string_view, harvest::kFieldCount> Row;
  KnownRows_.Reserve(Previous_.size());
  while (Held.Step()) {
    // A row kept raw (an imported file's) is never a crawl's: a crawl writes
    // its rows as the harvest's quoting gives them.
    if (!Held.IsNull(RawColumn)) continue;
    bool Whole = true;
    for (size_t f = 0; f < Fields.size() && Whole; ++f) {
      const int64_t Id = Held.Int(Fields[f]);
      // A long value is known by its digest only: its rows take the longer way.
      Whole = Id > 0 && static_cast<size_t>(Id) < ShortValues_.size() &&
              ShortValues_[static_cast<size_t>(Id)] != kNoKey;
      // The views point into the buffer of Values_, so nothing may be added to Values_ until the
      // line is written; KnownRows_ has a buffer of its own.
      if (Whole) Row[f] = Values_.KeyAt(ShortValues_[static_cast<size_t>(Id)]);
    }
    if (!Whole) continue;
    Written_.clear();
    harvest::AppendCsvRow(Written_, Row, harvest::ControlBytes::Keep, false);
    KnownRows_.Add(Written_, Held.Int(Version));
  }
}

std::optional<int64_t> HarvestWriter::KnownRow(std::string_view Line) const {
  // No answer means only that the row has to go through Add. Nothing is known without a Prepare
  // that found an earlier harvest, and a line must end in CR LF, which is cut off before the
  // look-up.
  if (KnownRows_.Empty() || Line.size() < 2 || Line.substr(Line.size() - 2) != "\r\n") return std::nullopt;
  const int64_t* Known = KnownRows_.Find(Line.substr(0, Line.size() - 2));
  if (!Known) return std::nullopt;
  return *Known;
}

int64_t HarvestWriter::Add(const harvest::HarvestRow& Row, std::string_view Text) {
  std::array<int64_t, 6> KeyIds;
  for (size_t k = 0; k < KeyIds.size(); ++k) KeyIds[k] = ValueId(Row[kKeyFields[k]]);
  std::array<int64_t, 13> OtherIds;
  for (size_t f = 0; f < OtherIds.size(); ++f) OtherIds[f] = ValueId(Row[kOtherFields[f]]);
  SectionKeyOf(KeyIds, SectionKey_);
  // 0 marks a section not stored yet, as the ids SQLite gives out begin at 1. The reference is set
  // before another key goes into Sections_, which could move the entry; VersionId below works
  // likewise.
  int64_t& SectionId = Sections_.Entry(SectionKey_);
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
  // An imported row that quotes a field needing no quotes has the same values but other bytes:
  // Plain is false, the key gets the digest, and the row becomes a version of its own with its
  // bytes in raw.
  const bool Plain = Written_ == Text;
  VersionKeyOf(SectionId, OtherIds, Plain ? nullptr : &Text, VersionKey_);
  int64_t& VersionId = Versions_.Entry(VersionKey_);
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
  // Indexes start at 0, so a pair with -1 sorts before the version's first entry and the search
  // lands on that entry.
  const auto First =
      std::lower_bound(ByVersion_.begin(), ByVersion_.end(), std::pair(VersionId, int64_t{-1}));
  if (First != ByVersion_.end() && First->first == VersionId) {
    // Repeats are paired in order: with a version at earlier rows 2 and 9, its first row now takes
    // 2, the second 9, and a third gets -1. No earlier row is taken twice, which PlanOrder
    // requires.
    uint32_t& Taken = Matched_[static_cast<size_t>(First - ByVersion_.begin())];
    const auto Next = First + Taken;
    if (Next != ByVersion_.end() && Next->first == VersionId) {
      Earlier = Next->second;
      ++Taken;
    }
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
    // For harvest 8 after 7, a run from 3 to 7 becomes 3 to 8, and Restore_ sets its end back to 7
    // if no row continues it. That old end is still in Previous_, which was read before this
    // update.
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
    // A continued row keeps its placement and sort key, and Extend_ has already carried its run
    // on, so an unchanged harvest inserts nothing here.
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
