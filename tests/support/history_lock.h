// Another program's write transaction on a history, held for as long as the
// test says: every other writer waits for it.
#pragma once

#include <sqlite3.h>

#include <string>

namespace zelkor::test {

class HistoryWriteLock {
 public:
  // Opens (or makes) the database at Path and begins an immediate
  // transaction; Held() says whether it got the lock.
  explicit HistoryWriteLock(const std::string& Path) {
    held_ = sqlite3_open(Path.c_str(), &db_) == SQLITE_OK &&
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HistoryWriteLock() { Release(); }
  HistoryWriteLock(const HistoryWriteLock&) = delete;
  HistoryWriteLock& operator=(const HistoryWriteLock&) = delete;

  bool Held() const { return held_; }
  // Ends the transaction, writing nothing.
  void Release() {
    if (!db_) return;
    (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

}  // namespace zelkor::test
