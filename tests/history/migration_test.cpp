// Schema 1 files, as the code before schema 2 wrote them (the committed
// fixture), read as they are and migrated on their first write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/sqlite.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using history::HistoryStore;
using test::ReadFile;
using test::TempDir;

const std::string kFixtures = ZELKOR_HISTORY_FIXTURES;

// The fixture's harvests in id order: the file each one recorded.
const std::vector<std::string> kHarvestFiles = {"day1.csv", "other.csv", "day2.csv", "day3.csv"};

std::string CopyOfFixture(const TempDir& Dir) {
  const std::string path = Dir / "history.sqlite";
  fs::copy_file(kFixtures + "/history-v1.sqlite", path);
  return path;
}

int64_t Single(const std::string& Path, const std::string& Sql) {
  history::Database db(Path, false);
  history::Statement query(db, Sql);
  EXPECT_TRUE(query.Step()) << Sql;
  return query.Int("value");
}

int UserVersion(const std::string& Path) {
  history::Database db(Path, false);
  history::Statement query(db, "PRAGMA user_version");
  query.Step();
  return static_cast<int>(query.Int("user_version"));
}

// What a listing says of each harvest, every field of it.
std::vector<std::string> Listed(const HistoryStore& Store) {
  std::vector<std::string> lines;
  for (const history::HarvestInfo& h : Store.ListHarvests()) {
    lines.push_back(std::to_string(h.Id) + " " + std::to_string(h.StartedAt) + " " +
                    std::to_string(h.FinishedAt) + " " + h.SubjectsURL + " " + h.DepartmentsURL + " " +
                    std::to_string(h.Rows) + " " + h.CsvPath + " " + h.CsvSha256 + " " +
                    std::to_string(h.CsvSize) + (h.Imported ? " imported" : ""));
  }
  return lines;
}

void ExpectEveryHarvestByteForByte(const HistoryStore& Store) {
  const std::vector<history::HarvestInfo> list = Store.ListHarvests();
  ASSERT_EQ(list.size(), kHarvestFiles.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(kHarvestFiles[i]);
    EXPECT_EQ(list[i].Id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(Store.ExportCsv(list[i].Id), ReadFile(kFixtures + "/" + kHarvestFiles[i]));
  }
}

TEST(Migration, AVersionOneFileIsReadAsItIs) {
  TempDir dir;
  const std::string path = CopyOfFixture(dir);
  const std::string before = ReadFile(path);
  {
    const HistoryStore store(path, HistoryStore::OpenMode::ReadOnly);
    ExpectEveryHarvestByteForByte(store);
    EXPECT_EQ(store.Compare(1, 3).Diff.Changes.size(), 3u);  // changed, added, removed
    EXPECT_EQ(store.SubjectTrend("CSSE")[3].Sections, 4);
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(UserVersion(path), 1);
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

TEST(Migration, OneToTwoOnTheFirstWriteKeepsEveryHarvest) {
  TempDir dir;
  const std::string path = CopyOfFixture(dir);
  std::vector<std::string> listed;
  {
    const HistoryStore reader(path, HistoryStore::OpenMode::ReadOnly);
    listed = Listed(reader);
  }
  {
    HistoryStore store(path);
    EXPECT_EQ(UserVersion(path), HistoryStore::SchemaVersion());
    EXPECT_EQ(Listed(store), listed);
    ExpectEveryHarvestByteForByte(store);
  }
  // Each version of a section once, as schema 1 held them: day 3's enrollment
  // that came back is day 1's version again.
  EXPECT_EQ(Single(path, "SELECT count(*) AS value FROM versions"), 14);
  // The harvests of one bulletin go on from each other, not from the other
  // bulletin's harvest between them: day 2 adds only the rows it changed.
  EXPECT_EQ(Single(path, "SELECT count(*) AS value FROM placements WHERE first_harvest_id = 3"), 3);
  EXPECT_EQ(Single(path, "SELECT count(*) AS value FROM bulletins"), 2);
  EXPECT_EQ(
      Single(path, "SELECT count(*) AS value FROM pragma_table_info('harvests') WHERE name = 'positions'"),
      0);
  EXPECT_EQ(Single(path, "SELECT count(*) AS value FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
            1);

  // A new file walks the same steps from 0: the same schema.
  { HistoryStore fresh(dir / "fresh.sqlite"); }
  const std::string schema =
      "SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) AS value FROM "
      "(SELECT * FROM sqlite_schema ORDER BY name)";
  history::Database migrated(path, false), fresh(dir / "fresh.sqlite", false);
  history::Statement a(migrated, schema), b(fresh, schema);
  ASSERT_TRUE(a.Step());
  ASSERT_TRUE(b.Step());
  EXPECT_EQ(a.Blob("value"), b.Blob("value"));

  // It goes on recording.
  HistoryStore store(path);
  const int64_t id = store.ImportCsv(kFixtures + "/day2.csv", 1788998400);
  EXPECT_EQ(store.ExportCsv(id), ReadFile(kFixtures + "/day2.csv"));
  EXPECT_EQ(store.Compare(4, id).Diff.Changes.size(), store.Compare(4, 3).Diff.Changes.size());
}

struct Gate {
  Gate() {
    if (pipe(Fd) != 0) throw std::runtime_error("pipe");
  }
  ~Gate() {
    close(Fd[0]);
    if (Fd[1] >= 0) close(Fd[1]);
  }
  int Fd[2];
};

TEST(Migration, AKillDuringTheMigrationLeavesVersionOne) {
  TempDir dir;
  const std::string path = CopyOfFixture(dir);
  Gate inside;
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      HistoryStore::Watch watch;
      watch.Migrating = [&] {
        // Every step done, the commit next: tell, and wait to be killed.
        (void)!write(inside.Fd[1], "x", 1);
        pause();
      };
      HistoryStore store(path, HistoryStore::OpenMode::Create, watch);
    } catch (...) {
    }
    _exit(1);
  }
  close(inside.Fd[1]);
  inside.Fd[1] = -1;
  char seen = 0;
  ASSERT_EQ(read(inside.Fd[0], &seen, 1), 1) << "the migration never reached its commit";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(UserVersion(path), 1);
  EXPECT_EQ(Single(path, "SELECT count(*) AS value FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
            1);
  {
    const HistoryStore reader(path, HistoryStore::OpenMode::ReadOnly);
    ExpectEveryHarvestByteForByte(reader);
  }
  // The next write migrates it whole.
  HistoryStore store(path);
  EXPECT_EQ(UserVersion(path), HistoryStore::SchemaVersion());
  ExpectEveryHarvestByteForByte(store);
}

}  // namespace
}  // namespace zelkor
