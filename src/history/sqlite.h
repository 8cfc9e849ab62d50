// A thin owner of an SQLite connection and its prepared statements. Values go
// in as bound parameters only, named in the SQL (":name"), and columns are
// read by the names the query gives them, so that a new column cannot shift
// the others; text is bound and read as BLOBs, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // Binds the parameter Name (":name" as the SQL spells it). An unknown name
  // is a fault of the program (std::logic_error).
  Statement& Bind(std::string_view Name, int64_t Value);
  Statement& BindBlob(std::string_view Name, std::string_view Bytes);
  Statement& BindNull(std::string_view Name);
  // Bytes as TEXT, every byte kept: to compare with the views' text columns.
  Statement& BindText(std::string_view Name, std::string_view Bytes);

  // Runs the statement to its next row: true when there is one, false when it
  // is done. Raises HistoryError on failure.
  bool Step();
  // Ready to run again, its parameters cleared.
  void Reset();

  // The column the query names Column (its name, or its AS); an unknown name
  // is a fault of the program (std::logic_error).
  bool IsNull(std::string_view Column) const;
  int64_t Int(std::string_view Column) const;
  // Valid until the next Step or Reset.
  std::string_view Blob(std::string_view Column) const;

 private:
  int Parameter(std::string_view Name) const;
  int Column(std::string_view Name) const;

  Database* Db_ = nullptr;
  sqlite3_stmt* Stmt_ = nullptr;
  // The result's column names, in order, read once.
  std::vector<std::string> Columns_;
};

class Database {
 public:
  // Opens (Create: or creates) the database file at Path.
  Database(const std::string& Path, bool Create);
  ~Database();
  Database(Database&& Other) noexcept;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A database in memory holding what Source holds, for changes that must
  // not reach Source's file; errors still name Source's path.
  static Database InMemoryCopy(const Database& Source);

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
  Database(std::string Path, const char* FileName, int Flags);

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
