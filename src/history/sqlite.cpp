#include "history/sqlite.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "history/history.h"

namespace zelkor::history {

namespace {

// What a person can do about the usual faults.
std::string_view Hint(int Code) {
  switch (Code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "another program kept it locked too long; try again when it is done";
    case SQLITE_FULL:
      return "make room on the disk and try again";
    case SQLITE_NOTADB:
      return "name another file with --history-file, or move this one away";
    case SQLITE_CORRUPT:
      return "the file is damaged; keep a copy, and start a new history with --history-file";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "check that its folder exists and that you may write there";
    default:
      return {};
  }
}

}  // namespace

Database::Database(const std::string& Path, bool Create)
    // One thread at a time uses a connection: SQLite need not lock its own.
    : Database(Path, Path.c_str(),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (Create ? SQLITE_OPEN_CREATE : 0)) {}

Database Database::InMemoryCopy(const Database& Source) {
  Database Copy(Source.Path_, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  sqlite3_backup* Backup = sqlite3_backup_init(Copy.Db_, "main", Source.Db_, "main");
  if (!Backup) Copy.Fail(sqlite3_extended_errcode(Copy.Db_), "cannot read the history");
  const int Code = sqlite3_backup_step(Backup, -1);
  sqlite3_backup_finish(Backup);
  if (Code != SQLITE_DONE) Source.Fail(Code, "cannot read the history");
  return Copy;
}

Database::Database(Database&& Other) noexcept
    : Path_(std::move(Other.Path_)),
      Doing_(std::move(Other.Doing_)),
      Db_(std::exchange(Other.Db_, nullptr)) {}

Database::Database(std::string Path, const char* FileName, int Flags) : Path_(std::move(Path)) {
  const int Code = sqlite3_open_v2(FileName, &Db_, Flags, nullptr);
  if (Code != SQLITE_OK) {
    // The handle exists even when the open failed; its message is the one to show.
    const std::string Words = Db_ ? sqlite3_errmsg(Db_) : sqlite3_errstr(Code);
    sqlite3_close(Db_);
    Db_ = nullptr;
    std::string Message = "cannot open the history: " + Words;
    if (const std::string_view H = Hint(Code); !H.empty()) Message.append(" (").append(H).append(")");
    throw HistoryError(Path_, Message);
  }
  sqlite3_extended_result_codes(Db_, 1);
}

Database::~Database() {
  sqlite3_close_v2(Db_);
}

void Database::Exec(std::string_view Sql) {
  if (const int Code = TryExec(Sql); Code != SQLITE_OK) Fail(Code);
}

int Database::TryExec(std::string_view Sql) {
  return sqlite3_exec(Db_, std::string(Sql).c_str(), nullptr, nullptr, nullptr);
}

int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(Db_);
}

void Database::Fail(int Code, std::string_view Doing) const {
  std::string Message(Doing.empty() ? std::string_view(Doing_) : Doing);
  if (!Message.empty()) Message += ": ";
  // The connection's message is the latest one, with its details; the code's
  // own words when the connection's belong to something else.
  const int Latest = sqlite3_extended_errcode(Db_);
  Message += Latest == Code ? sqlite3_errmsg(Db_) : sqlite3_errstr(Code);
  if (const std::string_view H = Hint(Code); !H.empty()) Message.append(" (").append(H).append(")");
  throw HistoryError(Path_, Message);
}

Statement::Statement(Database& Db, std::string_view Sql) : Db_(&Db) {
  const int Code = sqlite3_prepare_v2(Db.Handle(), Sql.data(), static_cast<int>(Sql.size()), &Stmt_, nullptr);
  if (Code != SQLITE_OK) Db.Fail(Code);
  const int Count = sqlite3_column_count(Stmt_);
  Columns_.reserve(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) Columns_.emplace_back(sqlite3_column_name(Stmt_, i));
}

int Statement::Parameter(std::string_view Name) const {
  const int Index = sqlite3_bind_parameter_index(Stmt_, std::string(Name).c_str());
  if (Index == 0) throw std::logic_error("the statement has no parameter " + std::string(Name));
  return Index;
}

int Statement::Column(std::string_view Name) const {
  for (size_t i = 0; i < Columns_.size(); ++i)
    if (Columns_[i] == Name) return static_cast<int>(i);
  throw std::logic_error("the statement has no column " + std::string(Name));
}

Statement::~Statement() {
  sqlite3_finalize(Stmt_);
}

Statement::Statement(Statement&& Other) noexcept
    : Db_(Other.Db_), Stmt_(std::exchange(Other.Stmt_, nullptr)), Columns_(std::move(Other.Columns_)) {}

Statement& Statement::operator=(Statement&& Other) noexcept {
  if (this != &Other) {
    sqlite3_finalize(Stmt_);
    Db_ = Other.Db_;
    Stmt_ = std::exchange(Other.Stmt_, nullptr);
    Columns_ = std::move(Other.Columns_);
  }
  return *this;
}

Statement& Statement::Bind(std::string_view Name, int64_t Value) {
  if (const int Code = sqlite3_bind_int64(Stmt_, Parameter(Name), Value); Code != SQLITE_OK) Db_->Fail(Code);
  return *this;
}

Statement& Statement::BindBlob(std::string_view Name, std::string_view Bytes) {
  const int Index = Parameter(Name);
  // A null pointer would bind NULL: an empty field is a zero-length BLOB.
  const int Code = Bytes.empty()
                       ? sqlite3_bind_zeroblob(Stmt_, Index, 0)
                       : sqlite3_bind_blob64(Stmt_, Index, Bytes.data(), Bytes.size(), SQLITE_TRANSIENT);
  if (Code != SQLITE_OK) Db_->Fail(Code);
  return *this;
}

Statement& Statement::BindText(std::string_view Name, std::string_view Bytes) {
  // A null pointer would bind NULL: an empty value is a zero-length text.
  const int Code = sqlite3_bind_text64(Stmt_, Parameter(Name), Bytes.empty() ? "" : Bytes.data(),
                                       Bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (Code != SQLITE_OK) Db_->Fail(Code);
  return *this;
}

Statement& Statement::BindNull(std::string_view Name) {
  if (const int Code = sqlite3_bind_null(Stmt_, Parameter(Name)); Code != SQLITE_OK) Db_->Fail(Code);
  return *this;
}

bool Statement::Step() {
  const int Code = sqlite3_step(Stmt_);
  if (Code == SQLITE_ROW) return true;
  if (Code == SQLITE_DONE) return false;
  // Reset returns the same code and leaves the statement usable again.
  sqlite3_reset(Stmt_);
  Db_->Fail(Code);
}

void Statement::Reset() {
  sqlite3_reset(Stmt_);
  sqlite3_clear_bindings(Stmt_);
}

bool Statement::IsNull(std::string_view Name) const {
  return sqlite3_column_type(Stmt_, Column(Name)) == SQLITE_NULL;
}

int64_t Statement::Int(std::string_view Name) const {
  return sqlite3_column_int64(Stmt_, Column(Name));
}

std::string_view Statement::Blob(std::string_view Name) const {
  const int Index = Column(Name);
  const void* Data = sqlite3_column_blob(Stmt_, Index);
  const int Size = sqlite3_column_bytes(Stmt_, Index);
  return Data ? std::string_view(static_cast<const char*>(Data), static_cast<size_t>(Size))
              : std::string_view();
}

Transaction::Transaction(Database& Db) : Db_(Db) {
  Db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!Done_) sqlite3_exec(Db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  Db_.Exec("COMMIT");
  Done_ = true;
}

}  // namespace zelkor::history
