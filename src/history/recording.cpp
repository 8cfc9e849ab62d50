// Recording a harvest: its file read back, its rows stored as versions of
// sections, in one transaction.
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "diff/harvest_diff.h"
#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"
#include "history/history.h"
#include "history/positions.h"
#include "history/store_impl.h"
#include "sys/file_io.h"
#include "text/sha256.h"

namespace zelkor::history {

namespace {

namespace fs = std::filesystem;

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
      "VALUES(:started_at, :finished_at, :subjects_url, :departments_url, :row_count, :skipped, "
      ":failed_downloads, :imported, :csv_path, :csv_sha256, :csv_size, x'')");
  AddHarvest.Bind(":started_at", Meta.StartedAt)
      .Bind(":finished_at", Meta.FinishedAt)
      .BindBlob(":subjects_url", Meta.SubjectsURL)
      .BindBlob(":departments_url", Meta.DepartmentsURL)
      .Bind(":row_count", static_cast<int64_t>(Rows.size()))
      .Bind(":skipped", Meta.Skipped)
      .Bind(":failed_downloads", Meta.FailedDownloads)
      .Bind(":imported", Imported ? 1 : 0)
      .BindBlob(":csv_path", StoredPath)
      .BindBlob(":csv_sha256", Sha256)
      .Bind(":csv_size", static_cast<int64_t>(Bytes.size()));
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
    if (OnProgress && (r + 1) % 1000 == 0)
      OnProgress(static_cast<int64_t>(r + 1), static_cast<int64_t>(Rows.size()));
  }

  Statement SetPositions(Db, "UPDATE harvests SET positions = :positions WHERE id = :id");
  const std::string Positions = EncodePositions(Versions);
  SetPositions.BindBlob(":positions", Positions).Bind(":id", HarvestId).Step();
  if (OnProgress) OnProgress(static_cast<int64_t>(Rows.size()), static_cast<int64_t>(Rows.size()));
  Txn.Commit();
  return HarvestId;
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

}  // namespace zelkor::history
