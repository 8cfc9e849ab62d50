// Removing harvests from the history, with what only they held.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "history/history.h"
#include "history/positions.h"
#include "history/store_impl.h"

namespace zelkor::history {

HistoryStore::Deleted HistoryStore::DeleteHarvests(const std::vector<int64_t>& Ids) {
  Database& Db = Impl_->Db;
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
  // Which harvest left holds each version first, in the order of the history.
  std::unordered_map<int64_t, int64_t> FirstHolder;
  {
    Statement Left(Db, "SELECT id, positions FROM harvests ORDER BY finished_at, id");
    while (Left.Step())
      for (const int64_t Version : Impl_->Decoded(Left.Blob("positions"), Left.Int("id")))
        FirstHolder.try_emplace(Version, Left.Int("id"));
  }
  std::vector<int64_t> Unheld;
  std::vector<std::pair<int64_t, int64_t>> Moved;  // version, the harvest that now brings it
  {
    Statement All(Db, "SELECT id, harvest_id FROM versions");
    while (All.Step()) {
      const int64_t Version = All.Int("id");
      const auto Holder = FirstHolder.find(Version);
      if (Holder == FirstHolder.end()) {
        Unheld.push_back(Version);
      } else if (Gone.count(All.Int("harvest_id")) != 0) {
        Moved.emplace_back(Version, Holder->second);
      }
    }
  }
  Statement Drop(Db, "DELETE FROM versions WHERE id = :id");
  for (const int64_t Version : Unheld) {
    Drop.Bind(":id", Version).Step();
    Drop.Reset();
  }
  Statement Move(Db, "UPDATE versions SET harvest_id = :harvest WHERE id = :id");
  for (const auto& [Version, Holder] : Moved) {
    Move.Bind(":harvest", Holder).Bind(":id", Version).Step();
    Move.Reset();
  }
  Result.Versions = static_cast<int64_t>(Unheld.size());
  Db.Exec("DELETE FROM sections WHERE id NOT IN (SELECT section_id FROM versions)");
  Result.Sections = sqlite3_changes64(Db.Handle());
  Txn.Commit();
  return Result;
}

}  // namespace zelkor::history
