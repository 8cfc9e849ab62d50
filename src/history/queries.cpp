// Reading the history: harvests listed, exported and compared, and how a
// scope or a section went over time, each answered from the tables and views
// of the schema.
#include <algorithm>
#include <optional>
#include <ranges>
#include <string>
#include <unordered_map>
#include <vector>

#include "diff/row_pairing.h"
#include "export/text_decoder.h"
#include "harvest/csv_row.h"
#include "history/history.h"
#include "history/store_impl.h"
#include "text/sha256.h"

namespace zelkor::history {

namespace {

// A harvest's rows as the value ids of their fields, with their places in
// crawl order. Unordered: SQLite's sorter would copy every row whole, while
// the keys alone sort in a fraction of the time.
constexpr const char* kHarvestRows =
    "SELECT p.sort_key, v.raw, v.course, s.coursecode, v.department, v.departmentcode, v.subject, "
    "s.subjectcode, "
    "v.division, v.divisioncode, s.divisionscode, v.classname, s.classsection, s.year, s.semester, "
    "v.instructor, v.students, v.school, v.time, v.location, v.callnumber "
    "FROM harvests h "
    "JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
    "p.last_harvest_id "
    "JOIN versions v ON v.id = p.version_id "
    "JOIN sections s ON s.id = v.section_id "
    "WHERE h.id = :id";

// The versions of harvest :id's rows with their places in crawl order.
constexpr const char* kHarvestOrder =
    "SELECT p.sort_key, p.version_id FROM harvests h "
    "JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
    "p.last_harvest_id "
    "WHERE h.id = :id";

// Versions' rows as the value ids of their fields, to be narrowed by id.
constexpr const char* kVersionRows =
    "SELECT v.id, v.raw, v.course, s.coursecode, v.department, v.departmentcode, v.subject, s.subjectcode, "
    "v.division, v.divisioncode, s.divisionscode, v.classname, s.classsection, s.year, s.semester, "
    "v.instructor, v.students, v.school, v.time, v.location, v.callnumber "
    "FROM versions v JOIN sections s ON s.id = v.section_id";

// Field values by id for a stream of rows, in bounded memory: the whole
// table read once where it is small (a pass costs less than a look-up per
// field), its bytes end to end in one block, else looked up as rows ask for
// them and kept while they take less than the budget (a harvest's rows share
// most of their values).
class ValueCache {
 public:
  explicit ValueCache(Database& Db) : Find_(Db, "SELECT bytes FROM field_values WHERE id = :id") {
    // One pass that gives up at the budget, rather than a pass to size the
    // table before the one that reads it.
    Statement All(Db, "SELECT id, bytes FROM field_values");
    const Column Id = All.Named("id"), Bytes = All.Named("bytes");
    while (All.Step()) {
      const int64_t Value = All.Int(Id);
      const std::string_view Read = All.Blob(Bytes);
      if (Value <= 0 || Arena_.size() + Read.size() + Spans_.size() * sizeof(Span) > kBudget ||
          static_cast<uint64_t>(Value) > kBudget / sizeof(Span)) {
        Arena_ = std::string();
        Spans_ = std::vector<Span>();
        return;
      }
      const auto At = static_cast<size_t>(Value);
      if (At >= Spans_.size()) Spans_.resize(std::max(At + 1, Spans_.size() * 2), Span{0, kNone});
      Spans_[At] = {static_cast<uint32_t>(Arena_.size()), static_cast<uint32_t>(Read.size())};
      Arena_.append(Read);
    }
    Whole_ = true;
  }
  // Before each row: what the rows before it kept may go.
  void NextRow() {
    if (Whole_ || Kept_ <= kBudget) return;
    Values_.clear();
    Kept_ = 0;
  }
  // The bytes of value Id, valid until the next NextRow; nothing for an id
  // the table does not hold.
  std::optional<std::string_view> Find(int64_t Id) {
    if (Whole_) {
      if (Id <= 0 || static_cast<size_t>(Id) >= Spans_.size() ||
          Spans_[static_cast<size_t>(Id)].Size == kNone)
        return std::nullopt;
      const Span& At = Spans_[static_cast<size_t>(Id)];
      return std::string_view(Arena_).substr(At.Offset, At.Size);
    }
    if (const auto Found = Values_.find(Id); Found != Values_.end()) return Found->second;
    Find_.Bind(":id", Id);
    std::optional<std::string_view> Bytes;
    if (Find_.Step()) {
      std::string& Kept = Values_[Id];
      Kept = Find_.Blob("bytes");
      Kept_ += Kept.size() + 64;
      Bytes = Kept;
    }
    Find_.Reset();
    return Bytes;
  }

 private:
  static constexpr size_t kBudget = 32 << 20;
  static constexpr uint32_t kNone = UINT32_MAX;
  // Where a value's bytes are in Arena_.
  struct Span {
    uint32_t Offset;
    uint32_t Size;
  };
  Statement Find_;
  std::string Arena_;
  std::vector<Span> Spans_;
  std::unordered_map<int64_t, std::string> Values_;
  size_t Kept_ = 0;
  bool Whole_ = false;
};

// A harvest row as the bytes of its fields, each in the table of values.
using RowBytes = std::array<std::string_view, harvest::kFieldCount>;

// Calls Each(Row, Raw) for every row of harvest Id in crawl order; Raw is the
// row's bytes where they are not what the quoting gives, else nothing.
template <typename Function>
void ForEachRow(Database& Db, const FieldValues& Values, int64_t Id, Function&& Each) {
  Statement Rows(Db, kHarvestRows);
  Rows.Bind(":id", Id);
  std::array<Column, harvest::kFieldCount> Fields;
  for (size_t f = 0; f < Fields.size(); ++f) Fields[f] = Rows.Named(FieldColumn(f));
  const Column Raw = Rows.Named("raw"), SortKey = Rows.Named("sort_key");
  struct Placed {
    int64_t SortKey;
    RowBytes Row;
    std::optional<std::string> Raw;
  };
  std::vector<Placed> Placements;
  while (Rows.Step()) {
    Placed& P = Placements.emplace_back();
    P.SortKey = Rows.Int(SortKey);
    for (size_t f = 0; f < harvest::kFieldCount; ++f) {
      const std::string* Bytes = Values.Find(Rows.Int(Fields[f]));
      if (!Bytes)
        throw HistoryError(Db.Path(),
                           "a version names a field value that is missing; " + DamagedAdvice(Db.Path()));
      P.Row[f] = *Bytes;
    }
    if (!Rows.IsNull(Raw)) P.Raw = std::string(Rows.Blob(Raw));
  }
  // A harvest's keys are distinct, so this is its crawl order.
  std::sort(Placements.begin(), Placements.end(),
            [](const Placed& A, const Placed& B) { return A.SortKey < B.SortKey; });
  for (const Placed& P : Placements)
    Each(P.Row, P.Raw ? std::optional<std::string_view>(*P.Raw) : std::nullopt);
}

// The same in bounded memory, for an export: the order first, as version ids
// alone, then the rows a block at a time, each block's versions read in one
// pass over their range of ids where they are dense (a harvest's mostly
// are), and the values through a ValueCache. ForEachRow's one query sorts
// whole rows and takes every value, which for a large harvest holds it all.
template <typename Function>
void StreamRows(Database& Db, int64_t Id, Function&& Each) {
  std::vector<int64_t> Order;
  {
    Statement Rows(Db, kHarvestOrder);
    Rows.Bind(":id", Id);
    const Column SortKey = Rows.Named("sort_key"), Version = Rows.Named("version_id");
    std::vector<std::pair<int64_t, int64_t>> Placed;
    while (Rows.Step()) Placed.emplace_back(Rows.Int(SortKey), Rows.Int(Version));
    // A harvest's keys are distinct, so this is its crawl order.
    std::sort(Placed.begin(), Placed.end());
    Order.reserve(Placed.size());
    for (const auto& P : Placed) Order.push_back(P.second);
  }
  Statement Range(Db, std::string(kVersionRows) + " WHERE v.id BETWEEN :low AND :high");
  Statement One(Db, std::string(kVersionRows) + " WHERE v.id = :low");
  std::array<Column, harvest::kFieldCount> Fields;
  for (size_t f = 0; f < Fields.size(); ++f) Fields[f] = Range.Named(FieldColumn(f));
  const Column Raw = Range.Named("raw"), Version = Range.Named("id");
  ValueCache Values(Db);
  constexpr size_t kBlock = 8192;
  // A block's versions, in the order of their ids: the value ids of their
  // fields, whether the table holds them, and the raw bytes of those that have them.
  std::vector<int64_t> Wanted;
  std::vector<std::array<int64_t, harvest::kFieldCount>> Ids;
  std::vector<bool> Held;
  std::unordered_map<size_t, std::string> Raws;
  RowBytes Row;
  for (size_t Start = 0; Start < Order.size(); Start += kBlock) {
    const size_t End = std::min(Order.size(), Start + kBlock);
    Wanted.assign(Order.begin() + static_cast<ptrdiff_t>(Start), Order.begin() + static_cast<ptrdiff_t>(End));
    std::sort(Wanted.begin(), Wanted.end());
    Wanted.erase(std::unique(Wanted.begin(), Wanted.end()), Wanted.end());
    Ids.resize(Wanted.size());
    Held.assign(Wanted.size(), false);
    Raws.clear();
    const auto IndexOf = [&Wanted](int64_t VersionId) {
      const auto Found = std::lower_bound(Wanted.begin(), Wanted.end(), VersionId);
      return Found != Wanted.end() && *Found == VersionId ? static_cast<size_t>(Found - Wanted.begin())
                                                          : Wanted.size();
    };
    const auto Keep = [&](const Statement& Rows) {
      const size_t At = IndexOf(Rows.Int(Version));
      if (At == Wanted.size()) return;
      Held[At] = true;
      for (size_t f = 0; f < Fields.size(); ++f) Ids[At][f] = Rows.Int(Fields[f]);
      if (!Rows.IsNull(Raw)) Raws[At] = std::string(Rows.Blob(Raw));
    };
    if (Wanted.size() * 4 >= static_cast<size_t>(Wanted.back() - Wanted.front())) {
      Range.Bind(":low", Wanted.front()).Bind(":high", Wanted.back());
      while (Range.Step()) Keep(Range);
      Range.Reset();
    } else {
      for (const int64_t Wanted1 : Wanted) {
        One.Bind(":low", Wanted1);
        if (One.Step()) Keep(One);
        One.Reset();
      }
    }
    for (size_t r = Start; r < End; ++r) {
      const size_t At = IndexOf(Order[r]);
      // A version that is missing leaves the harvest short of rows, which the caller tells as damage.
      if (!Held[At]) continue;
      Values.NextRow();
      for (size_t f = 0; f < harvest::kFieldCount; ++f) {
        const std::optional<std::string_view> Bytes = Values.Find(Ids[At][f]);
        if (!Bytes)
          throw HistoryError(Db.Path(),
                             "a version names a field value that is missing; " + DamagedAdvice(Db.Path()));
        Row[f] = *Bytes;
      }
      const auto Kept = Raws.find(At);
      Each(Row, Kept != Raws.end() ? std::optional<std::string_view>(Kept->second) : std::nullopt);
    }
  }
}

// Id as a base-128 varint: a prefix of no other, so that keys made of them
// end to end are equal exactly when their ids are, and short enough to be
// kept in the string itself.
void AppendVarint(std::string& Key, uint64_t Id) {
  while (Id >= 0x80) {
    Key += static_cast<char>(Id | 0x80);
    Id >>= 7;
  }
  Key += static_cast<char>(Id);
}

// A map key of the values Fields of a row held as value ids.
std::string IdKey(const std::array<int64_t, harvest::kFieldCount>& Ids, const std::vector<size_t>& Fields) {
  std::string Key;
  for (const size_t Field : Fields) AppendVarint(Key, static_cast<uint64_t>(Ids[Field]));
  return Key;
}

// The bytes of some field values, by id: those asked for alone where they
// are few against the table, else the whole table in one pass.
class ValueBytes {
 public:
  ValueBytes(Database& Db, std::vector<int64_t> Ids) : Path_(Db.Path()) {
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    if (Ids.empty()) return;
    // The largest id tells the table's size closely enough, and costs a
    // look-up where a count would cost a pass.
    int64_t Largest = 0;
    {
      Statement Size(Db, "SELECT coalesce(max(id), 0) AS largest FROM field_values");
      if (Size.Step()) Largest = Size.Int("largest");
    }
    // SQLite looks a value up by id in about the time a pass reads five.
    if (static_cast<int64_t>(Ids.size()) * 5 > Largest) {
      Whole_.emplace(Db);
      return;
    }
    // The ids as one JSON array, looked up in one statement rather than a
    // statement run for each.
    std::string List = "[";
    for (const int64_t Id : Ids) List.append(List.size() > 1 ? "," : "").append(std::to_string(Id));
    List += "]";
    Statement Find(Db, "SELECT id, bytes FROM field_values WHERE id IN (SELECT value FROM json_each(:ids))");
    Find.BindText(":ids", List);
    const Column Id = Find.Named("id"), Bytes = Find.Named("bytes");
    while (Find.Step()) Some_.emplace(Find.Int(Id), Find.Blob(Bytes));
  }
  // The bytes of value Id, which must be one of those asked for.
  const std::string& Of(int64_t Id) const {
    const std::string* Bytes = nullptr;
    if (Whole_) {
      Bytes = Whole_->Find(Id);
    } else if (const auto Found = Some_.find(Id); Found != Some_.end()) {
      Bytes = &Found->second;
    }
    if (!Bytes)
      throw HistoryError(Path_, "a version names a field value that is missing; " + DamagedAdvice(Path_));
    return *Bytes;
  }

 private:
  std::string Path_;
  std::optional<FieldValues> Whole_;
  std::unordered_map<int64_t, std::string> Some_;
};

// Bytes as the views show them: as they are where they are readable UTF-8,
// else as field_values.text holds them.
std::string ViewText(std::string_view Bytes) {
  if (ShownAsStored(Bytes)) return std::string(Bytes);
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
  RefuseDamaged(false);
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
  const ReadSnapshot Snapshot(Impl_->Db);
  const HarvestInfo Info = Harvest(Id);
  Sha256Stream Digest;
  // Whole rows go out in pieces of about 64 KiB: a write per row would cost
  // more than the row.
  constexpr size_t kPiece = 64 << 10;
  std::string Piece;
  Piece.reserve(kPiece + 4096);
  const auto Flush = [&] {
    Digest.Update(Piece);
    Write(Piece);
    Piece.clear();
  };
  int64_t Rows = 0;
  StreamRows(Impl_->Db, Id, [&](const RowBytes& Row, std::optional<std::string_view> Raw) {
    if (Raw) {
      Piece.append(*Raw);
    } else {
      harvest::AppendCsvRow(Piece, Row, harvest::ControlBytes::Keep, false);
    }
    Piece.append("\r\n");
    if (Piece.size() >= kPiece) Flush();
    ++Rows;
  });
  if (!Piece.empty()) Flush();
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
  const ReadSnapshot Snapshot(Impl_->Db);
  const FieldValues Values(Impl_->Db);
  return RowsOf(Id, Values);
}

std::vector<harvest::HarvestRow> HistoryStore::RowsOf(int64_t Id, const FieldValues& Values) const {
  const ReadSnapshot Snapshot(Impl_->Db);
  const HarvestInfo Info = Harvest(Id);
  std::vector<harvest::HarvestRow> Rows;
  Rows.reserve(static_cast<size_t>(Info.Rows));
  ForEachRow(Impl_->Db, Values, Id, [&Rows](const RowBytes& Row, std::optional<std::string_view>) {
    harvest::HarvestRow& Copy = Rows.emplace_back();
    for (size_t f = 0; f < Copy.size(); ++f) Copy[f] = Row[f];
  });
  if (static_cast<int64_t>(Rows.size()) != Info.Rows) Impl_->DamagedRows(Id);
  Impl_->CheckUnchanged();
  return Rows;
}

StoredDiff HistoryStore::Compare(int64_t OldId, int64_t NewId, const std::vector<size_t>& Key) const {
  Database& Db = Impl_->Db;
  const ReadSnapshot Snapshot(Db);
  const HarvestInfo OldInfo = Harvest(OldId), NewInfo = Harvest(NewId);
  const auto BulletinOfHarvest = [&Db](int64_t Id) {
    Statement Find(Db, "SELECT bulletin_id FROM harvests WHERE id = :id");
    Find.Bind(":id", Id);
    return Find.Step() ? Find.Int("bulletin_id") : 0;
  };
  // Each distinct value is stored once (recording looks every value up
  // before it adds one), and so is each section (by the ids of its six key
  // values): two rows hold the same bytes in a field exactly when they name
  // the same value, and the same section key exactly when they name the same
  // section. So the rows pair up by these ids, and only those that changed
  // are made into text.
  const bool BySection = Key.size() == diff::DefaultKey().size() &&
                         std::is_permutation(Key.begin(), Key.end(), diff::DefaultKey().begin());
  // The two harvests' rows in one pass over the placements, so that those
  // both hold (most of them, from one day to the next) are read once; then
  // each harvest's rows in its crawl order. Paired by section, a row's
  // version and section are all that pairing needs of most rows: the value
  // ids of the others' fields are read as it asks for them.
  Statement Rows(Db,
                 std::string("SELECT p.sort_key, p.version_id, v.section_id, "
                             "p.bulletin_id = :old_bulletin AND :old BETWEEN p.first_harvest_id AND "
                             "p.last_harvest_id AS in_old, "
                             "p.bulletin_id = :new_bulletin AND :new BETWEEN p.first_harvest_id AND "
                             "p.last_harvest_id AS in_new") +
                     (BySection ? " FROM placements p JOIN versions v ON v.id = p.version_id "
                                : ", v.course, s.coursecode, v.department, v.departmentcode, v.subject, "
                                  "s.subjectcode, v.division, v.divisioncode, s.divisionscode, v.classname, "
                                  "s.classsection, s.year, s.semester, v.instructor, v.students, v.school, "
                                  "v.time, v.location, v.callnumber FROM placements p "
                                  "JOIN versions v ON v.id = p.version_id JOIN sections s ON s.id = "
                                  "v.section_id ") +
                     "WHERE in_old OR in_new");
  Rows.Bind(":old", OldId)
      .Bind(":new", NewId)
      .Bind(":old_bulletin", BulletinOfHarvest(OldId))
      .Bind(":new_bulletin", BulletinOfHarvest(NewId));
  std::array<Column, harvest::kFieldCount> Fields;
  if (!BySection)
    for (size_t f = 0; f < Fields.size(); ++f) Fields[f] = Rows.Named(FieldColumn(f));
  const Column SortKey = Rows.Named("sort_key"), Version = Rows.Named("version_id"),
               Section = Rows.Named("section_id"), InOld = Rows.Named("in_old"), InNew = Rows.Named("in_new");
  struct ReadRow {
    int64_t Version;
    int64_t Section;
  };
  std::vector<ReadRow> Read;
  // The value ids of the fields of versions, by version id.
  std::unordered_map<int64_t, std::array<int64_t, harvest::kFieldCount>> VersionIds;
  std::vector<std::pair<int64_t, size_t>> OldOrder, NewOrder;
  while (Rows.Step()) {
    const ReadRow& Row = Read.emplace_back(ReadRow{Rows.Int(Version), Rows.Int(Section)});
    if (!BySection) {
      auto& Ids = VersionIds[Row.Version];
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Ids[f] = Rows.Int(Fields[f]);
    }
    if (Rows.Int(InOld)) OldOrder.emplace_back(Rows.Int(SortKey), Read.size() - 1);
    if (Rows.Int(InNew)) NewOrder.emplace_back(Rows.Int(SortKey), Read.size() - 1);
  }
  if (static_cast<int64_t>(OldOrder.size()) != OldInfo.Rows) Impl_->DamagedRows(OldId);
  if (static_cast<int64_t>(NewOrder.size()) != NewInfo.Rows) Impl_->DamagedRows(NewId);
  // A harvest's keys are distinct, so these are the two crawl orders.
  std::sort(OldOrder.begin(), OldOrder.end());
  std::sort(NewOrder.begin(), NewOrder.end());
  Statement OneVersion(Db, std::string(kVersionRows) + " WHERE v.id = :id");
  std::array<Column, harvest::kFieldCount> OneFields;
  for (size_t f = 0; f < OneFields.size(); ++f) OneFields[f] = OneVersion.Named(FieldColumn(f));
  const auto IdsOf = [&](size_t At) -> const std::array<int64_t, harvest::kFieldCount>& {
    const int64_t Id = Read[At].Version;
    if (const auto Found = VersionIds.find(Id); Found != VersionIds.end()) return Found->second;
    OneVersion.Bind(":id", Id);
    if (!OneVersion.Step())
      throw HistoryError(Db.Path(), "a version names a section that is missing; " + DamagedAdvice(Db.Path()));
    auto& Ids = VersionIds[Id];
    for (size_t f = 0; f < harvest::kFieldCount; ++f) Ids[f] = OneVersion.Int(OneFields[f]);
    OneVersion.Reset();
    return Ids;
  };
  const auto KeyOf = [&](const std::vector<std::pair<int64_t, size_t>>& Order) {
    return [&](uint32_t Row, const std::vector<size_t>& KeyFields) {
      const size_t At = Order[Row].second;
      // Paired by section, Key is the six fields of the section key, and a
      // whole row (every field) is asked for only among rows sharing a key.
      if (BySection && KeyFields.size() == Key.size()) {
        std::string Text;
        AppendVarint(Text, static_cast<uint64_t>(Read[At].Section));
        return Text;
      }
      return IdKey(IdsOf(At), KeyFields);
    };
  };
  diff::RowPairing Pairing =
      diff::PairRows(OldOrder.size(), NewOrder.size(), Key, KeyOf(OldOrder), KeyOf(NewOrder),
                     [&](uint32_t Old, uint32_t New, size_t Field) {
                       const size_t O = OldOrder[Old].second, N = NewOrder[New].second;
                       return Read[O].Version == Read[N].Version || IdsOf(O)[Field] == IdsOf(N)[Field];
                     });
  // The rows the changes name, old and new, and the values they hold.
  std::unordered_map<uint32_t, size_t> OldAt, NewAt;
  std::vector<int64_t> Wanted;
  for (const diff::RowPairing::Change& Change : Pairing.Changes) {
    if (Change.What != diff::SectionChange::Kind::kAdded && OldAt.emplace(Change.Old, OldAt.size()).second)
      for (const int64_t Id : IdsOf(OldOrder[Change.Old].second)) Wanted.push_back(Id);
    if (Change.What != diff::SectionChange::Kind::kRemoved && NewAt.emplace(Change.New, NewAt.size()).second)
      for (const int64_t Id : IdsOf(NewOrder[Change.New].second)) Wanted.push_back(Id);
  }
  const ValueBytes Values(Db, std::move(Wanted));
  StoredDiff Result;
  const auto MakeRows = [&](const std::unordered_map<uint32_t, size_t>& At,
                            const std::vector<std::pair<int64_t, size_t>>& Order,
                            std::vector<harvest::HarvestRow>& Made) {
    Made.resize(At.size());
    for (const auto& [Row, Index] : At) {
      const std::array<int64_t, harvest::kFieldCount>& Ids = IdsOf(Order[Row].second);
      for (size_t f = 0; f < harvest::kFieldCount; ++f) Made[Index][f] = Values.Of(Ids[f]);
    }
  };
  MakeRows(OldAt, OldOrder, Result.Old);
  MakeRows(NewAt, NewOrder, Result.New);
  Impl_->CheckUnchanged();
  Result.Diff = diff::DiffOfPairing(
      std::move(Pairing), Key, [&](uint32_t Row) { return &Result.Old[OldAt.at(Row)]; },
      [&](uint32_t Row) { return &Result.New[NewAt.at(Row)]; });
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
      // harvest_sections' rows, counted with each version's fields taken once
      // (version_fields), not once for every harvest that holds it.
      Sql =
          std::string(
              "WITH v AS MATERIALIZED (SELECT version_id, departmentcode, enrollment FROM version_fields) "
              "SELECT h.id AS harvest_id, count(*) AS sections, coalesce(sum(v.enrollment), 0) AS students, "
              "count(*) - count(v.enrollment) AS uncounted FROM harvests h "
              "JOIN placements p ON p.bulletin_id = h.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
              "p.last_harvest_id JOIN v ON v.version_id = p.version_id ") +
          (Scope.What == TrendScope::Kind::kDepartment ? "WHERE v.departmentcode = :code " : "") +
          "GROUP BY h.id";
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
  // The first row of the section in each harvest's crawl order: the rows of
  // harvest_sections of the key, by the view's own join (harvests, their
  // placements, version_fields) and its text, but walked from the few
  // placements of the sections whose course number is the key's (the view's
  // text of a value, as version_fields gives it) rather than from every
  // placement of every harvest, each joined to its 19 values before the key
  // can be compared.
  Statement Values(
      Db,
      "WITH keyed AS MATERIALIZED (SELECT s.id FROM sections s JOIN field_values c ON c.id = s.coursecode "
      "WHERE coalesce(c.text, CAST(c.bytes AS TEXT)) = :coursecode), "
      "held AS MATERIALIZED (SELECT id FROM versions WHERE section_id IN keyed), "
      "placed AS MATERIALIZED (SELECT bulletin_id, version_id, sort_key, first_harvest_id, last_harvest_id "
      "FROM placements WHERE version_id IN held) "
      "SELECT h.id AS harvest_id, f." +
          std::string(FieldColumn(FieldIndex)) +
          " AS value FROM placed p "
          "CROSS JOIN harvests h ON h.bulletin_id = p.bulletin_id AND h.id BETWEEN p.first_harvest_id AND "
          "p.last_harvest_id "
          "CROSS JOIN version_fields f ON f.version_id = p.version_id "
          "WHERE f.year = :year AND f.semester = :semester AND f.subjectcode = :subjectcode AND f.coursecode "
          "= "
          ":coursecode AND f.divisionscode = :divisionscode AND f.classsection = :classsection "
          "ORDER BY h.id, p.sort_key");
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

std::vector<SubjectName> HistoryStore::Departments() const {
  Database& Db = Impl_->Db;
  // Named as the newest version of a section of the department names it.
  Statement Named(Db,
                  "SELECT f.departmentcode, f.department FROM version_fields f "
                  "JOIN (SELECT max(version_id) AS version_id FROM version_fields GROUP BY departmentcode) n "
                  "ON n.version_id = f.version_id ORDER BY f.departmentcode");
  std::vector<SubjectName> List;
  while (Named.Step())
    List.push_back({std::string(Named.Blob("departmentcode")), std::string(Named.Blob("department"))});
  Impl_->CheckUnchanged();
  return List;
}

}  // namespace zelkor::history
