#include "history/write_check.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/history.h"
#include "sys/file_io.h"

namespace zelkor::history {

namespace {

// Whether this user may write the existing file Info describes; its owner
// goes by the owner's write bit, as the output file does.
bool MayWrite(const std::string& Path, const struct stat& Info) {
  if (Info.st_uid == ::geteuid()) return (Info.st_mode & S_IWUSR) != 0;
  return ::access(Path.c_str(), W_OK) == 0;
}

// Whether this user may make files in the existing folder Folder; its owner
// goes by the owner's bits, as for a file.
bool MayMakeFilesIn(const std::string& Folder) {
  struct stat Info;
  if (::stat(Folder.c_str(), &Info) != 0) return false;
  if (Info.st_uid == ::geteuid()) return (Info.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
  return ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

// A history not there yet: made with the folders it lacks (not through a
// link: a link's folder must be there).
std::optional<std::string> CreateProblem(const std::string& Target, bool Linked) {
  std::string Folder = FolderOf(Target);
  struct stat Info;
  if (Linked) {
    if (::stat(Folder.c_str(), &Info) != 0)
      return "is a symbolic link to " + Target + ", in a folder that does not exist";
  } else {
    // The nearest folder that is there is where the missing ones are made.
    while (::stat(Folder.c_str(), &Info) != 0) {
      if (errno != ENOENT) return "cannot be made: " + Folder + ": " + std::strerror(errno);
      const std::string Up = FolderOf(Folder);
      if (Up == Folder) break;
      Folder = Up;
    }
  }
  if (!S_ISDIR(Info.st_mode)) return "cannot be made: " + Folder + " is not a folder";
  if (!MayMakeFilesIn(Folder)) return "cannot be made: the folder " + Folder + " is not writable";
  return std::nullopt;
}

// What the database itself says: a database at all, undamaged, a history of
// this program's, not of a newer version. Read-only, a shared lock at most.
std::optional<std::string> DatabaseProblem(const std::string& Target) {
  sqlite3* Db = nullptr;
  int Code = sqlite3_open_v2(Target.c_str(), &Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::optional<std::string> Problem;
  int64_t Tables = 0, Version = 0;
  if (Code == SQLITE_OK) {
    // A writer in the middle of its commit holds the file a moment.
    sqlite3_busy_timeout(Db, 2000);
    sqlite3_stmt* Stmt = nullptr;
    Code = sqlite3_prepare_v2(
        Db, "SELECT (SELECT count(*) FROM sqlite_schema), (SELECT user_version FROM pragma_user_version)", -1,
        &Stmt, nullptr);
    if (Code == SQLITE_OK) {
      Code = sqlite3_step(Stmt);
      if (Code == SQLITE_ROW) {
        Tables = sqlite3_column_int64(Stmt, 0);
        Version = sqlite3_column_int64(Stmt, 1);
        Code = SQLITE_OK;
      }
    }
    sqlite3_finalize(Stmt);
  }
  switch (Code & 0xff) {
    case SQLITE_OK:
      if (Version > HistoryStore::SchemaVersion())
        Problem = "was written by a newer version of Zelkor (schema " + std::to_string(Version) +
                  "; this one knows up to " + std::to_string(HistoryStore::SchemaVersion()) + ")";
      else if (Version == 0 && Tables > 0)
        Problem = "holds tables of another program; it is not a history of harvests";
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      // Another program is writing to it: the recording will wait its turn.
      break;
    case SQLITE_NOTADB:
      Problem = "is not an SQLite database";
      break;
    case SQLITE_CORRUPT:
      Problem = "is damaged";
      break;
    default:
      Problem = std::string("cannot be read: ") + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Code));
      break;
  }
  sqlite3_close_v2(Db);
  return Problem;
}

}  // namespace

std::optional<std::string> WriteProblem(const std::string& Path) {
  if (Path.empty()) return "is an empty file name";
  const std::string Target = FollowLinks(Path);
  struct stat Info;
  if (::stat(Target.c_str(), &Info) != 0) {
    if (errno != ENOENT) return std::string("cannot be used: ") + std::strerror(errno);
    return CreateProblem(Target, Target != Path);
  }
  if (S_ISDIR(Info.st_mode)) return "is a folder";
  if (!S_ISREG(Info.st_mode)) return "is not a regular file";
  if (!MayWrite(Target, Info)) return "is read-only";
  // A recording keeps its log and its shared memory beside the database. One
  // of this user's takes the database's permissions when the recording opens
  // it (left read-only by a reader of a read-only history): no problem.
  for (const char* Side : {"-wal", "-shm", "-journal"}) {
    const std::string File = Target + Side;
    struct stat SideInfo;
    if (::stat(File.c_str(), &SideInfo) == 0 && S_ISREG(SideInfo.st_mode) && SideInfo.st_uid != ::geteuid() &&
        !MayWrite(File, SideInfo))
      return "cannot be written: its side file " + File + " is read-only";
  }
  const std::string Folder = FolderOf(Target);
  const bool SideFilesThere =
      ::access((Target + "-wal").c_str(), F_OK) == 0 && ::access((Target + "-shm").c_str(), F_OK) == 0;
  if (!SideFilesThere && !MayMakeFilesIn(Folder))
    return "cannot be written: its folder " + Folder +
           " is not writable, and a recording keeps its side files (-wal, -shm) there";
  return DatabaseProblem(Target);
}

}  // namespace zelkor::history
