// A thin owner of an SQLite connection and its prepared statements. Values go
// in as bound parameters only, named in the SQL (":name"), and columns are
// read by the names the query gives them, so that a new column cannot shift
// the others; text is bound and read as BLOBs, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor::history {

class Database;

// A result column found by its name once, to read it row after row without
// looking the name up again.
struct Column {
  int Index = 0;
};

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
  // The column the query names Name, for the readers below.
  zelkor::history::Column Named(std::string_view Name) const { return {ColumnIndex(Name)}; }
  bool IsNull(zelkor::history::Column C) const;
  int64_t Int(zelkor::history::Column C) const;
  std::string_view Blob(zelkor::history::Column C) const;

 private:
  int Parameter(std::string_view Name) const;
  int ColumnIndex(std::string_view Name) const;

  Database* Db_ = nullptr;
  sqlite3_stmt* Stmt_ = nullptr;
  // The result's column names, in order, read once.
  std::vector<std::string> Columns_;
};

// The files SQLite keeps beside the database at Path while it is in use,
// named after the file Path's symbolic links lead to: "-wal", "-shm",
// "-journal".
std::array<std::string, 3> SideFiles(const std::string& Path);

// What a person can do about a damaged database at Path, to follow a message
// that says it is damaged.
std::string DamagedAdvice(const std::string& Path);

class Database {
 public:
  // Opens (Create: or creates) the database file at Path, for reading and
  // writing, or for reading only (ReadOnly: nothing is ever written, side
  // files aside).
  Database(const std::string& Path, bool Create, bool ReadOnly = false);
  // Opens it again as a file that nothing changes while it is read
  // (SQLite's "immutable"): for a reader who may not make the shared-memory
  // file beside a database that has no log to read.
  void ReopenUnchanging();
  ~Database();
  Database(Database&& Other) noexcept;
  Database& operator=(Database&&) = delete;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Goes on with a database in memory holding what the file holds, for
  // changes that must not reach the file; errors still name the file.
  void MoveIntoMemory();

  const std::string& Path() const noexcept { return Path_; }
  sqlite3* Handle() const noexcept { return Db_; }

  // Runs statements that take no parameters.
  void Exec(std::string_view Sql);
  // The same, returning SQLite's result code instead of raising it.
  int TryExec(std::string_view Sql);
  int64_t LastInsertId() const;
  // Runs a statement that gives one whole number, into Value; SQLite's
  // result code.
  int TryInt(std::string_view Sql, int64_t& Value);

  // Raises HistoryError naming the file, with SQLite's words for Code and a
  // hint of what to do where there is one; Doing says what was being done. A
  // read-only file is named, the database or the side file it is; a file
  // that grew past the size limit says so.
  [[noreturn]] void Fail(int Code, std::string_view Doing = {}) const;

  // What the file is being used for, put before SQLite's words in errors.
  void SetDoing(std::string Doing) { Doing_ = std::move(Doing); }

 private:
  void Open(const std::string& Name, int Flags);

  friend class Statement;

  std::string Path_;
  std::string Doing_;
  sqlite3* Db_ = nullptr;
  // errno as a failed step or statement left it: SQLite's own record of it
  // can be overwritten by the calls that clean up after the failure.
  int FailedErrno_ = 0;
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

// One snapshot of the database for a read made of several statements:
// BEGIN DEFERRED ... ROLLBACK, so that a writer that commits in between cannot
// make them disagree (a harvest's row count read before a deletion, its rows
// after it). Inside a transaction already, it does nothing.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& Db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Database& Db_;
  bool Began_ = false;
};

}  // namespace zelkor::history
