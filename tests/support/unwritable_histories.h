// Histories a harvest cannot be recorded in, each made in a test's folder, and
// what the pre-check before a crawl says of each: both programs refuse them
// before the first request.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelkor::test {

struct UnwritableHistory {
  const char* Name;
  // Makes it under the folder and returns the path to name it by.
  std::function<std::string(const TempDir&)> Make;
  // What the check says after the path ("<dir>" for the folder).
  std::string Problem;
};

// A database at Path made by SQL.
inline void MakeDatabase(const std::string& Path, const char* Sql) {
  sqlite3* db = nullptr;
  sqlite3_open(Path.c_str(), &db);
  sqlite3_exec(db, Sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Makes the folder of the read-only case writable again, so that it can go.
inline void MakeWritableAgain(const TempDir& Dir) {
  if (std::filesystem::exists(Dir / "kept")) chmod((Dir / "kept").c_str(), 0755);
}

// SchemaVersion: the newest schema the program knows.
inline std::vector<UnwritableHistory> UnwritableHistories(int SchemaVersion) {
  return {
      {"read-only history",
       [](const TempDir& Dir) {
         MakeDatabase(Dir / "h.sqlite", "PRAGMA user_version = 1");
         chmod((Dir / "h.sqlite").c_str(), 0444);
         return Dir / "h.sqlite";
       },
       "is read-only"},
      {"read-only folder",
       [](const TempDir& Dir) {
         std::filesystem::create_directory(Dir / "kept");
         MakeDatabase(Dir / "kept/h.sqlite", "PRAGMA user_version = 1");
         chmod((Dir / "kept").c_str(), 0555);
         return Dir / "kept/h.sqlite";
       },
       "cannot be written: its folder <dir>/kept is not writable, and a recording keeps its side files "
       "(-wal, "
       "-shm) there"},
      {"dangling link",
       [](const TempDir& Dir) {
         (void)symlink("gone/h.sqlite", (Dir / "h.sqlite").c_str());
         return Dir / "h.sqlite";
       },
       "is a symbolic link to <dir>/gone/h.sqlite, in a folder that does not exist"},
      {"newer schema",
       [](const TempDir& Dir) {
         MakeDatabase(Dir / "h.sqlite", "PRAGMA user_version = 99");
         return Dir / "h.sqlite";
       },
       "was written by a newer version of Zelkor (schema 99; this one knows up to " +
           std::to_string(SchemaVersion) + ")"},
      {"foreign database",
       [](const TempDir& Dir) {
         MakeDatabase(Dir / "h.sqlite", "CREATE TABLE accounts(id INTEGER, balance INTEGER)");
         return Dir / "h.sqlite";
       },
       "holds tables of another program; it is not a history of harvests"},
      {"text file",
       [](const TempDir& Dir) {
         WriteFile(Dir / "h.sqlite", std::string(4096, 'x'));
         return Dir / "h.sqlite";
       },
       "is not an SQLite database"},
  };
}

}  // namespace zelkor::test
