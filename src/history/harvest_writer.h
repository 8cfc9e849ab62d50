// Storing a harvest's rows in schema 2: each field's bytes once in
// field_values, each section once, each distinct version of a section once,
// and the harvest's crawl order as placements that go on from the harvest
// before it. Used by recording and by the migration from schema 1, inside
// their transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/text_decoder.h"
#include "harvest/harvest_row.h"
#include "history/bytes_ids.h"
#include "history/sqlite.h"

namespace zelkor::history {

// The id of the bulletin whose subject index is SubjectsURL, made when there
// is none yet.
int64_t BulletinFor(Database& Db, std::string_view SubjectsURL);

// Whether the views show a value's bytes as they are: UTF-8 that any client
// can read. Of other bytes field_values.text holds what an export for people
// makes of them.
bool ShownAsStored(std::string_view Bytes);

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
  // The version of the row whose bytes in the file are Line (with its CR
  // LF) where it is a row of the harvest before as Prepare learnt them:
  // then it need not be parsed, and AddVersion adds it.
  std::optional<int64_t> KnownRow(std::string_view Line) const;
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
  // Learns the bytes of each row harvest PreviousId_ of bulletin BulletinId held, by its version.
  void LearnPreviousRows(int64_t BulletinId);

  struct Placement {
    int64_t Id = 0;
    int64_t VersionId = 0;
    int64_t SortKey = 0;
    int64_t LastHarvestId = 0;
  };

  Database& Db_;
  exporting::TextDecoder Decoder_;
  Statement AddValue_, AddSection_, AddVersion_, AddPlacement_, Extend_, Restore_;
  BytesIds Values_;
  // Keyed by the ids of a section's six key values, and by a version's
  // section, its thirteen other value ids and its raw bytes.
  BytesIds Sections_;
  BytesIds Versions_;
  // The number of each short value's key in Values_, by the value's id.
  static constexpr size_t kNoKey = SIZE_MAX;
  std::vector<size_t> ShortValues_;
  // The versions of the rows of the harvest before, by the rows' bytes
  // (without CR LF), as Prepare learnt them: a row's bytes decide its
  // fields and whether it is kept raw, so a row met again is known by its
  // bytes alone.
  BytesIds KnownRows_;
  // Room reused from row to row: the keys looked up, the row written again.
  std::string SectionKey_, VersionKey_, Written_;

  int64_t HarvestId_ = 0;
  int64_t BulletinId_ = 0;
  int64_t PreviousId_ = 0;
  // What Prepare read: the placements of harvest PreviousId_ of this bulletin.
  bool Prepared_ = false;
  int64_t PreparedBulletinId_ = 0;
  std::vector<Placement> Previous_;
  // The earlier rows by their version, then in order (version, row); and
  // for the first of each version's, how many of them are matched already.
  std::vector<std::pair<int64_t, int64_t>> ByVersion_;
  std::vector<uint32_t> Matched_;
  std::vector<int64_t> Rows_;   // each row's version
  std::vector<int64_t> Match_;  // each row's earlier row, or -1
};

}  // namespace zelkor::history
