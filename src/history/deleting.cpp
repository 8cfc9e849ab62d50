// Removing harvests from the history, with what only they held.
#include <sqlite3.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "history/history.h"
#include "history/store_impl.h"

namespace zelkor::history {

HistoryStore::Deleted HistoryStore::DeleteHarvests(const std::vector<int64_t>& Ids) {
  Database& Db = Impl_->Db;
  // What was read ahead for a recording: this connection's own commits do not
  // change the data_version that would tell it is out of date.
  Impl_->Ready.reset();
  const DoingScope Doing(Db, "cannot delete from the history");
  Transaction Txn(Db);
  Impl_->RefuseDamaged();
  Deleted Result;
  std::unordered_set<int64_t> Gone;
  {
    Statement Remove(Db, "DELETE FROM harvests WHERE id = :id");
    for (const int64_t Id : Ids) {
      if (!Gone.insert(Id).second) continue;
      Remove.Bind(":id", Id).Step();
      Remove.Reset();
      if (sqlite3_changes64(Db.Handle()) != 1) Impl_->NoHarvest(Id);
      ++Result.Harvests;
    }
  }
  // A placement is held by the harvests of its bulletin in its run: one that
  // no harvest left holds goes, then what nothing refers to any more. The
  // runs of the others may name harvests that are gone; membership only ever
  // counts the harvests that are there.
  Db.Exec(
      "DELETE FROM placements WHERE NOT EXISTS (SELECT 1 FROM harvests h WHERE h.bulletin_id = "
      "placements.bulletin_id AND h.id BETWEEN placements.first_harvest_id AND placements.last_harvest_id)");
  Db.Exec("DELETE FROM versions WHERE id NOT IN (SELECT version_id FROM placements)");
  Result.Versions = sqlite3_changes64(Db.Handle());
  Db.Exec("DELETE FROM sections WHERE id NOT IN (SELECT section_id FROM versions)");
  Result.Sections = sqlite3_changes64(Db.Handle());
  Db.Exec(
      "DELETE FROM field_values WHERE id NOT IN (SELECT year FROM sections UNION SELECT semester FROM "
      "sections "
      "UNION SELECT subjectcode FROM sections UNION SELECT coursecode FROM sections UNION SELECT "
      "divisionscode "
      "FROM sections UNION SELECT classsection FROM sections UNION SELECT course FROM versions UNION SELECT "
      "department FROM versions UNION SELECT departmentcode FROM versions UNION SELECT subject FROM versions "
      "UNION SELECT division FROM versions UNION SELECT divisioncode FROM versions UNION SELECT classname "
      "FROM "
      "versions UNION SELECT instructor FROM versions UNION SELECT students FROM versions UNION SELECT "
      "school "
      "FROM versions UNION SELECT time FROM versions UNION SELECT location FROM versions UNION SELECT "
      "callnumber FROM versions)");
  Txn.Commit();
  return Result;
}

}  // namespace zelkor::history
