// The history of harvests against real SQLite files in a temporary folder, fed
// with a series of days of the sample bulletin (sample-bulletin generate, then
// evolve).
#include "history/history.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diff/diff_report.h"
#include "diff/harvest_diff.h"
#include "harvest/harvest_reader.h"
#include "history/record_crawl.h"
#include "history/sqlite.h"
#include "output/output_file.h"
#include "support/temp_dir.h"
#include "sys/file_io.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using history::HistoryError;
using history::HistoryStore;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Sets the length of the series, of the recorded histories and of the trends expected from them.
// Several tests name days up to 3 directly, so it cannot go below 4.
constexpr int kDays = 4;

// Four days of the small sample: generated, then 20 % of the pages changed a day.
class Series {
 public:
  // Each day is evolved from the folder of the day before, so the days have to be made in this
  // order. The seeds are fixed: 7 for the first day, then the day's number.
  Series() {
    Run("generate '" + Day(0) + "' --seed 7");
    for (int d = 1; d < kDays; ++d)
      Run("evolve '" + Day(d - 1) + "' '" + Day(d) + "' --percent 20 --seed " + std::to_string(d));
  }
  std::string Day(int D) const { return Dir / ("day" + std::to_string(D)); }
  std::string Csv(int D) const { return Day(D) + "/expected.csv"; }

 private:
  // The program's path is a string literal supplied by the build and joined to its neighbours
  // here. A non-zero status throws, so no test goes on with half a series.
  static void Run(const std::string& Args) {
    const std::string command = "'" ZELKOR_SAMPLE_BULLETIN_PATH "' " + Args + " >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  // Built before the constructor's body runs, which already needs it to form the paths of the
  // days.
  TempDir Dir;
};

// The series is made on the first call and then shared by the tests of this process, which must
// treat its files as read-only. If making it throws, the next call tries again.
const Series& Days() {
  static const Series series;
  return series;
}

// Gives each day values of its own, so mixed-up harvests show. Day 2 starts at 1789172800,
// finishes at 1789172860 and has 2 pages skipped. Finish times lie exactly 86400 seconds apart,
// which lets a test work out the day from a stored harvest.
history::HarvestMeta MetaOfDay(int D) {
  history::HarvestMeta meta;
  meta.StartedAt = 1789000000 + D * 86400;
  meta.FinishedAt = meta.StartedAt + 60;
  meta.SubjectsURL = "http://127.0.0.1:8080/cu/bulletin/uwb/subj/";
  meta.DepartmentsURL = "http://127.0.0.1:8080/cu/bulletin/uwb/sel/";
  meta.Skipped = D;
  return meta;
}

// Records every day of the series into Path; their ids.
std::vector<int64_t> RecordDays(const std::string& Path) {
  // The store is local, so its connection is gone on return and callers open the file afresh. The
  // id at index d belongs to day d.
  HistoryStore store(Path);
  std::vector<int64_t> ids;
  for (int d = 0; d < kDays; ++d) ids.push_back(store.RecordHarvest(MetaOfDay(d), Days().Csv(d)));
  return ids;
}

std::string QuickCheck(const std::string& Path) {
  history::Database db(Path, false);
  history::Statement check(db, "PRAGMA integrity_check");
  EXPECT_TRUE(check.Step());
  return std::string(check.Blob("integrity_check"));
}

TEST(HistoryStore, ExportsEveryDayByteForByte) {
  TempDir dir;
  const std::string path = dir / "nested/history.sqlite";
  const std::vector<int64_t> ids = RecordDays(path);
  // A new connection reads what the first one wrote.
  const HistoryStore store(path, HistoryStore::OpenMode::MustExist);
  const std::vector<history::HarvestInfo> list = store.ListHarvests();
  ASSERT_EQ(list.size(), static_cast<size_t>(kDays));
  for (int d = 0; d < kDays; ++d) {
    SCOPED_TRACE("day " + std::to_string(d));
    const std::string bytes = ReadFile(Days().Csv(d));
    EXPECT_EQ(store.ExportCsv(ids[d]), bytes);
    EXPECT_EQ(store.Rows(ids[d]), harvest::ParseHarvest(bytes));
    const history::HarvestInfo& info = list[d];
    EXPECT_EQ(info.Id, ids[d]);
    EXPECT_EQ(info.FinishedAt, MetaOfDay(d).FinishedAt);
    EXPECT_EQ(info.Skipped, d);
    EXPECT_EQ(info.Rows, static_cast<int64_t>(harvest::ParseHarvest(bytes).size()));
    EXPECT_EQ(info.CsvSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(info.SubjectsURL, MetaOfDay(d).SubjectsURL);
    EXPECT_FALSE(info.Imported);
  }
  EXPECT_EQ(QuickCheck(path), "ok");
}

TEST(HistoryStore, ComparesAsTheDiffOfTheExportedFiles) {
  TempDir dir;
  const std::vector<int64_t> ids = RecordDays(dir / "history.sqlite");
  const HistoryStore store(dir / "history.sqlite");
  const std::vector<size_t> byCallNumber = {*diff::FieldIndex("callnumber")};
  // Most rows share a subject code: rows of one key pair identical ones first.
  const std::vector<size_t> bySubject = {*diff::FieldIndex("subjectcode")};
  for (const auto& [from, to] : {std::pair{0, 1}, {0, 3}, {2, 1}, {3, 3}}) {
    for (const std::vector<size_t>& key : {diff::DefaultKey(), byCallNumber, bySubject}) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + ", key of " +
                   std::to_string(key.size()));
      const auto oldRows = harvest::ReadHarvest(Days().Csv(from));
      const auto newRows = harvest::ReadHarvest(Days().Csv(to));
      const diff::HarvestDiff files = diff::CompareHarvests(oldRows, newRows, key);
      const history::StoredDiff stored = store.Compare(ids[from], ids[to], key);
      EXPECT_EQ(diff::SummaryReport(stored.Diff, "a", "b"), diff::SummaryReport(files, "a", "b"));
      EXPECT_EQ(diff::CsvReport(stored.Diff), diff::CsvReport(files));
      EXPECT_EQ(stored.Diff.Changes.empty(), from == to);
    }
  }
}

// What a day's class pages themselves say: per subject code, the enrollments
// of its sections, read from the HTML. Subjects with a page that does not say
// it plainly (the planted odd cases) are left out.
std::map<std::string, std::vector<int64_t>> EnrollmentsOnPages(const std::string& Day) {
  // The patterns are static so that they are compiled once and not for each day. The enrollment
  // must read as a plain number followed by "students (", otherwise the page counts as odd.
  static const std::regex key("Section key</td><td bgcolor=#DADADA>([^<]{17})</td>");
  static const std::regex students("Enrollment</td><td bgcolor=#DADADA>([0-9]+) students \\(");
  std::map<std::string, std::vector<int64_t>> found;
  std::vector<std::string> odd;
  std::istringstream urls(ReadFile(Day + "/urls.txt"));
  for (std::string url; std::getline(urls, url);) {
    // Class pages: /cu/bulletin/uwb/subj/<CODE>/<folder>/
    if (std::count(url.begin(), url.end(), '/') != 7) continue;
    // The url starts and ends with a slash, so it joins the day's folder and the file name without
    // further separators.
    const std::string page = ReadFile(Day + url + "index.html");
    // The prefix "/cu/bulletin/uwb/subj/" is 22 characters long, so this takes the part up to the
    // next slash, which is the subject code. It comes from the address because an odd page may
    // lack a readable key.
    const std::string folder = url.substr(22, url.find('/', 22) - 22);
    std::smatch k, s;
    if (!std::regex_search(page, k, key) || !std::regex_search(page, s, students)) {
      odd.push_back(folder);
      continue;
    }
    // The subject code is the four characters from position 5 of the section key.
    found[k[1].str().substr(5, 4)].push_back(std::stoll(s[1].str()));
  }
  // Done after the loop, because good pages of the same subject may come before or after the odd
  // one. A subject missing even one section would give a wrong sum.
  for (const std::string& code : odd) found.erase(code);
  return found;
}

TEST(HistoryStore, TrendsAreThePagesOwnNumbers) {
  TempDir dir;
  const std::vector<int64_t> ids = RecordDays(dir / "history.sqlite");
  const HistoryStore store(dir / "history.sqlite");
  std::map<std::string, std::vector<history::TrendPoint>> trends;
  for (int d = 0; d < kDays; ++d) {
    const auto pages = EnrollmentsOnPages(Days().Day(d));
    ASSERT_GT(pages.size(), 5u);
    for (const auto& [code, enrollments] : pages) {
      SCOPED_TRACE("day " + std::to_string(d) + ", subject " + code);
      if (!trends.count(code)) trends[code] = store.SubjectTrend(code);
      const std::vector<history::TrendPoint>& trend = trends[code];
      ASSERT_EQ(trend.size(), static_cast<size_t>(kDays));
      EXPECT_EQ(trend[d].HarvestId, ids[d]);
      EXPECT_EQ(trend[d].FinishedAt, MetaOfDay(d).FinishedAt);
      EXPECT_EQ(trend[d].Sections, static_cast<int64_t>(enrollments.size()));
      int64_t sum = 0;
      for (const int64_t n : enrollments) sum += n;
      EXPECT_EQ(trend[d].Students, sum);
      EXPECT_EQ(trend[d].Uncounted, 0);
    }
  }
  for (const history::TrendPoint& p : store.SubjectTrend("NONE")) EXPECT_EQ(p.Sections, 0);

  // One section's field, day by day, and nothing on the days it was away:
  // every section that changed or went between two days.
  const history::StoredDiff firstToLast = store.Compare(ids[0], ids[kDays - 1]);
  ASSERT_GT(firstToLast.Diff.Changed, 0u);
  ASSERT_GT(firstToLast.Diff.Removed, 0u);
  const std::vector<size_t>& keyFields = diff::DefaultKey();
  const size_t studentsField = *diff::FieldIndex("students");
  std::vector<std::vector<harvest::HarvestRow>> daysRows;
  for (int d = 0; d < kDays; ++d) daysRows.push_back(harvest::ReadHarvest(Days().Csv(d)));
  for (const diff::SectionChange& change : firstToLast.Diff.Changes) {
    const harvest::HarvestRow& row = change.Old ? *change.Old : *change.New;
    history::SectionKey key;
    for (size_t k = 0; k < key.size(); ++k) key[k] = row[keyFields[k]];
    const std::vector<history::FieldPoint> trend = store.SectionTrend(key, studentsField);
    ASSERT_EQ(trend.size(), static_cast<size_t>(kDays));
    for (int d = 0; d < kDays; ++d) {
      std::optional<std::string> expected;
      for (const harvest::HarvestRow& r : daysRows[d]) {
        bool same = true;
        for (size_t k = 0; k < key.size(); ++k) same = same && r[keyFields[k]] == key[k];
        if (same) {
          expected = r[studentsField];
          break;
        }
      }
      EXPECT_EQ(trend[d].Value, expected) << change.Key << " on day " << d;
    }
  }
}

int64_t Count(const std::string& Path, const std::string& Table) {
  history::Database db(Path, false);
  history::Statement stmt(db, "SELECT count(*) AS n FROM " + Table);
  stmt.Step();
  return stmt.Int("n");
}

TEST(HistoryStore, KeepsOddHarvestsByteForByte) {
  const std::string row = "A,1,B,C,D,E,F,G,H,I,001,2004,fall,J,12,K,L,M,10001";
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"a field quoted that needs no quotes", "\"A\",1,B,C,D,E,F,G,H,I,001,2004,fall,J,12,K,L,M,10001\r\n"},
      {"a CR LF and a comma inside quotes",
       "A,1,B,C,D,E,F,G,H,\"I\r\n,x\",001,2004,fall,J,12,K,L,M,10001\r\n"},
      {"a zero byte and bytes above 127",
       std::string("A,1,B,C,D,E,F,G,H,I") + '\0' + "\xff\x80,001,2004,fall,J,12,K,L,M,1\r\n"},
      {"one key, two versions, then the first again",
       row + "\r\n" + "A,1,B,C,D,E,F,G,H,I,001,2004,fall,J,13,K,L,M,10001\r\n" + row + "\r\n"},
      {"the same row twice", row + "\r\n" + row + "\r\n"},
      {"doubled quotes", "\"A \"\"x\"\"\",1,B,C,D,E,F,G,H,I,001,2004,fall,\"J, K\",12,K,L,M,10001\r\n"},
  };
  TempDir dir;
  HistoryStore store(dir / "history.sqlite");
  std::vector<std::pair<int64_t, std::string>> recorded;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(dir / "odd.csv", c.Bytes);
    const int64_t id = store.ImportCsv(dir / "odd.csv", 1700000000, "http://h/subj/", "http://h/sel/");
    recorded.emplace_back(id, c.Bytes);
    EXPECT_EQ(store.ExportCsv(id), c.Bytes);
    EXPECT_EQ(store.Rows(id), harvest::ParseHarvest(c.Bytes));
    EXPECT_TRUE(store.Harvest(id).Imported);
    // Again, with the rows of the harvest before read ahead and known by their bytes: the same versions.
    const int64_t versions = Count(dir / "history.sqlite", "versions");
    store.PrepareRecording("http://h/subj/");
    const int64_t again = store.ImportCsv(dir / "odd.csv", 1700000060, "http://h/subj/", "http://h/sel/");
    recorded.emplace_back(again, c.Bytes);
    EXPECT_EQ(store.ExportCsv(again), c.Bytes);
    EXPECT_EQ(Count(dir / "history.sqlite", "versions"), versions);
  }
  // The versions the later files share with the earlier ones do not disturb them.
  for (const auto& [id, bytes] : recorded) EXPECT_EQ(store.ExportCsv(id), bytes);
}

TEST(HistoryStore, RefusesWhatIsNotAHarvestAndKeepsTheRest) {
  TempDir dir;
  HistoryStore store(dir / "history.sqlite");
  const int64_t first = store.RecordHarvest(MetaOfDay(0), Days().Csv(0));
  const std::string torn = ReadFile(Days().Csv(1)).substr(0, 1000);
  WriteFile(dir / "torn.csv", torn);
  for (const std::string& csv : {dir / "torn.csv", dir / "missing.csv"}) {
    SCOPED_TRACE(csv);
    try {
      store.RecordHarvest(MetaOfDay(1), csv);
      ADD_FAILURE() << "recorded";
    } catch (const HistoryError& e) {
      EXPECT_EQ(e.File(), csv);
      EXPECT_NE(std::string(e.what()).find(csv), std::string::npos) << e.what();
    }
  }
  // A harvest without rows is what a crawl's recording refuses: an import refuses it too.
  WriteFile(dir / "empty.csv", "");
  for (const std::string& csv : {dir / "empty.csv", std::string("/dev/null")}) {
    SCOPED_TRACE(csv);
    try {
      store.ImportCsv(csv, 1700000000);
      ADD_FAILURE() << "imported";
    } catch (const history::HistoryUsageError& e) {
      EXPECT_EQ(std::string(e.what()), csv + ": holds no row; a harvest without rows is not recorded");
    }
  }
  EXPECT_EQ(ReadFile(dir / "torn.csv"), torn);
  ASSERT_EQ(store.ListHarvests().size(), 1u);
  EXPECT_EQ(store.ExportCsv(first), ReadFile(Days().Csv(0)));
  EXPECT_THROW(store.ExportCsv(first + 1), history::HistoryUsageError);
}

TEST(HistoryStore, PlacementsEditedByHandAreAnErrorNamingTheHarvest) {
  TempDir dir;
  const std::string path = dir / "history.sqlite";
  const std::vector<int64_t> ids = RecordDays(path);
  const std::string second = std::to_string(ids[1]);
  // Each edit touches a placement that only the second harvest holds.
  const std::string only = "(SELECT id FROM placements WHERE first_harvest_id = " + second +
                           " AND last_harvest_id = " + second + " LIMIT 1)";
  const std::string edits[] = {
      "UPDATE placements SET version_id = -1 WHERE id = " + only,  // a version that is not there
      "DELETE FROM placements WHERE id = " + only,                 // a row gone
      "UPDATE placements SET first_harvest_id = " + std::to_string(ids[2]) + " WHERE id = " + only,
  };
  for (const std::string& edit : edits) {
    SCOPED_TRACE(edit);
    const std::string copy = dir / "edited.sqlite";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    {
      history::Database db(copy, false);
      db.Exec(edit);
    }
    const HistoryStore store(copy, HistoryStore::OpenMode::ReadOnly);
    const std::string named = copy + ": the list of rows of harvest " + second + " is damaged";
    for (const auto& read :
         std::vector<std::function<void()>>{[&] { store.ExportCsv(ids[1]); }, [&] { store.Rows(ids[1]); },
                                            [&] { store.Compare(ids[0], ids[1]); }}) {
      try {
        read();
        ADD_FAILURE() << "read";
      } catch (const HistoryError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(named, 0), 0u) << e.what();
      }
    }
    // The other harvests read as before.
    EXPECT_EQ(store.ExportCsv(ids[0]), ReadFile(Days().Csv(0)));
  }
}

TEST(HistoryStore, ASubjectIsNamedByTheLatestHarvestHoldingIt) {
  TempDir dir;
  HistoryStore store(dir / "history.sqlite");
  const std::string renamed = "ABCD 1,1,D,DEPT,New Name,ABCD,L,A1,A,I,001,2004,fall,J,12,K,L,M,1\r\n";
  const std::string older = "ABCD 1,1,D,DEPT,Old Name,ABCD,L,A1,A,I,001,2004,fall,J,12,K,L,M,1\r\n";
  const std::string other = "EFGH 2,2,D,DEPT,Other,EFGH,L,A2,A,I,001,2004,fall,J,3,K,L,M,2\r\n";
  // The renamed day first, then an older day imported after it: the later day names the subject.
  WriteFile(dir / "renamed.csv", renamed);
  WriteFile(dir / "older.csv", older + other);
  store.ImportCsv(dir / "renamed.csv", 1700086400);
  store.ImportCsv(dir / "older.csv", 1700000000);
  const std::vector<history::SubjectName> subjects = store.Subjects();
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0].Code, "ABCD");
  EXPECT_EQ(subjects[0].Name, "New Name");
  // A subject only an older harvest held keeps that harvest's name.
  EXPECT_EQ(subjects[1].Code, "EFGH");
  EXPECT_EQ(subjects[1].Name, "Other");
}

TEST(HistoryStore, DeletedHarvestsTakeWhatOnlyTheyHeld) {
  TempDir dir;
  const std::string path = dir / "history.sqlite";
  std::vector<int64_t> ids = RecordDays(path);
  const int64_t versions = Count(path, "versions");
  HistoryStore store(path);
  // An unknown id among them: nothing is removed.
  EXPECT_THROW(store.DeleteHarvests({ids[1], 999}), history::HistoryUsageError);
  EXPECT_EQ(store.ListHarvests().size(), static_cast<size_t>(kDays));
  EXPECT_EQ(Count(path, "versions"), versions);

  // The first day brought most versions; the later days still hold them.
  const HistoryStore::Deleted first = store.DeleteHarvests({ids[0], ids[0]});
  EXPECT_EQ(first.Harvests, 1);
  EXPECT_GT(first.Versions, 0);
  EXPECT_EQ(Count(path, "versions"), versions - first.Versions);
  for (int d = 1; d < kDays; ++d) EXPECT_EQ(store.ExportCsv(ids[d]), ReadFile(Days().Csv(d))) << d;
  // A version left is held by a harvest that is there.
  EXPECT_EQ(Count(path,
                  "versions WHERE id NOT IN (SELECT p.version_id FROM placements p JOIN harvests h ON "
                  "h.bulletin_id = p.bulletin_id AND h.id BETWEEN p.first_harvest_id AND p.last_harvest_id)"),
            0);
  EXPECT_THROW(store.ExportCsv(ids[0]), history::HistoryUsageError);
  // The latest gone, the next recording goes on from the one before it.
  store.DeleteHarvests({ids[3]});
  const int64_t redone = store.RecordHarvest(MetaOfDay(3), Days().Csv(3));
  EXPECT_EQ(store.ExportCsv(redone), ReadFile(Days().Csv(3)));
  EXPECT_EQ(store.ExportCsv(ids[2]), ReadFile(Days().Csv(2)));
  ids.back() = redone;
  // The two latest gone, the next harvest holds its own rows only, not those of the
  // runs that went on to the harvests deleted.
  store.DeleteHarvests({ids[2], ids[3]});
  const int64_t other = store.RecordHarvest(MetaOfDay(3), Days().Csv(3));
  EXPECT_EQ(store.ExportCsv(other), ReadFile(Days().Csv(3)));
  ids[2] = store.RecordHarvest(MetaOfDay(2), Days().Csv(2));
  EXPECT_EQ(store.ExportCsv(ids[2]), ReadFile(Days().Csv(2)));
  EXPECT_EQ(store.ExportCsv(ids[1]), ReadFile(Days().Csv(1)));
  ids[3] = other;

  const HistoryStore::Deleted rest = store.DeleteHarvests({ids[3], ids[1], ids[2]});
  EXPECT_EQ(rest.Harvests, 3);
  EXPECT_TRUE(store.ListHarvests().empty());
  EXPECT_EQ(Count(path, "versions"), 0);
  EXPECT_EQ(Count(path, "sections"), 0);
  EXPECT_EQ(QuickCheck(path), "ok");
  // What is recorded next is as it would be in a new history.
  const int64_t again = store.RecordHarvest(MetaOfDay(2), Days().Csv(2));
  EXPECT_EQ(store.ExportCsv(again), ReadFile(Days().Csv(2)));
}

// A read of a harvest is one snapshot: another program that deletes it while
// its rows stream out (here, from the reader's own output) changes nothing in
// what the reader gets, which must not take the change for damage.
TEST(HistoryStore, AReadIsOneSnapshotWhileAnotherProgramDeletes) {
  TempDir dir;
  // More rows than the export reads in one block.
  const std::string command = "'" ZELKOR_SAMPLE_BULLETIN_PATH "' generate '" + dir / "big" +
                              "' --subjects 90 --classes 100 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string bytes = ReadFile(dir / "big/expected.csv");
  const std::string path = dir / "history.sqlite";
  HistoryStore writer(path);
  const int64_t id = writer.RecordHarvest(MetaOfDay(0), dir / "big/expected.csv");
  const HistoryStore reader(path, HistoryStore::OpenMode::ReadOnly);
  std::string exported;
  bool deleted = false;
  reader.ExportCsv(id, [&](std::string_view Piece) {
    if (!deleted) deleted = writer.DeleteHarvests({id}).Harvests == 1;
    exported.append(Piece);
  });
  EXPECT_TRUE(deleted);
  EXPECT_EQ(exported, bytes);
  EXPECT_THROW(reader.ExportCsv(id), history::HistoryUsageError);
}

std::vector<std::string> Schema(const std::string& Path) {
  history::Database db(Path, false);
  history::Statement stmt(db, "SELECT type, name, coalesce(sql, '') AS sql FROM sqlite_schema ORDER BY name");
  std::vector<std::string> lines;
  while (stmt.Step())
    lines.push_back(std::string(stmt.Blob("type")) + " " + std::string(stmt.Blob("name")) + ": " +
                    std::string(stmt.Blob("sql")));
  return lines;
}

int UserVersion(const std::string& Path) {
  history::Database db(Path, false);
  history::Statement stmt(db, "PRAGMA user_version");
  stmt.Step();
  return static_cast<int>(stmt.Int("user_version"));
}

// Migrated files must end with the same schema text as a fresh one, so a change to the tables has
// to reach both paths.
TEST(HistoryStore, MigratesFromVersionZero) {
  TempDir dir;
  { HistoryStore fresh(dir / "fresh.sqlite"); }
  // Version 0: an empty file, and a database with nothing in it yet.
  WriteFile(dir / "empty.sqlite", "");
  {
    history::Database db(dir / "blank.sqlite", true);
    // Making and dropping a table forces SQLite to write a real file with a header; a database
    // that was merely opened could stay at zero bytes.
    db.Exec("CREATE TABLE scratch(a); DROP TABLE scratch; PRAGMA user_version = 0");
  }
  for (const std::string name : {"empty.sqlite", "blank.sqlite"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(UserVersion(dir / name), 0);
    {
      // The inner scope closes the store before the file is examined through other connections.
      HistoryStore store(dir / name);
      const int64_t id = store.RecordHarvest(MetaOfDay(0), Days().Csv(0));
      EXPECT_EQ(store.ExportCsv(id), ReadFile(Days().Csv(0)));
    }
    EXPECT_EQ(UserVersion(dir / name), HistoryStore::SchemaVersion());
    EXPECT_EQ(Schema(dir / name), Schema(dir / "fresh.sqlite"));
    EXPECT_EQ(QuickCheck(dir / name), "ok");
  }
}

// The four files fail for different reasons: no SQLite header, tables of another program at
// version 0, a version above the known one, and a valid first page followed by garbage.
TEST(HistoryStore, RefusesFilesItCannotUseAndLeavesThemAlone) {
  TempDir dir;
  WriteFile(dir / "text.sqlite", std::string(5000, 'x'));
  {
    history::Database other(dir / "other.sqlite", true);
    other.Exec("CREATE TABLE contacts(name TEXT)");
  }
  {
    history::Database newer(dir / "newer.sqlite", true);
    newer.Exec("PRAGMA user_version = 99");
  }
  // A history whose every page after the first is overwritten.
  RecordDays(dir / "damaged.sqlite");
  {
    std::string bytes = ReadFile(dir / "damaged.sqlite");
    // Starting at 4096 spares the header, so the file still passes for a database and the damage
    // shows only when later pages are read.
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteFile(dir / "damaged.sqlite", bytes);
  }
  for (const char* name : {"text.sqlite", "other.sqlite", "newer.sqlite", "damaged.sqlite"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const std::string before = ReadFile(path);
    try {
      HistoryStore store(path);
      // The refusal may come from opening or from recording, so both stand inside the try.
      store.RecordHarvest(MetaOfDay(0), Days().Csv(0));
      ADD_FAILURE() << "recorded";
    } catch (const HistoryError& e) {
      EXPECT_EQ(e.File(), path);
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the path.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
    // Compares the whole content, so even a changed header counts as a failure.
    EXPECT_EQ(ReadFile(path), before);
  }
  EXPECT_EQ(ReadFile(Days().Csv(0)).empty(), false);
}

// A child process that runs Body and exits 0, or writes what it threw to
// Report and exits 1.
pid_t Child(const std::function<void()>& Body, const std::string& Report = "/dev/null") {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  try {
    Body();
    // Leaves without running exit handlers or static destructors. The child holds copies of the
    // test framework and of the shared series, and a normal exit would tear those down a second
    // time.
    _exit(0);
  } catch (const std::exception& e) {
    WriteFile(Report, e.what());
    _exit(1);
  }
}

// Waits for the child and maps a death by signal as shells do: SIGKILL, number 9, gives 137.
int ExitOf(pid_t Pid) {
  int status = 0;
  waitpid(Pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lets processes wait for one another. It must be created before the fork so that both sides share
// it. A signal is one byte that stays in the pipe until read, so it may be sent before the other
// side waits, and it wakes a single Wait.
struct Pipe {
  Pipe() {
    if (pipe(Fd) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    close(Fd[0]);
    // After CloseWrite this is close(-1), which fails without effect; the -1 keeps a reused
    // descriptor number from being closed by mistake.
    close(Fd[1]);
  }
  void Signal() const { (void)!write(Fd[1], "x", 1); }
  // For the reading side once the writers are forked: its read then ends
  // when they have all gone, signalled or not.
  void CloseWrite() {
    close(Fd[1]);
    Fd[1] = -1;
  }
  // Blocks until a byte arrives and returns true, or returns false once the writing ends are all
  // closed.
  bool Wait() const {
    char c;
    return read(Fd[0], &c, 1) == 1;
  }
  int Fd[2];
};

TEST(HistoryStore, AKilledRecordingLeavesTheHarvestWholeOrAbsent) {
  TempDir dir;
  const std::string path = dir / "history.sqlite";
  int64_t first = 0;
  {
    // The scope closes this store before the fork, because an SQLite connection must not be
    // carried into a child process.
    HistoryStore store(path);
    first = store.RecordHarvest(MetaOfDay(0), Days().Csv(0));
  }
  // Killed inside the transaction, with every row written and the commit next.
  Pipe inside;
  const pid_t pid = Child([&] {
    HistoryStore store(path);
    store.RecordHarvest(MetaOfDay(1), Days().Csv(1), [&](int64_t Done, int64_t Total) {
      // The callback reports progress; nothing happens until the last row is in.
      if (Done != Total) return;
      inside.Signal();
      // Sleeps with the transaction open until the kill arrives, so the commit is never reached.
      pause();
    });
  });
  inside.CloseWrite();
  // False means the child ended without reaching its last row, and then there is nothing to kill
  // at the right moment.
  ASSERT_TRUE(inside.Wait());
  kill(pid, SIGKILL);
  EXPECT_EQ(ExitOf(pid), 128 + SIGKILL);

  EXPECT_EQ(QuickCheck(path), "ok");
  HistoryStore store(path);
  // The uncommitted harvest has to be gone and the earlier one intact. Recording the same day
  // again then shows that no lock or leftover stands in the way.
  ASSERT_EQ(store.ListHarvests().size(), 1u);
  EXPECT_EQ(store.ExportCsv(first), ReadFile(Days().Csv(0)));
  const int64_t next = store.RecordHarvest(MetaOfDay(1), Days().Csv(1));
  EXPECT_EQ(store.ExportCsv(next), ReadFile(Days().Csv(1)));
}

// A crawl's recording that another program wrote to, or replaced the history
// of, while the crawl read the history ahead: recorded as if nothing had been
// read ahead.
TEST(HistoryStore, WhatARecordingReadAheadGivesWayToAnotherWriter) {
  // The values, sections, versions and placements of a history recorded day after day.
  auto Tables = [](const std::string& Path) {
    std::vector<int64_t> counts;
    for (const char* table : {"field_values", "sections", "versions", "placements"})
      counts.push_back(Count(Path, table));
    return counts;
  };
  TempDir plain;
  RecordDays(plain / "h.sqlite");
  const std::vector<int64_t> expected = Tables(plain / "h.sqlite");
  const std::string url = MetaOfDay(0).SubjectsURL;
  // What happens while the crawl runs, and how many days the history held when it started.
  struct Meanwhile {
    std::string What;
    int Before;
    std::function<void(const std::string&)> Change;
  };
  const std::vector<Meanwhile> cases = {
      {"nothing", 3, [](const std::string&) {}},
      {"another program records the day before", 2,
       [](const std::string& Path) { HistoryStore(Path).RecordHarvest(MetaOfDay(2), Days().Csv(2)); }},
      {"another program deletes the two latest harvests and records them again", 3,
       [](const std::string& Path) {
         HistoryStore store(Path);
         const auto list = store.ListHarvests();
         store.DeleteHarvests({list[1].Id, list[2].Id});
         store.RecordHarvest(MetaOfDay(1), Days().Csv(1));
         store.RecordHarvest(MetaOfDay(2), Days().Csv(2));
       }},
      {"the history is replaced by another file", 2,
       [](const std::string& Path) {
         const std::string other = Path + ".new";
         {
           HistoryStore store(other);
           for (int d = 0; d < 3; ++d) store.RecordHarvest(MetaOfDay(d), Days().Csv(d));
         }
         fs::rename(other, Path);
       }},
  };
  for (const Meanwhile& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    const std::string path = dir / "h.sqlite";
    {
      HistoryStore store(path);
      for (int d = 0; d < c.Before; ++d) store.RecordHarvest(MetaOfDay(d), Days().Csv(d));
    }
    auto ready = history::PrepareRecording(path, url);
    ASSERT_NE(ready, nullptr);
    c.Change(path);
    history::FinishedCrawl crawl;
    auto file = std::make_shared<PublishedFile>();
    file->File = OpenFile(Days().Csv(3), O_RDONLY | O_CLOEXEC);
    file->Size = static_cast<int64_t>(ReadFile(Days().Csv(3)).size());
    file->Path = Days().Csv(3);
    crawl.File = file;
    crawl.SubjectsURL = url;
    crawl.DepartmentsURL = MetaOfDay(3).DepartmentsURL;
    crawl.Started = crawl.Finished = std::chrono::system_clock::from_time_t(MetaOfDay(3).FinishedAt);
    const history::RecordOutcome outcome = history::RecordCrawl(path, crawl, {}, {}, std::move(ready));
    ASSERT_TRUE(outcome.Id) << outcome.Error;
    const HistoryStore store(path, HistoryStore::OpenMode::ReadOnly);
    const auto list = store.ListHarvests();
    ASSERT_EQ(list.size(), static_cast<size_t>(kDays));
    for (int d = 0; d < kDays; ++d) EXPECT_EQ(store.ExportCsv(list[d].Id), ReadFile(Days().Csv(d))) << d;
    // Nothing stored twice, nothing that names what is gone.
    EXPECT_EQ(Tables(path), expected);
    EXPECT_EQ(QuickCheck(path), "ok");
  }
  // The store's own deletion after the read ahead, which no data_version tells of.
  {
    TempDir dir;
    const std::string path = dir / "h.sqlite";
    RecordDays(path);
    HistoryStore store(path);
    store.PrepareRecording(url);
    const auto list = store.ListHarvests();
    store.DeleteHarvests({list[2].Id, list[3].Id});
    const int64_t id = store.RecordHarvest(MetaOfDay(3), Days().Csv(3));
    EXPECT_EQ(store.ExportCsv(id), ReadFile(Days().Csv(3)));
    EXPECT_EQ(QuickCheck(path), "ok");
  }
  // Nothing is read ahead where that would make or migrate the file.
  TempDir none;
  EXPECT_EQ(history::PrepareRecording(none / "h.sqlite", url), nullptr);
  EXPECT_FALSE(fs::exists(none / "h.sqlite"));
}

// Without an existing history the two writers also compete to create the file and its tables.
TEST(HistoryStore, TwoWritersAtOnceBothRecord) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "a history with a harvest" : "no history yet");
    TempDir dir;
    const std::string path = dir / "history.sqlite";
    // The temporary store is destroyed at the end of the statement, before any fork.
    if (existing) HistoryStore(path).RecordHarvest(MetaOfDay(0), Days().Csv(0));
    // The first writer holds its transaction open until the second has started.
    Pipe holding, go, start;
    const pid_t first = Child(
        [&] {
          // Both children wait here until both exist, so that neither finishes before the other
          // has begun.
          start.Wait();
          HistoryStore store(path);
          store.RecordHarvest(MetaOfDay(1), Days().Csv(1), [&](int64_t Done, int64_t Total) {
            if (Done != Total) return;
            holding.Signal();
            // Keeps the write lock until the parent answers, so the second writer has to wait for
            // it instead of failing.
            go.Wait();
          });
        },
        dir / "first.txt");
    const pid_t second = Child(
        [&] {
          start.Wait();
          HistoryStore(path).RecordHarvest(MetaOfDay(2), Days().Csv(2));
        },
        dir / "second.txt");
    // Sent twice because each waiting child takes one byte.
    start.Signal();
    start.Signal();
    // The second may hold the lock first; then the first holds after it.
    holding.CloseWrite();
    EXPECT_TRUE(holding.Wait());
    go.Signal();
    // The report is read only if the check fails, which matters because a child that succeeds
    // writes none.
    EXPECT_EQ(ExitOf(first), 0) << ReadFile(dir / "first.txt");
    EXPECT_EQ(ExitOf(second), 0) << ReadFile(dir / "second.txt");

    EXPECT_EQ(QuickCheck(path), "ok");
    const HistoryStore store(path);
    const auto list = store.ListHarvests();
    ASSERT_EQ(list.size(), existing ? 3u : 2u);
    for (const history::HarvestInfo& h : list) {
      // Either writer may have come first, so the day is worked out from the finish time: 172800
      // seconds after day 0 is day 2.
      const int day = static_cast<int>((h.FinishedAt - MetaOfDay(0).FinishedAt) / 86400);
      EXPECT_EQ(store.ExportCsv(h.Id), ReadFile(Days().Csv(day)));
    }
  }
}

TEST(HistoryStore, AFullDiskLeavesTheHistoryAndTheHarvestAsTheyWere) {
  TempDir dir;
  const std::string path = dir / "history.sqlite";
  int64_t first = 0;
  {
    HistoryStore store(path);
    first = store.RecordHarvest(MetaOfDay(0), Days().Csv(0));
  }
  // A harvest of new sections, far larger than the room left.
  std::string big;
  // The counter goes into the section and the call number, so no two rows share a key. At over 100
  // bytes a row, the 4000 rows come to more than 400,000 bytes against a limit of 65,536.
  for (int i = 0; i < 4000; ++i)
    big += "COURSE " + std::to_string(i) + ",1,Dept,DEPT,Subject,SUBJ,Lower,A1,A,A long class name " +
           std::string(40, 'x') + "," + std::to_string(i) + ",2004,fall,Someone,12,School,MWF 9:30,Room," +
           std::to_string(i) + "\r\n";
  WriteFile(dir / "big.csv", big);
  const std::string before = ReadFile(path);

  // The kernel refuses writes beyond 64 KiB into any file, as a full disk
  // refuses writes beyond its last free block.
  const pid_t pid = Child(
      [&] {
        // The default action of this signal would kill the child at the first oversized write.
        // Ignored, it lets the write fail with an error that SQLite can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 10, 64 << 10};
        // Set in the child alone, so the parent can still write large files afterwards.
        setrlimit(RLIMIT_FSIZE, &limit);
        HistoryStore(path).RecordHarvest(MetaOfDay(1), dir / "big.csv");
      },
      dir / "report.txt");
  // Status 1 means an exception was caught and written to the report; a death by signal would give
  // 128 or more.
  ASSERT_EQ(ExitOf(pid), 1);
  const std::string report = ReadFile(dir / "report.txt");
  EXPECT_EQ(report.rfind(path + ": cannot record the harvest: ", 0), 0u) << report;

  EXPECT_EQ(ReadFile(dir / "big.csv"), big);
  EXPECT_EQ(QuickCheck(path), "ok");
  HistoryStore store(path);
  ASSERT_EQ(store.ListHarvests().size(), 1u);
  EXPECT_EQ(store.ExportCsv(first), ReadFile(Days().Csv(0)));
  // With room again, the same harvest goes in.
  const int64_t next = store.RecordHarvest(MetaOfDay(1), dir / "big.csv");
  // Shows that the failed attempt left nothing behind that blocks or alters a later recording.
  EXPECT_EQ(store.ExportCsv(next), big);
}

TEST(HistoryTime, ReadsAndWritesUtc) {
  const struct {
    const char* Text;
    std::optional<history::UnixTime> Time;
  } cases[] = {
      {"2026-09-14", 1789344000},
      {"2026-09-14T06:30", 1789367400},
      {"2026-09-14 06:30:05", 1789367405},
      {"2026-09-14T06:30:05Z", 1789367405},
      {"2026-09-14T08:30:05+02:00", 1789367405},
      {"2026-09-14T01:30:05-05:00", 1789367405},
      {"1970-01-01", 0},
      {"2024-02-29", 1709164800},
      {"2026-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-09-14T24:00", std::nullopt},
      {"2026-9-14", std::nullopt},
      {"2026-09-14T06", std::nullopt},
      {"2026-09-14T06:30Zx", std::nullopt},
      {"2026-09-14T06:30+2", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      // A Z ends the text; the range is UTC's, the offset applied.
      {"2026-09-14T06:30Z+01:00", std::nullopt},
      {"2026-09-14T06:30ZZ", std::nullopt},
      {"1970-01-01T00:00+01:00", std::nullopt},
      {"1970-01-01T00:00-01:00", 3600},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"9999-12-31T23:59:59-23:59", std::nullopt},
      {"9999-12-31T23:59:59+23:59", 253402300799 - 86340},
  };
  for (const auto& c : cases) EXPECT_EQ(history::ParseUtc(c.Text), c.Time) << c.Text;
  EXPECT_EQ(history::FormatUtc(1789367405), "2026-09-14T06:30:05Z");
  EXPECT_EQ(history::FormatUtc(0), "1970-01-01T00:00:00Z");

  using Key = history::SectionKey;
  EXPECT_EQ(history::ParseSectionKey("2004/fall/ENGL/1010/A/001"),
            (Key{"2004", "fall", "ENGL", "1010", "A", "001"}));
  EXPECT_EQ(history::ParseSectionKey("/////"), Key{});
  EXPECT_EQ(history::ParseSectionKey("2004/fall/ENGL/1010/A"), std::nullopt);
  EXPECT_EQ(history::ParseSectionKey("2004/fall/ENGL/1010/A/001/x"), std::nullopt);
}

// A relative XDG_DATA_HOME is ignored and treated like an unset one, with the path under HOME used
// instead.
TEST(HistoryPath, FollowsXdgDataHome) {
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  // The values are copied at once, because setenv may invalidate what getenv returned. From then
  // on the pointers tell only whether a variable was set.
  const std::string data = savedData ? savedData : "", home = savedHome ? savedHome : "";
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(history::DefaultHistoryPath(), "/data/zelkor/history.sqlite");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(history::DefaultHistoryPath(), "/home/someone/.local/share/zelkor/history.sqlite");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(history::DefaultHistoryPath(), "/home/someone/.local/share/zelkor/history.sqlite");
  // Restores the environment for the tests that follow, and removes a variable that was not set
  // before. The checks above use EXPECT, which goes on after a failure, so these lines are still
  // reached.
  savedData ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace zelkor
