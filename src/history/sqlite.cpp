/*
 * Opens an SQLite connection, runs statements on it, and turns failures into a HistoryError that
 * names the file and, where there is one, a remedy. A Statement borrows its Database by pointer
 * and hands failing codes to Database::Fail, which composes the message from the code, the
 * connection's last error and the errno saved at the failure. A statement goes through binding,
 * stepping until no row is left, then a reset before it is bound again. Transaction and
 * ReadSnapshot bracket such work and roll back in their destructors.
 */
#include "history/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "history/history.h"
#include "sys/file_io.h"

namespace zelkor::history {

namespace {

// What a person can do about the usual faults.
std::string_view Hint(int Code) {
  // The low byte is the primary code: an extended code such as SQLITE_BUSY_SNAPSHOT, 517 = 5 + 2 *
  // 256, is thus treated as SQLITE_BUSY, 5.
  switch (Code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "another program kept it locked too long; try again when it is done";
    case SQLITE_FULL:
      return "make room on the disk and try again";
    case SQLITE_NOTADB:
      return "it is some other file: move it away, or keep the history in another file";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return "check that its folder exists and that you may write there";
    default:
      return {};
  }
}

// Whether this user may write the file at Path: by the owner's write bit
// for its owner (root too), as the output file decides.
bool MayWrite(const std::string& Path, const struct stat& Info) {
  // access() lets root write nearly anything, so for a root-owned file of mode 0444 only the
  // owner's bit gives false.
  if (Info.st_uid == ::geteuid()) return (Info.st_mode & S_IWUSR) != 0;
  return ::access(Path.c_str(), W_OK) == 0;
}

// "file:" URI of Path for sqlite3_open_v2, "immutable" added.
std::string UnchangingUri(const std::string& Path) {
  std::error_code Ignored;
  std::string Absolute = std::filesystem::absolute(Path, Ignored).lexically_normal().string();
  if (Ignored) Absolute = Path;
  std::string Uri = "file:";
  for (const char c : Absolute) {
    // In a URI, '?' would begin the parameters, '#' the fragment and '%' an escape, so a path
    // /a/b?c becomes file:/a/b%3Fc?immutable=1. Escaped holds the percent sign, two hex digits and
    // the ending NUL.
    if (c == '%' || c == '?' || c == '#') {
      char Escaped[4];
      std::snprintf(Escaped, sizeof Escaped, "%%%02X", static_cast<unsigned char>(c));
      Uri += Escaped;
    } else {
      Uri += c;
    }
  }
  return Uri + "?immutable=1";
}

}  // namespace

// Copies the whole database page by page into a new connection and swaps that in only once the
// copy is complete, so a failure leaves Db_ on the file. Settings of the old connection, such as a
// busy timeout, do not come along.
void Database::MoveIntoMemory() {
  sqlite3* Memory = nullptr;
  if (const int Code =
          sqlite3_open_v2(":memory:", &Memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
      Code != SQLITE_OK) {
    sqlite3_close(Memory);
    Fail(Code, "cannot read the history");
  }
  sqlite3_backup* Backup = sqlite3_backup_init(Memory, "main", Db_, "main");
  // A null backup leaves its error on the destination, Memory. A step of -1 copies all pages in
  // one go and reports SQLITE_DONE, not SQLITE_OK, on success.
  const int Code = Backup ? sqlite3_backup_step(Backup, -1) : sqlite3_extended_errcode(Memory);
  if (Backup) sqlite3_backup_finish(Backup);
  if (Code != SQLITE_DONE) {
    sqlite3_close(Memory);
    Fail(Code, "cannot read the history");
  }
  // close_v2 puts off the real closing until the last statement on the old connection is
  // finalized.
  sqlite3_close_v2(Db_);
  Db_ = Memory;
  sqlite3_extended_result_codes(Db_, 1);
}

// Takes the handle and leaves null behind, which the other's destructor closes harmlessly.
// Statements and transactions keep the address of the Database they were made with, so move it
// before making them.
Database::Database(Database&& Other) noexcept
    : Path_(std::move(Other.Path_)),
      Doing_(std::move(Other.Doing_)),
      Db_(std::exchange(Other.Db_, nullptr)),
      FailedErrno_(Other.FailedErrno_) {}

std::array<std::string, 3> SideFiles(const std::string& Path) {
  const std::string Database = FollowLinks(Path);
  return {Database + "-wal", Database + "-shm", Database + "-journal"};
}

std::string DamagedAdvice(const std::string& Path) {
  return "keep a copy, and recover what it holds into a new file with: sqlite3 " + Path +
         " .recover | sqlite3 recovered.sqlite";
}

// ReadOnly wins over Create. Without Create a missing file is an error. SQLite reads the file
// lazily, so one that is no database shows up at the first statement, not here.
Database::Database(const std::string& Path, bool Create, bool ReadOnly) : Path_(Path) {
  // One thread at a time uses a connection: SQLite need not lock its own.
  Open(Path, SQLITE_OPEN_NOMUTEX | (ReadOnly ? SQLITE_OPEN_READONLY
                                             : SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0)));
}

void Database::ReopenUnchanging() {
  sqlite3_close_v2(Db_);
  // Building the URI allocates and may throw; a handle left here would then be closed a second
  // time by the destructor.
  Db_ = nullptr;
  Open(UnchangingUri(Path_), SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

void Database::Open(const std::string& Name, int Flags) {
  const int Code = sqlite3_open_v2(Name.c_str(), &Db_, Flags, nullptr);
  if (Code != SQLITE_OK) {
    // The handle exists even when the open failed; its message is the one to show.
    const std::string Words = Db_ ? sqlite3_errmsg(Db_) : sqlite3_errstr(Code);
    // When the constructor is the caller, throwing means the destructor never runs, so the handle
    // has to be closed here, after its message has been copied into Words.
    sqlite3_close(Db_);
    Db_ = nullptr;
    std::string Message = "cannot open the history: " + Words;
    if (const std::string_view H = Hint(Code); !H.empty()) Message.append(" (").append(H).append(")");
    throw HistoryError(Path_, Message);
  }
  // Makes calls return extended codes, which Fail compares with sqlite3_extended_errcode. With
  // plain codes a unique violation would arrive as 19 against 2067, and the detailed message would
  // be dropped.
  sqlite3_extended_result_codes(Db_, 1);
}

Database::~Database() {
  sqlite3_close_v2(Db_);
}

void Database::Exec(std::string_view Sql) {
  if (const int Code = TryExec(Sql); Code != SQLITE_OK) Fail(Code);
}

int Database::TryExec(std::string_view Sql) {
  // Cleared so that an EFBIG from some earlier call is not taken for the cause of this failure.
  errno = 0;
  const int Code = sqlite3_exec(Db_, std::string(Sql).c_str(), nullptr, nullptr, nullptr);
  if (Code != SQLITE_OK) FailedErrno_ = errno;
  return Code;
}

// Value is written only when a row comes back. A query without rows returns SQLITE_DONE, so a
// caller can tell that from SQLITE_OK.
int Database::TryInt(std::string_view Sql, int64_t& Value) {
  sqlite3_stmt* Stmt = nullptr;
  int Code = sqlite3_prepare_v2(Db_, Sql.data(), static_cast<int>(Sql.size()), &Stmt, nullptr);
  if (Code == SQLITE_OK) {
    Code = sqlite3_step(Stmt);
    if (Code == SQLITE_ROW) {
      Value = sqlite3_column_int64(Stmt, 0);
      Code = SQLITE_OK;
    }
  }
  sqlite3_finalize(Stmt);
  return Code;
}

int64_t Database::LastInsertId() const {
  return sqlite3_last_insert_rowid(Db_);
}

// Tries the specific explanations first, the file size limit and then an unwritable file, and
// falls back on SQLite's words plus a hint. An empty Doing is replaced by the text given to
// SetDoing.
void Database::Fail(int Code, std::string_view Doing) const {
  std::string Message(Doing.empty() ? std::string_view(Doing_) : Doing);
  if (!Message.empty()) Message += ": ";
  // The connection's message is the latest one, with its details; the code's
  // own words when the connection's belong to something else.
  const int Latest = sqlite3_extended_errcode(Db_);
  const int Primary = Code & 0xff;
  if ((Primary == SQLITE_IOERR || Primary == SQLITE_FULL) &&
      (FailedErrno_ == EFBIG || sqlite3_system_errno(Db_) == EFBIG)) {
    // SQLite calls it a disk I/O error; the limit on file size (ulimit -f) is what it met.
    throw HistoryError(
        Path_, Message + std::strerror(EFBIG) + " (the limit on the size of a file, ulimit -f, was reached)");
  }
  // Zero means the connection has the main database open for writing, so a file's permissions may
  // be the cause. A read-only connection goes straight to the general words.
  if (Primary == SQLITE_READONLY && sqlite3_db_readonly(Db_, "main") == 0) {
    // Name the file that cannot be written: the database, or a side file left read-only.
    std::vector<std::string> Files = {Path_};
    for (const std::string& Side : SideFiles(Path_)) Files.push_back(Side);
    // The database is tried before its side files. Files that do not exist fail stat and are
    // skipped; if none turns out unwritable, the general message below is used.
    for (const std::string& File : Files) {
      struct stat Info {};
      if (::stat(File.c_str(), &Info) == 0 && !MayWrite(File, Info))
        throw HistoryError(
            File, Message + "it is read-only, so the history cannot be written" +
                      (File == Path_ ? std::string(" (make it writable, or keep the history in another file)")
                                     : " (it is a side file of " + Path_ +
                                           "; make it writable as the history is, or remove it "
                                           "while no program has the history open)"));
    }
  }
  Message += Latest == Code ? sqlite3_errmsg(Db_) : sqlite3_errstr(Code);
  if (Primary == SQLITE_CORRUPT) {
    Message += " (the file is damaged; " + DamagedAdvice(Path_) + ")";
  } else if (const std::string_view H = Hint(Code); !H.empty()) {
    Message.append(" (").append(H).append(")");
  }
  throw HistoryError(Path_, Message);
}

// Compiles the SQL and records the result's column names; a statement that returns no columns
// leaves Columns_ empty.
Statement::Statement(Database& Db, std::string_view Sql) : Db_(&Db) {
  const int Code = sqlite3_prepare_v2(Db.Handle(), Sql.data(), static_cast<int>(Sql.size()), &Stmt_, nullptr);
  if (Code != SQLITE_OK) Db.Fail(Code);
  const int Count = sqlite3_column_count(Stmt_);
  Columns_.reserve(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) Columns_.emplace_back(sqlite3_column_name(Stmt_, i));
}

int Statement::Parameter(std::string_view Name) const {
  const int Index = sqlite3_bind_parameter_index(Stmt_, std::string(Name).c_str());
  // SQLite numbers parameters from 1, so 0 can only mean that the name was not found.
  if (Index == 0) throw std::logic_error("the statement has no parameter " + std::string(Name));
  return Index;
}

// A linear, case-sensitive search giving a zero-based index; the first of two equal names wins.
// Named does it once ahead of a loop over many rows.
int Statement::ColumnIndex(std::string_view Name) const {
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
  // Assigning to itself would finalize the statement and then keep the dead pointer.
  if (this != &Other) {
    sqlite3_finalize(Stmt_);
    Db_ = Other.Db_;
    Stmt_ = std::exchange(Other.Stmt_, nullptr);
    Columns_ = std::move(Other.Columns_);
  }
  return *this;
}

// SQLite refuses to bind once a statement has been stepped and not reset, even if it ran to its
// end; that refusal raises here. The other binders share the rule.
Statement& Statement::Bind(std::string_view Name, int64_t Value) {
  if (const int Code = sqlite3_bind_int64(Stmt_, Parameter(Name), Value); Code != SQLITE_OK) Db_->Fail(Code);
  return *this;
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so Bytes need not outlive the call.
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

// After false, do not call again without Reset: SQLite would run the statement from the start with
// the same parameters.
bool Statement::Step() {
  errno = 0;
  const int Code = sqlite3_step(Stmt_);
  if (Code == SQLITE_ROW) return true;
  if (Code == SQLITE_DONE) return false;
  // What the failed system call said, before anything else can change it.
  Db_->FailedErrno_ = errno;
  // Reset returns the same code and leaves the statement usable again.
  sqlite3_reset(Stmt_);
  Db_->Fail(Code);
}

// The code sqlite3_reset returns only repeats a failure that Step has already raised. Clearing
// sets the parameters to NULL, so one left unbound next time does not reuse the previous value.
void Statement::Reset() {
  sqlite3_reset(Stmt_);
  sqlite3_clear_bindings(Stmt_);
}

bool Statement::IsNull(std::string_view Name) const {
  return IsNull(Named(Name));
}

int64_t Statement::Int(std::string_view Name) const {
  return Int(Named(Name));
}

std::string_view Statement::Blob(std::string_view Name) const {
  return Blob(Named(Name));
}

// Ask this before Int or Blob on the same column: SQLite leaves the type undefined after a
// conversion.
bool Statement::IsNull(zelkor::history::Column C) const {
  return sqlite3_column_type(Stmt_, C.Index) == SQLITE_NULL;
}

// NULL reads as 0, so only IsNull can tell the two apart.
int64_t Statement::Int(zelkor::history::Column C) const {
  return sqlite3_column_int64(Stmt_, C.Index);
}

std::string_view Statement::Blob(zelkor::history::Column C) const {
  const int Index = C.Index;
  // The pointer is fetched before the size, since fetching it may convert the value and change its
  // length. NULL and a zero-length BLOB both give an empty view.
  const void* Data = sqlite3_column_blob(Stmt_, Index);
  const int Size = sqlite3_column_bytes(Stmt_, Index);
  return Data ? std::string_view(static_cast<const char*>(Data), static_cast<size_t>(Size))
              : std::string_view();
}

Transaction::Transaction(Database& Db) : Db_(Db) {
  // SQLite does not nest BEGIN, so this raises if a transaction or a ReadSnapshot's own is already
  // open. The destructor does not run then, and the outer one stays untouched.
  Db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // Calls SQLite directly because Exec could throw, which would end the program from a destructor.
  // An error is ignored, for instance when SQLite has already rolled back by itself.
  if (!Done_) sqlite3_exec(Db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  Db_.Exec("COMMIT");
  // Set only after COMMIT succeeds: if it raises, the destructor still rolls back.
  Done_ = true;
}

ReadSnapshot::ReadSnapshot(Database& Db) : Db_(Db) {
  // Autocommit is off while a transaction is open; Began_ then stays false, and the destructor
  // leaves the outer transaction alone.
  if (sqlite3_get_autocommit(Db_.Handle()) == 0) return;
  // A deferred BEGIN reads nothing yet: the snapshot is fixed by the first read that follows, not
  // at this line.
  Db_.Exec("BEGIN DEFERRED");
  Began_ = true;
}

ReadSnapshot::~ReadSnapshot() {
  if (Began_) sqlite3_exec(Db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace zelkor::history
