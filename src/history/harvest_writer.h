// Storing a harvest's rows in schema 2: each field's bytes once in
// field_values, each section once, each distinct version of a section once,
// and the harvest's crawl order as placements that go on from the harvest
// before it. Used by recording and by the migration from schema 1, inside
// their transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/text_decoder.h"
#include "harvest/harvest_row.h"
#include "history/sqlite.h"

namespace zelkor::history {

// The id of the bulletin whose subject index is SubjectsURL, made when there
// is none yet.
int64_t BulletinFor(Database& Db, std::string_view SubjectsURL);

// Hashes std::string and std::string_view alike, so a look-up by a view
// makes no string.
struct BytesHash {
  using is_transparent = void;  // NOLINT(readability-identifier-naming): the name the standard looks for
  size_t operator()(std::string_view Bytes) const noexcept { return std::hash<std::string_view>{}(Bytes); }
};

class HarvestWriter {
 public:
  // Reads what the database holds (field values, sections, versions) once:
  // a row seen before then costs look-ups only.
  explicit HarvestWriter(Database& Db);

  // Reads ahead the placements of the latest harvest of bulletin BulletinId
  // (0: none yet), for a Begin of the next harvest of that bulletin.
  void Prepare(int64_t BulletinId);
  // Starts the rows of harvest HarvestId of bulletin BulletinId: the
  // placements of that bulletin's latest harvest before it are read, unless
  // Prepare read those very ones.
  void Begin(int64_t HarvestId, int64_t BulletinId);
  // The next row in crawl order, and its bytes in the file without CR LF.
  // Returns the version it holds.
  int64_t Add(const harvest::HarvestRow& Row, std::string_view Text);
  // The next row, one of a version Add has returned already.
  void AddVersion(int64_t VersionId);
  // Writes the harvest's placements. Returns its row count.
  int64_t End();

 private:
  int64_t ValueId(std::string_view Bytes);
  // Reads the placements of harvest PreviousId of bulletin BulletinId.
  void ReadPrevious(int64_t BulletinId, int64_t PreviousId);

  struct Placement {
    int64_t Id = 0;
    int64_t VersionId = 0;
    int64_t SortKey = 0;
    int64_t LastHarvestId = 0;
  };

  Database& Db_;
  exporting::TextDecoder Decoder_;
  Statement AddValue_, AddSection_, AddVersion_, AddPlacement_, Extend_, Restore_;
  std::unordered_map<std::string, int64_t, BytesHash, std::equal_to<>> Values_;
  // Keyed by the ids of a section's six key values, and by a version's
  // section, its thirteen other value ids and its raw bytes.
  std::unordered_map<std::string, int64_t, BytesHash, std::equal_to<>> Sections_;
  std::unordered_map<std::string, int64_t, BytesHash, std::equal_to<>> Versions_;
  // Room reused from row to row: the keys looked up, the row written again.
  std::string SectionKey_, VersionKey_, Written_;

  int64_t HarvestId_ = 0;
  int64_t BulletinId_ = 0;
  int64_t PreviousId_ = 0;
  // What Prepare read: the placements of harvest PreviousId_ of this bulletin.
  bool Prepared_ = false;
  int64_t PreparedBulletinId_ = 0;
  std::vector<Placement> Previous_;
  // For each version, the earlier rows holding it not yet matched, first first.
  std::unordered_map<int64_t, std::vector<int64_t>> Unmatched_;
  std::unordered_map<int64_t, size_t> NextUnmatched_;
  std::vector<int64_t> Rows_;   // each row's version
  std::vector<int64_t> Match_;  // each row's earlier row, or -1
};

}  // namespace zelkor::history
