// A thin owner of an SQLite connection and its prepared statements. Values go
// in as bound parameters only; text is bound and read as BLOBs, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor::history {

class Database;

class Statement {
 public:
  Statement() = default;
  Statement(Database& Db, std::string_view Sql);
  ~Statement();
  Statement(Statement&& Other) noexcept;
  Statement& operator=(Statement&& Other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQL.
  Statement& Bind(int Index, int64_t Value);
  Statement& BindBlob(int Index, std::string_view Bytes);
  Statement& BindNull(int Index);

  // Runs the statement to its next row: true when there is one, false when it
  // is done. Raises HistoryError on failure.
  bool Step();
  // Ready to run again, its parameters cleared.
  void Reset();

  bool IsNull(int Column) const;
  int64_t Int(int Column) const;
  // Valid until the next Step or Reset.
  std::string_view Blob(int Column) const;

 private:
  Database* Db_ = nullptr;
  sqlite3_stmt* Stmt_ = nullptr;
};

class Database {
 public:
  // Opens (Create: or creates) the database file at Path.
  Database(const std::string& Path, bool Create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& Path() const noexcept { return Path_; }
  sqlite3* Handle() const noexcept { return Db_; }

  // Runs statements that take no parameters.
  void Exec(std::string_view Sql);
  // The same, returning SQLite's result code instead of raising it.
  int TryExec(std::string_view Sql);
  int64_t LastInsertId() const;

  // Raises HistoryError naming the file, with SQLite's words for Code and a
  // hint of what to do where there is one; Doing says what was being done.
  [[noreturn]] void Fail(int Code, std::string_view Doing = {}) const;

  // What the file is being used for, put before SQLite's words in errors.
  void SetDoing(std::string Doing) { Doing_ = std::move(Doing); }

 private:
  std::string Path_;
  std::string Doing_;
  sqlite3* Db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back unless committed. Immediate, so that
// two writers queue on the busy timeout instead of one failing half-way.
class Transaction {
 public:
  explicit Transaction(Database& Db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& Db_;
  bool Done_ = false;
};

}  // namespace zelkor::history
