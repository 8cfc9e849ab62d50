// zelkor-cli and its history of harvests, as processes: recording a crawl
// (or not), and the history commands' output and exit status.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "history/history.h"
#include "support/bulletin.h"
#include "support/history_lock.h"
#include "support/temp_dir.h"
#include "support/unwritable_histories.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::HistoryWriteLock;
using test::kClassRow;
using test::Misbehaviour;
using test::ReadFile;
using test::Result;
using test::RunCli;
using test::Spawn;
using test::TempDir;
using test::TestBulletin;
using test::WriteFile;

// Whether the process whose standard error goes to Dir's "stderr" has said Text.
bool Said(const TempDir& Dir, const std::string& Text) {
  return test::WaitUntil([&] { return ReadFile(Dir / "stderr").find(Text) != std::string::npos; });
}

constexpr const char* kWaiting = "which another program is writing to";

// Args is taken by value so that the command word can be put in front: {"list"} runs as "history
// list".
Result History(const TempDir& Dir, std::vector<std::string> Args) {
  Args.insert(Args.begin(), "history");
  return RunCli(Cli(std::move(Args)), Dir);
}

// GoogleTest builds a new fixture for each test, so harvests recorded by one test are not seen by
// another. Tests describe the bulletin's subjects and classes first, then call Start, then run the
// program.
class HistoryCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default history of these runs lies in the test's folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  // This builds the argument list and runs nothing; the tests hand it to RunCli, which waits for
  // the end, or to Spawn, which lets them act while the crawl runs.
  std::vector<std::string> Crawl(const std::string& Output, std::vector<std::string> More = {}) {
    return test::CrawlArgs(bulletin, Output, std::move(More));
  }

  TempDir dir;
  TestBulletin bulletin;
};

TEST_F(HistoryCliTest, RecordsOnlyWhenAskedAndSaysWhichHarvest) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(3);
  bulletin.Start();
  const std::string history = dir / "h.sqlite";

  // By default nothing is recorded, nowhere.
  const Result plain = RunCli(Cli(Crawl(dir / "plain.csv")), dir);
  EXPECT_EQ(plain.status, 0) << plain.err;
  // Even the data folder must be missing, which also rules out an empty history created on the
  // way.
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_EQ(plain.err.find("recorded"), std::string::npos) << plain.err;

  // Two crawls share one history and one output file. The second shows that ids count up from 1
  // and that recording adds to an existing history.
  for (int id = 1; id <= 2; ++id) {
    const Result run = RunCli(
        Cli(Crawl(dir / "out.csv", {"--history-file", history, "--summary-json", dir / "s.json"})), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    // The line end is part of the searched text, so that "harvest 1" cannot be matched by a longer
    // number such as 10.
    EXPECT_NE(
        run.err.find("; output: " + dir / "out.csv" + "; recorded as harvest " + std::to_string(id) + "\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "s.json"))["history_id"], id);
    // The export has to be compared within the same round, because the next crawl writes out.csv
    // again.
    const Result exported = History(dir, {"export", std::to_string(id), "--history-file", history});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, ReadFile(dir / "out.csv"));
  }

  // --history: the default history.
  const Result byDefault = RunCli(Cli(Crawl(dir / "out.csv", {"--history", "-q"})), dir);
  EXPECT_EQ(byDefault.status, 0) << byDefault.err;
  // No history file is named, so this reads the default one. It holds one harvest, since the two
  // crawls before went to h.sqlite.
  const Result list = History(dir, {"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(test::Lines(list.out).size(), 1u) << list.out;
  EXPECT_TRUE(fs::exists(dir / "data/zelkor/history.sqlite"));
}

TEST_F(HistoryCliTest, RecordsNothingThatDidNotFinish) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(2);
  // The second page never completes in time, which keeps the crawl unfinished until the signal
  // arrives.
  bulletin.Misbehave(bulletin.ClassPath("ABCD", TestBulletin::ClassFolder(2)), Misbehaviour::Stall);
  bulletin.Start();
  const pid_t pid = Spawn(Cli(Crawl(dir / "out.csv", {"--history-file", dir / "h.sqlite"})), dir);
  // Waiting for the request makes sure that the signal hits a crawl already at work, not a process
  // still starting up.
  ASSERT_TRUE(bulletin.WaitUntilRequested(bulletin.ClassPath("ABCD", TestBulletin::ClassFolder(2))));
  kill(pid, SIGTERM);
  const Result stopped = test::Finish(pid, dir);
  // A stop by signal is reported as 128 plus its number: 128 + 15 for SIGTERM gives 143.
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  // The history must not even be created, so an unfinished crawl leaves no trace of itself there.
  EXPECT_FALSE(fs::exists(dir / "h.sqlite"));
  EXPECT_EQ(stopped.err.find("recorded"), std::string::npos) << stopped.err;
}

// Two runs of different bulletins into one output file: run B publishes its
// rows between run A's publishing and A's recording. The gate: another
// program holds the new history's write lock, so that A, its rows in place,
// waits to make the history's tables before it reads anything back.
TEST_F(HistoryCliTest, ARunRecordsTheRowsItPublishedNotAnotherRunsAfterIt) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(3);
  bulletin.Start();
  TestBulletin other;
  other.AddSubject("WXYZ");
  other.AddNumberedClasses(1);
  other.Start();
  const std::string history = dir / "h.sqlite";
  const std::string output = dir / "out.csv";

  HistoryWriteLock lock(history);
  ASSERT_TRUE(lock.Held());
  const pid_t runA = Spawn(Cli(Crawl(output, {"--history-file", history})), dir);
  ASSERT_TRUE(Said(dir, kWaiting)) << ReadFile(dir / "stderr");
  const std::string rowsOfA = ReadFile(output);
  TempDir elsewhere;
  const Result runB = RunCli(Cli(test::CrawlArgs(other, output)), elsewhere);
  ASSERT_EQ(runB.status, 0) << runB.err;
  ASSERT_NE(ReadFile(output), rowsOfA);
  lock.Release();

  const Result a = test::Finish(runA, dir);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.err.find("; recorded as harvest 1\n"), std::string::npos) << a.err;
  const Result exported = History(dir, {"export", "1", "--history-file", history});
  EXPECT_EQ(exported.out, rowsOfA);
  EXPECT_EQ(std::count(rowsOfA.begin(), rowsOfA.end(), '\n'), 3);
}

// A stop while the recording waits for another program's transaction ends
// the wait at once: nothing recorded, the CSV in place, the signal's status.
TEST_F(HistoryCliTest, AStopWhileTheRecordingWaitsEndsItAtOnce) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(2);
  bulletin.Start();
  const std::string history = dir / "h.sqlite";
  ASSERT_EQ(RunCli(Cli(Crawl(dir / "first.csv", {"--history-file", history})), dir).status, 0);
  const std::string rows = ReadFile(dir / "first.csv");
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}}) {
    SCOPED_TRACE(signal);
    fs::remove(dir / "out.csv");
    HistoryWriteLock lock(history);
    ASSERT_TRUE(lock.Held());
    const pid_t pid = Spawn(Cli(Crawl(dir / "out.csv", {"--history-file", history})), dir);
    ASSERT_TRUE(Said(dir, kWaiting)) << ReadFile(dir / "stderr");
    kill(pid, signal);
    // The lock is still held: a run that ignored the stop would wait it out
    // and then fail with another status.
    const Result run = test::Finish(pid, dir);
    lock.Release();
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_NE(run.err.find("; output: " + dir / "out.csv" + "; not recorded in the history: stopped\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(dir / "out.csv"), rows);
  }
  const Result list = History(dir, {"list", "--history-file", history});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(test::Lines(list.out).size(), 1u) << list.out;
}

// A real crawl with one class skipped (its department is in no department
// page) and one failed download (a department page broken off) is recorded,
// and the history keeps each count in its own column.
TEST_F(HistoryCliTest, ACrawlsSkippedClassesAndFailedDownloadsAreRecordedAsSuch) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(2);
  test::ClassPageFields stray = TestBulletin::NumberedClass(3);
  for (auto& [caption, value] : stray.Rows)
    if (caption == "Department") value = "<a href=\"x\">Nowhere Studies</a>";
  bulletin.AddClass(TestBulletin::ClassFolder(3), stray);
  bulletin.Misbehave("/sel/dept-C.html", Misbehaviour::BreakOff);
  bulletin.Start();
  const std::string history = dir / "h.sqlite";
  const Result run = RunCli(Cli(Crawl(dir / "out.csv", {"--history-file", history})), dir);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("2 rows written, 1 class skipped, 1 failed download, "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("; recorded as harvest 1\n"), std::string::npos) << run.err;

  const Result json = History(dir, {"list", "--format", "json", "--history-file", history});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json harvest = nlohmann::json::parse(json.out).at(0);
  EXPECT_EQ(harvest["rows"], 2);
  EXPECT_EQ(harvest["skipped"], 1);
  EXPECT_EQ(harvest["failed_downloads"], 1);
  const Result text = History(dir, {"list", "--history-file", history});
  EXPECT_NE(text.out.find(" 2 rows  1 skipped  "), std::string::npos) << text.out;
}

// A history that cannot take the harvest is refused before the first
// request, as is an output the harvest cannot be read back from.
TEST_F(HistoryCliTest, AHistoryThatCannotBeWrittenIsRefusedBeforeTheFirstRequest) {
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(2);
  bulletin.Start();
  std::vector<test::UnwritableHistory> cases =
      test::UnwritableHistories(history::HistoryStore::SchemaVersion());
  cases.push_back({"FIFO as the output",
                   [](const TempDir& Dir) {
                     mkfifo((Dir / "out.csv").c_str(), 0644);
                     return Dir / "h.sqlite";
                   },
                   ""});
  for (const test::UnwritableHistory& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir here;
    const std::string history = c.Make(here);
    const bool fifo = fs::exists(here / "out.csv");
    const Result run = RunCli(Cli(Crawl(here / "out.csv", {"--history-file", history})), here);
    test::MakeWritableAgain(here);
    EXPECT_EQ(run.status, 2) << run.err;
    std::string said =
        fifo ? "zelkor-cli: --output: '" + here / "out.csv" +
                   "' is not a regular file, so the harvest cannot be read back to record it in "
                   "the history (see zelkor-cli --help)\n"
             : "zelkor-cli: --history-file: '" + history + "' " + c.Problem + " (see zelkor-cli --help)\n";
    for (size_t at; (at = said.find("<dir>")) != std::string::npos;)
      said.replace(at, 5, here.path().string());
    EXPECT_EQ(run.err, said);
    EXPECT_TRUE(bulletin.Requests().empty());
    EXPECT_EQ(fs::exists(here / "out.csv"), fifo);
  }
}

// A history that the check found fine but that cannot take the harvest when
// it comes (replaced meanwhile by a file that is no database): the harvest
// stays, the run exits 1 and says why.
TEST_F(HistoryCliTest, AHistoryThatFailsAtTheEndKeepsTheHarvestAndExits1) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass("20043ABCD1234X1");
  const std::string held = bulletin.ClassPath("ABCD", "20043ABCD1234X1");
  bulletin.Misbehave(held, Misbehaviour::Hold);
  bulletin.Start();
  const pid_t pid = Spawn(Cli(Crawl(dir / "out.csv", {"--history-file", dir / "h.sqlite", "-q"})), dir);
  ASSERT_TRUE(bulletin.WaitUntilRequested(held));
  WriteFile(dir / "h.sqlite", std::string(4096, 'x'));
  bulletin.Release();
  const Result run = test::Finish(pid, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
  EXPECT_EQ(ReadFile(dir / "h.sqlite"), std::string(4096, 'x'));
  EXPECT_NE(run.err.find("; not recorded in the history\n"), std::string::npos) << run.err;
  EXPECT_NE(
      run.err.find("zelkor-cli: " + dir / "h.sqlite" + ": cannot open the history: file is not a database"),
      std::string::npos)
      << run.err;
}

TEST_F(HistoryCliTest, TheHistorysSideFilesAreNeverTheOutput) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass("20043ABCD1234X1");
  bulletin.Start();
  const std::string history = dir / "h.sqlite";
  WriteFile(dir / "h.sqlite-shm", "shared memory");
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(side);
    const Result run = RunCli(Cli(Crawl(history + side, {"--history-file", history})), dir);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--history-file: '" + history + "' has the side file " + history + side),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(bulletin.Requests().empty());
  EXPECT_FALSE(fs::exists(history));
  EXPECT_FALSE(fs::exists(history + "-wal"));
  EXPECT_EQ(ReadFile(history + "-shm"), "shared memory");
}

TEST_F(HistoryCliTest, AHistoryMadeWritableAgainTakesTheNextCrawl) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass("20043ABCD1234X1");
  bulletin.Start();
  const std::string history = dir / "h.sqlite";
  ASSERT_EQ(RunCli(Cli(Crawl(dir / "out.csv", {"--history-file", history, "-q"})), dir).status, 0);
  // Made read-only, it is refused before the first request; a reader leaves its side files read-only too.
  chmod(history.c_str(), 0444);
  EXPECT_EQ(History(dir, {"list", "--history-file", history}).status, 0);
  const Result refused = RunCli(Cli(Crawl(dir / "out.csv", {"--history-file", history, "-q"})), dir);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find(history), std::string::npos) << refused.err;
  struct stat shm {};
  ASSERT_EQ(stat((history + "-shm").c_str(), &shm), 0);
  EXPECT_EQ(shm.st_mode & 0777, 0444u);
  // Writable again, the next crawl is recorded: the side files follow the database.
  chmod(history.c_str(), 0644);
  const Result run = RunCli(Cli(Crawl(dir / "out.csv", {"--history-file", history, "-q"})), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::Lines(History(dir, {"list", "--history-file", history}).out).size(), 2u);
}

// Two days of one small bulletin, imported: one section changed, one gone,
// one new.
class HistoryCommandsTest : public ::testing::Test {
 protected:
  // The import order matters, as it gives day 1 the id 1 and day 2 the id 2, which the tests use.
  // A failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    WriteFile(dir / "day1.csv", kRowA + kRowB);
    WriteFile(dir / "day2.csv", kRowA2 + kRowC);
    // The two times differ in form on purpose: one has minutes, the other is a bare date. They are
    // listed as 06:30:00Z and 00:00:00Z.
    for (const auto& [file, at] : {std::pair{"day1.csv", "2026-09-14T06:30"}, {"day2.csv", "2026-09-15"}}) {
      const Result imported = Run({"import", dir / file, "--at", at, "--subjects", "http://h/subj/"});
      ASSERT_EQ(imported.status, 0) << imported.err;
    }
  }
  // The history option goes last so that the subcommand stays first. Because it is added here, a
  // test that wants another history has to call History directly.
  Result Run(std::vector<std::string> Args) {
    Args.insert(Args.end(), {"--history-file", dir / "h.sqlite"});
    return History(dir, std::move(Args));
  }

  const std::string kRowA =
      "ABCD 1010,1010,Dept,DEPT,Things,ABCD,Lower,A1010,A,Intro,001,2004,fall,Lee,10,S,T,R1,1\r\n";
  // The key fields equal those of kRowA, so a diff sees one changed section: the instructor goes
  // from Lee to Kim and the students from 10 to 12.
  const std::string kRowA2 =
      "ABCD 1010,1010,Dept,DEPT,Things,ABCD,Lower,A1010,A,Intro,001,2004,fall,Kim,12,S,T,R1,1\r\n";
  // The quotes around 5 are not needed in CSV. They show whether an export keeps the imported
  // bytes, while trends must still read the number 5.
  const std::string kRowB =
      "ABCD 2020,2020,Dept,DEPT,Things,ABCD,Lower,A2020,A,More,001,2004,fall,Lee,\"5\",S,T,R2,2\r\n";
  // Another subject code keeps this row out of the ABCD trend on day 2.
  const std::string kRowC =
      "EFGH 3030,3030,Dept,DEPT,Other,EFGH,Upper,B3030,B,Else,002,2004,fall,Ray,7,S,T,R3,3\r\n";
  TempDir dir;
};

TEST_F(HistoryCommandsTest, ListsExportsAndFollowsTrends) {
  const Result list = Run({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "1  2026-09-14T06:30:00Z  2 rows  0 skipped  http://h/subj/  (imported from " +
                          dir / "day1.csv" +
                          ")\n2  2026-09-15T00:00:00Z  2 rows  0 skipped  http://h/subj/  (imported from " +
                          dir / "day2.csv" + ")\n");
  const nlohmann::json json = nlohmann::json::parse(Run({"list", "--format", "json"}).out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[1]["id"], 2);
  EXPECT_EQ(json[1]["finished"], "2026-09-15T00:00:00Z");
  EXPECT_EQ(json[1]["rows"], 2);
  EXPECT_EQ(json[0]["subjects_url"], "http://h/subj/");
  // Three lines are the header and one line for each of the two harvests.
  EXPECT_EQ(test::Lines(Run({"list", "--format", "csv"}).out).size(), 3u);

  EXPECT_EQ(Run({"export", "1", "-o", dir / "one.csv"}).status, 0);
  // The comparison is byte for byte, so the quoted 5 must come back with its quotes.
  EXPECT_EQ(ReadFile(dir / "one.csv"), kRowA + kRowB);

  const Result subject = Run({"trend", "--subject", "ABCD"});
  EXPECT_EQ(subject.status, 0) << subject.err;
  // Day 1 adds 10 and 5 to 15 students in two sections. Day 2 has one ABCD section left, with 12.
  EXPECT_EQ(subject.out,
            "2026-09-14T06:30:00Z  harvest 1  2 sections  15 students\n"
            "2026-09-15T00:00:00Z  harvest 2  1 section  12 students\n");
  EXPECT_EQ(
      Run({"trend", "--subject", "ABCD", "--format", "csv"}).out,
      "finished,harvest,sections,students\r\n2026-09-14T06:30:00Z,1,2,15\r\n2026-09-15T00:00:00Z,2,1,12\r\n");
  // The key names kRowB, which day 2 lacks: harvest 2 still gets its line, but without a value.
  // With no --field, the value followed is the number of students.
  EXPECT_EQ(Run({"trend", "--section", "2004/fall/ABCD/2020/A/001"}).out,
            "2026-09-14T06:30:00Z  harvest 1  '5'\n2026-09-15T00:00:00Z  harvest 2\n");
  EXPECT_EQ(Run({"trend", "--section", "2004/fall/ABCD/1010/A/001", "--field", "instructor"}).out,
            "2026-09-14T06:30:00Z  harvest 1  'Lee'\n2026-09-15T00:00:00Z  harvest 2  'Kim'\n");
}

TEST_F(HistoryCommandsTest, DiffIsTheDiffOfTheExports) {
  // Exported under the names history diff gives them.
  ASSERT_EQ(Run({"export", "1", "-o", dir / "harvest 1"}).status, 0);
  ASSERT_EQ(Run({"export", "2", "-o", dir / "harvest 2"}).status, 0);
  // The same rows under a second name let one case compare two separate files that are equal.
  ASSERT_EQ(Run({"export", "2", "-o", dir / "harvest 2 again"}).status, 0);
  // zelkor-cli diff runs where the files are, to name them as history diff does.
  const fs::path was = fs::current_path();
  // The working directory belongs to the whole process, so it is put back after the loop. The
  // checks in between are EXPECTs, as a failing ASSERT would return early and leave later tests in
  // this folder.
  fs::current_path(dir.path());
  // Options are given to both commands alike. The cases cover both directions, another key, CSV,
  // quiet output and a harvest compared with itself.
  const struct {
    std::vector<std::string> Ids, Files, Options;
  } cases[] = {
      {{"1", "2"}, {"harvest 1", "harvest 2"}, {}},
      {{"1", "2"}, {"harvest 1", "harvest 2"}, {"--format", "csv"}},
      {{"2", "1"}, {"harvest 2", "harvest 1"}, {"--key", "callnumber"}},
      {{"1", "2"}, {"harvest 1", "harvest 2"}, {"-q"}},
      {{"2", "2"}, {"harvest 2", "harvest 2 again"}, {"-q"}},
      {{"2", "2"}, {"harvest 2", "harvest 2"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ids[0] + " " + c.Ids[1] + " " + (c.Options.empty() ? "" : c.Options[0]));
    std::vector<std::string> history = {"diff", c.Ids[0], c.Ids[1]};
    history.insert(history.end(), c.Options.begin(), c.Options.end());
    const Result fromHistory = Run(history);
    std::vector<std::string> files = {"diff", c.Files[0], c.Files[1]};
    files.insert(files.end(), c.Options.begin(), c.Options.end());
    const Result fromFiles = RunCli(Cli(files), dir);
    // The two commands are compared with each other, not with fixed text, so this test holds when
    // the wording of a diff changes.
    EXPECT_EQ(fromHistory.out, fromFiles.out);
    EXPECT_EQ(fromHistory.status, fromFiles.status);
    EXPECT_EQ(fromHistory.err, "");
  }
  fs::current_path(was);
  // Equality alone would also hold if both commands failed in the same way, so these two checks
  // pin real results: silence for equal harvests and 1 for different ones.
  EXPECT_EQ(Run({"diff", "2", "2", "-q"}).out, "");
  EXPECT_EQ(Run({"diff", "1", "2"}).status, 1);
}

TEST_F(HistoryCommandsTest, SaysWhatIsExpectedWithExit2) {
  WriteFile(dir / "not-a-harvest.csv", "a,b\r\n");
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Says;
  } cases[] = {
      {{"export", "9"}, 2, "there is no harvest 9 in " + dir / "h.sqlite"},
      {{"export", "one"}, 2, "expected a harvest id, a whole number such as 3"},
      {{"export", "1", "-o", dir / "h.sqlite"}, 2, "is the history itself"},
      {{"diff", "1", "0"}, 2, "expected a harvest id"},
      {{"diff", "1", "2", "--key", "colour"}, 2, "--key: no field is called 'colour'"},
      {{"import", dir / "day1.csv", "--at", "yesterday"}, 2, "--at: expected a time such as 2026-09-14"},
      {{"import", dir / "day1.csv"}, 2, "--at is required"},
      {{"trend", "--section", "2004/fall/ABCD"},
       2,
       "--section: expected YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION"},
      {{"trend", "--section", "2004/fall/ABCD/1010/A/001", "--field", "colour"},
       2,
       "--field: no field is called"},
      {{"trend"}, 2, "expected --subject CODE, --department CODE, --total or --section KEY"},
      {{"list", "--format", "xml"}, 2, "--format"},
      {{"import", dir / "not-a-harvest.csv", "--at", "2026-01-01"},
       1,
       dir / "not-a-harvest.csv" + ": not a harvest: row 1: 2 fields instead of 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : ""));
    const Result run = Run(c.Args);
    EXPECT_EQ(run.status, c.Status) << run.err;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << run.err;
  }
  const Result missing = History(dir, {"list", "--history-file", dir / "none.sqlite"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(dir / "none.sqlite" + ": there is no history here yet"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(dir / "none.sqlite"));
  // A harvest for the history must be a file it can read back.
  const Result toStdout = RunCli(Cli({"--history", "-o", "-"}), dir);
  EXPECT_EQ(toStdout.status, 2);
  EXPECT_NE(toStdout.err.find("--output: '-' is standard output, from which the harvest cannot be read back"),
            std::string::npos)
      << toStdout.err;
  EXPECT_EQ(Run({"list"}).out.find("3  "), std::string::npos);
}

TEST_F(HistoryCommandsTest, ExportNeverWritesTheHistoryByAnySpelling) {
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "h.sqlite", dir / "link");
  fs::create_symlink(dir / "h.sqlite-wal", dir / "link-to-wal");
  WriteFile(dir / "h.sqlite-shm", "");
  const std::string before = ReadFile(dir / "h.sqlite");
  const std::string cases[] = {dir.path().string() + "/./h.sqlite",
                               dir / "link",
                               dir.path().string() + "/sub/../h.sqlite",
                               dir / "h.sqlite-wal",
                               dir / "h.sqlite-shm",
                               dir / "h.sqlite-journal",
                               dir / "link-to-wal"};
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    const Result run = Run({"export", "1", "-o", target});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.find("is the history itself") != std::string::npos ||
                run.err.find(", a side file of the history " + dir / "h.sqlite") != std::string::npos)
        << run.err;
  }
  // Relative to the working folder too.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  const Result relative =
      History(dir, {"export", "1", "-o", "h.sqlite", "--history-file", "./sub/../h.sqlite"});
  fs::current_path(was);
  EXPECT_EQ(relative.status, 2) << relative.err;
  EXPECT_NE(relative.err.find("-o: h.sqlite is the history itself"), std::string::npos) << relative.err;
  EXPECT_EQ(ReadFile(dir / "h.sqlite"), before);
  // A reader may leave an empty log beside the database, never anything written there.
  EXPECT_EQ(ReadFile(dir / "h.sqlite-wal"), "");
  EXPECT_FALSE(fs::exists(dir / "h.sqlite-journal"));
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 2u);
}

TEST_F(HistoryCommandsTest, ExportWritesAsACrawlWritesItsOutput) {
  // A read-only file is refused and kept, whoever runs it.
  WriteFile(dir / "keep.csv", "kept\r\n");
  chmod((dir / "keep.csv").c_str(), 0444);
  const Result readOnly = Run({"export", "1", "-o", dir / "keep.csv"});
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_NE(readOnly.err.find("cannot write " + dir / "keep.csv" + ": File access denied (it is read-only)"),
            std::string::npos)
      << readOnly.err;
  EXPECT_EQ(ReadFile(dir / "keep.csv"), "kept\r\n");

  // A regular file is replaced in one step: a link stays a link, no temporary file is left.
  WriteFile(dir / "old.csv", "old\r\n");
  fs::create_symlink(dir / "old.csv", dir / "to-old.csv");
  ASSERT_EQ(Run({"export", "2", "-o", dir / "to-old.csv"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "to-old.csv"));
  EXPECT_EQ(ReadFile(dir / "old.csv"), kRowA2 + kRowC);

  // A FIFO is written directly, and stays a FIFO.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = ReadFile(dir / "fifo"); });
  const Result toFifo = Run({"export", "1", "-o", dir / "fifo"});
  reader.join();
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_EQ(fromFifo, kRowA + kRowB);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

  // A device is written directly: /dev/full says it is full.
  const Result full = Run({"export", "1", "-o", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;

  // Standard output by another name is standard output.
  const Result named = Run({"export", "1", "-o", "/proc/self/fd/1"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, kRowA + kRowB);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".zelkor-partial-"), std::string::npos) << entry.path();
}

TEST_F(HistoryCommandsTest, EveryCommandThatWritesToAClosedStandardOutputFails) {
  WriteFile(dir / "a.csv", kRowA);
  WriteFile(dir / "b.csv", kRowA2);
  const struct {
    std::vector<std::string> Args;
    int Status;
  } cases[] = {
      {{"history", "export", "1"}, 1},
      {{"history", "export", "1", "-o", "-"}, 1},
      {{"history", "export", "1", "-o", "/dev/stdout"}, 1},
      {{"history", "export", "1", "-o", "/proc/self/fd/1"}, 1},
      {{"history", "list"}, 1},
      {{"history", "list", "--format", "json"}, 1},
      {{"history", "trend", "--subject", "ABCD"}, 1},
      {{"history", "diff", "1", "2"}, 2},
      {{"history", "diff", "1", "1", "-q"}, 2},
      {{"diff", dir / "a.csv", dir / "b.csv"}, 2},
      // Help and the version are output too.
      {{"--help"}, 1},
      {{"--version"}, 1},
      {{"history", "--help"}, 1},
      {{"history", "diff", "--help"}, 1},
      {{"diff", "--help"}, 2},
      {{"export", "--help"}, 1},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& arg : c.Args) words += arg + " ";
    SCOPED_TRACE(words);
    std::vector<std::string> args = c.Args;
    if (args[0] == "history") args.insert(args.end(), {"--history-file", dir / "h.sqlite"});
    const Result run = RunCli(Cli(args, test::kClosed), dir);
    EXPECT_EQ(run.status, c.Status) << run.err;
    EXPECT_NE(run.err.find(": standard output is closed"), std::string::npos) << run.err;
  }
  // Into a file, export needs no standard output.
  const Result toFile =
      RunCli(Cli({"history", "export", "1", "-o", dir / "one.csv", "--history-file", dir / "h.sqlite"},
                 test::kClosed),
             dir);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(ReadFile(dir / "one.csv"), kRowA + kRowB);
}

// A harvest of Count rows, each its own section, First the first course number.
std::string ManyRows(int First, int Count) {
  std::string rows;
  for (int i = First; i < First + Count; ++i) {
    const std::string n = std::to_string(i);
    rows += "ABCD " + n + "," + n + ",Dept,DEPT,Things,ABCD,Lower,A" + n + ",A,Course " + n +
            ",001,2004,fall,Lee,10,S,T,R1," + n + "\r\n";
  }
  return rows;
}

TEST_F(HistoryCommandsTest, ADamagedHistoryTakesNothingAndSaysSoWhenRead) {
  // Enough harvests for the damage to land inside the tables, as in a history of weeks.
  for (int day = 3; day <= 5; ++day) {
    WriteFile(dir / "more.csv", ManyRows(day * 1000, 300));
    ASSERT_EQ(Run({"import", dir / "more.csv", "--at", "2026-09-1" + std::to_string(day + 3)}).status, 0);
  }
  WriteFile(dir / "next.csv", ManyRows(9000, 5));
  const std::string pristine = ReadFile(dir / "h.sqlite");
  ASSERT_GT(pristine.size(), 5u * 4096);
  uint32_t noise = 2027;
  // 200 bytes near the end of a page, where its cells lie: the harvests' page, one in the middle, the last.
  const size_t pages = pristine.size() / 4096;
  for (const size_t page : {size_t{2}, pages / 2, pages}) {
    const size_t offset = page * 4096 - 250;
    SCOPED_TRACE(offset);
    std::string damaged = pristine;
    for (size_t i = 0; i < 200; ++i) {
      noise = noise * 1103515245 + 12345;
      damaged[offset + i] = static_cast<char>(noise >> 16);
    }
    // Put in place as no program has it open: no side file of an earlier state beside it.
    for (const char* side : {"-wal", "-shm"}) fs::remove(dir / (std::string("h.sqlite") + side));
    WriteFile(dir / "h.sqlite", damaged);
    // The damage is real, as SQLite's own client sees it.
    const std::string check = dir / "check.txt";
    (void)std::system(
        ("sqlite3 -readonly '" + dir / "h.sqlite" + "' 'PRAGMA quick_check' >'" + check + "' 2>&1").c_str());
    ASSERT_NE(ReadFile(check), "ok\n");

    const Result import = Run({"import", dir / "next.csv", "--at", "2026-10-01"});
    EXPECT_EQ(import.status, 1) << import.err;
    EXPECT_NE(import.err.find(dir / "h.sqlite" + ": "), std::string::npos) << import.err;
    EXPECT_NE(import.err.find("damaged"), std::string::npos) << import.err;
    EXPECT_NE(import.err.find("sqlite3 " + dir / "h.sqlite" + " .recover"), std::string::npos) << import.err;
    EXPECT_TRUE(ReadFile(dir / "h.sqlite") == damaged);

    // Each harvest comes back whole or the damage is named; none is said to be absent.
    for (const char* id : {"1", "2", "3", "4", "5"}) {
      const Result exported = Run({"export", id});
      EXPECT_EQ(exported.err.find("there is no harvest"), std::string::npos) << id << ": " << exported.err;
      if (exported.status != 0) {
        EXPECT_EQ(exported.status, 1) << exported.err;
        EXPECT_TRUE(exported.err.find("damaged") != std::string::npos ||
                    exported.err.find("malformed") != std::string::npos)
            << exported.err;
      }
    }
    // An id that was never recorded is still absent in an intact part, or the damage is named.
    const Result beyond = Run({"export", "6"});
    EXPECT_TRUE(beyond.err.find("there is no harvest 6") != std::string::npos ||
                beyond.err.find("damaged") != std::string::npos)
        << beyond.err;
  }
  // Mended, the file takes harvests again.
  WriteFile(dir / "h.sqlite", pristine);
  EXPECT_EQ(Run({"import", dir / "next.csv", "--at", "2026-10-01"}).status, 0);
}

TEST_F(HistoryCommandsTest, ImportFollowsTheRecordingRules) {
  WriteFile(dir / "empty.csv", "");
  WriteFile(dir / "one.csv", kRowC);
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Says;
  } cases[] = {
      {{"import", dir / "empty.csv", "--at", "2026-10-01"}, 2, "empty.csv: holds no row"},
      {{"import", "/dev/null", "--at", "2026-10-01"}, 2, "/dev/null: holds no row"},
      {{"import", dir / "day1.csv", "--at", "2026-09-14T06:30:00Z"},
       2,
       "day1.csv: harvest 1 holds the same file (the same SHA-256) at the same time; it is not imported "
       "twice "
       "(--again imports it once more)"},
      {{"import", dir / "one.csv", "--at", "2026-09-14T06:30Z+01:00"}, 2, "--at: expected a time"},
      {{"import", dir / "one.csv", "--at", "1970-01-01T00:00+01:00"}, 2, "--at: expected a time"},
      {{"import", dir / "one.csv", "--at", "9999-12-31T23:59:59-23:59"}, 2, "--at: expected a time"},
      // The same file at another time is another night.
      {{"import", dir / "day1.csv", "--at", "2026-09-16"}, 0, "recorded as harvest 3 (2 rows, "},
      {{"import", dir / "day1.csv", "--at", "2026-09-14T06:30", "--again"},
       0,
       "recorded as harvest 4 (2 rows, "},
      {{"import", dir / "one.csv", "--at", "2026-09-17"},
       0,
       "recorded as harvest 5 (1 row, 2026-09-17T00:00:00Z)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[1] + " " + c.Args[3]);
    const Result run = Run(c.Args);
    EXPECT_EQ(run.status, c.Status) << run.err;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << run.err;
  }
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 5u);
}

// Runs zelkor-cli as a user who may read the test's files but not write them:
// as root, the user "nobody"; otherwise the test's user itself, the files made
// read-only by the caller.
Result RunAsReader(const TempDir& Dir, std::vector<std::string> Args) {
  // A copy in the test's folder, which the other user can reach wherever the build tree lies.
  const std::string program = Dir / "zelkor-cli";
  if (!fs::exists(program)) fs::copy_file(ZELKOR_CLI_PATH, program);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const int out = open((Dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(out);
  close(err);
  return test::Finish(pid, Dir);
}

// Bytes 18 and 19 of an SQLite file: 2 and 2 in WAL mode, 1 and 1 in a rollback journal's.
std::string JournalMode(const std::string& Path) {
  const std::string header = ReadFile(Path).substr(18, 2);
  return header == "\x02\x02" ? "wal" : header == "\x01\x01" ? "rollback" : "other";
}

TEST_F(HistoryCommandsTest, ReadingNeedsNoRightToWrite) {
  // The history in a folder of its own, which the reader may not write.
  fs::create_directory(dir / "ro");
  fs::rename(dir / "h.sqlite", dir / "ro/h.sqlite");
  // One history as it is (WAL), one switched back to a rollback journal by its owner.
  fs::copy_file(dir / "ro/h.sqlite", dir / "ro/rollback.sqlite");
  ASSERT_EQ(
      std::system(
          ("sqlite3 '" + dir / "ro/rollback.sqlite" + "' 'PRAGMA journal_mode=DELETE' >/dev/null").c_str()),
      0);
  ASSERT_EQ(JournalMode(dir / "ro/h.sqlite"), "wal");
  ASSERT_EQ(JournalMode(dir / "ro/rollback.sqlite"), "rollback");
  chmod(dir.path().c_str(), 0755);
  chmod((dir / "ro").c_str(), 0555);
  for (const char* file : {"ro/h.sqlite", "ro/rollback.sqlite"}) chmod((dir / file).c_str(), 0444);
  // What a reader must find, taken before the folder closed.
  const std::string exported = kRowA + kRowB;

  for (const char* file : {"ro/h.sqlite", "ro/rollback.sqlite"}) {
    SCOPED_TRACE(file);
    const std::string history = dir / file;
    const std::string before = ReadFile(history);
    const Result list = RunAsReader(dir, {"history", "list", "--history-file", history});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(test::Lines(list.out).size(), 2u) << list.out;
    const Result trend =
        RunAsReader(dir, {"history", "trend", "--subject", "ABCD", "--history-file", history});
    EXPECT_EQ(trend.status, 0) << trend.err;
    EXPECT_NE(trend.out.find("harvest 2  1 section  12 students"), std::string::npos) << trend.out;
    const Result one = RunAsReader(dir, {"history", "export", "1", "--history-file", history});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, exported);
    const Result diff = RunAsReader(dir, {"history", "diff", "1", "2", "--history-file", history});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_NE(diff.out.find("1 changed, 1 added, 1 removed"), std::string::npos) << diff.out;
    EXPECT_EQ(ReadFile(history), before);
  }
  EXPECT_EQ(JournalMode(dir / "ro/rollback.sqlite"), "rollback");
  chmod((dir / "ro").c_str(), 0755);
  // A writer may not, and says which file it may not write.
  if (geteuid() == 0) {
    chown((dir / "ro").c_str(), 65534, 65534);
    const Result write = RunAsReader(dir, {"history", "import", dir / "day1.csv", "--at", "2026-10-01",
                                           "--history-file", dir / "ro/h.sqlite"});
    EXPECT_EQ(write.status, 1) << write.err;
    EXPECT_NE(write.err.find(dir / "ro/h.sqlite: "), std::string::npos) << write.err;
  }
}

TEST_F(HistoryCommandsTest, SideFilesTakeTheDatabasesPermissions) {
  const std::string history = dir / "h.sqlite";
  chmod(history.c_str(), 0444);
  // A reader of the read-only history leaves its shared-memory file beside it, read-only as the database.
  EXPECT_EQ(Run({"list"}).status, 0);
  const Result refused = Run({"import", dir / "day1.csv", "--at", "2026-10-01"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(history + ": it is read-only, so the history cannot be written"),
            std::string::npos)
      << refused.err;
  // Made writable again, it takes harvests again, and so do its side files.
  chmod(history.c_str(), 0644);
  const Result accepted = Run({"import", dir / "day1.csv", "--at", "2026-10-01"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  for (const char* side : {"-wal", "-shm"}) {
    struct stat info {};
    if (stat((history + side).c_str(), &info) == 0) {
      EXPECT_EQ(info.st_mode & 07777, 0644u) << side;
    }
  }

  // A side file this user cannot make writable is the file the message names.
  if (geteuid() == 0) {
    // The history is nobody's; its shared-memory file root's and read-only, as another user's would be.
    chmod(dir.path().c_str(), 0777);
    chown(history.c_str(), 65534, 65534);
    WriteFile(history + "-shm", std::string(32768, '\0'));
    chmod((history + "-shm").c_str(), 0444);
    const Result blocked = RunAsReader(
        dir, {"history", "import", dir / "day2.csv", "--at", "2026-10-02", "--history-file", history});
    EXPECT_EQ(blocked.status, 1) << blocked.err;
    EXPECT_NE(blocked.err.find(history + "-shm: "), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("it is read-only"), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("it is a side file of " + history), std::string::npos) << blocked.err;
  }
}

TEST_F(HistoryCommandsTest, AFileSizeLimitIsSaidToBeOne) {
  WriteFile(dir / "big.csv", ManyRows(1000, 2000));
  const Result run = RunCli(
      Cli({"history", "import", dir / "big.csv", "--at", "2026-10-01", "--history-file", dir / "h.sqlite"},
          test::kFile, test::kFile, 64 * 1024),
      dir);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(
                dir / "h.sqlite: cannot record the harvest: File too large (the limit on the size of a file"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 2u);
}

// Runs SQL on the history with SQLite's own client, as its owner may.
void Sql(const std::string& History, const std::string& Statement) {
  ASSERT_EQ(std::system(("sqlite3 '" + History + "' \"" + Statement + "\"").c_str()), 0) << Statement;
}

// Answers a history delete's question on a terminal: Answer typed once the
// question shows; what the terminal showed and the exit status.
std::pair<std::string, int> DeleteOnATerminal(const TempDir& Dir, std::vector<std::string> Ids,
                                              const std::string& Answer) {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> argv = {ZELKOR_CLI_PATH, "history", "delete"};
  argv.insert(argv.end(), Ids.begin(), Ids.end());
  argv.insert(argv.end(), {"--history-file", Dir / "h.sqlite"});
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(slave, 0);
    dup2(slave, 2);
    const int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    close(master);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(slave);
  std::string shown;
  char buffer[4096];
  // The question ends in "[y/N] "; the answer goes only after it.
  while (shown.find("[y/N] ") == std::string::npos) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  (void)!write(master, Answer.data(), Answer.size());
  shown += test::ReadToEnd(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST_F(HistoryCommandsTest, DeleteRemovesWhatOnlyItsHarvestsHeldAndAsksFirst) {
  const std::string history = dir / "h.sqlite";
  WriteFile(dir / "day3.csv", kRowA2 + kRowC + kRowB);
  ASSERT_EQ(Run({"import", dir / "day3.csv", "--at", "2026-09-16"}).status, 0);
  const auto versions = [&] {
    Sql(history, "SELECT count(*) FROM versions;\" > '" + dir / "count.txt" + "' \"");
    return ReadFile(dir / "count.txt");
  };
  ASSERT_EQ(versions(), "4\n");

  // Without a terminal or --yes, and with an id it does not hold, nothing goes.
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Says;
  } refusals[] = {
      {{"delete", "1"},
       2,
       "delete: there is no terminal to ask on; give --yes to delete without being asked"},
      {{"delete", "1", "9", "--yes"}, 2, "there is no harvest 9 in " + history},
      {{"delete", "last~3", "--yes"}, 2, "there is no harvest last~3: " + history + " holds 3 harvests"},
      {{"delete", "first", "--yes"}, 2, "expected a harvest id"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.Args[1]);
    const Result run = Run(c.Args);
    EXPECT_EQ(run.status, c.Status) << run.err;
    EXPECT_NE(run.err.find(c.Says), std::string::npos) << run.err;
  }
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 3u);

  // On a terminal: the harvests are shown and a "no" deletes nothing.
  const auto [declined, declinedStatus] = DeleteOnATerminal(dir, {"1", "last"}, "n\n");
  EXPECT_EQ(declinedStatus, 1) << declined;
  EXPECT_NE(declined.find("  harvest 1  2026-09-14T06:30:00Z  2 rows  http://h/subj/\r\n"), std::string::npos)
      << declined;
  EXPECT_NE(declined.find("  harvest 3  2026-09-16T00:00:00Z  3 rows  (no URL)\r\n"), std::string::npos)
      << declined;
  EXPECT_NE(declined.find("Delete 2 harvests from " + history + "? This cannot be undone. [y/N] "),
            std::string::npos)
      << declined;
  EXPECT_NE(declined.find("nothing was deleted"), std::string::npos) << declined;
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 3u);

  // A "y": harvest 1 goes, with the version of kRowA only it held; kRowB stays with harvest 3.
  const auto [accepted, acceptedStatus] = DeleteOnATerminal(dir, {"1"}, "y\n");
  EXPECT_EQ(acceptedStatus, 0) << accepted;
  EXPECT_NE(accepted.find("deleted 1 harvest from " + history +
                          ", with 1 version of a section that no harvest left held"),
            std::string::npos)
      << accepted;
  EXPECT_EQ(versions(), "3\n");
  EXPECT_EQ(Run({"export", "2"}).out, kRowA2 + kRowC);
  EXPECT_EQ(Run({"export", "3"}).out, kRowA2 + kRowC + kRowB);

  // --yes for a script; the last harvest by its name.
  const Result scripted = Run({"delete", "last", "--yes"});
  EXPECT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_EQ(versions(), "2\n");
  EXPECT_EQ(Run({"list"}).out.substr(0, 3), "2  ");
  EXPECT_EQ(test::Lines(Run({"list"}).out).size(), 1u);
}

TEST_F(HistoryCommandsTest, CompleteHarvestsAreChosenAndIncompleteOnesMarked) {
  const std::string history = dir / "h.sqlite";
  // A third night that skipped a class and failed a download, then a fourth, complete.
  WriteFile(dir / "day3.csv", kRowA2);
  WriteFile(dir / "day4.csv", kRowA2 + kRowC + kRowB);
  ASSERT_EQ(Run({"import", dir / "day3.csv", "--at", "2026-09-16"}).status, 0);
  ASSERT_EQ(Run({"import", dir / "day4.csv", "--at", "2026-09-17"}).status, 0);
  Sql(history, "UPDATE harvests SET skipped = 1, failed_downloads = 2 WHERE id = 3");

  const Result text = Run({"list"});
  EXPECT_EQ(test::Lines(text.out)[2],
            "3  2026-09-16T00:00:00Z  1 row   1 skipped  (no URL)  (imported from " + dir / "day3.csv" +
                ")  (incomplete: 1 class skipped, 2 downloads failed)");
  EXPECT_EQ(Run({"list", "--complete"}).out.find("\n3  "), std::string::npos);
  EXPECT_EQ(test::Lines(Run({"list", "--complete"}).out).size(), 3u);
  const nlohmann::json json = nlohmann::json::parse(Run({"list", "--format", "json"}).out);
  EXPECT_EQ(json[2]["complete"], false);
  EXPECT_EQ(json[2]["imported"], true);
  EXPECT_EQ(json[3]["complete"], true);
  const std::vector<std::string> csv = test::Lines(Run({"list", "--format", "csv"}).out);
  EXPECT_NE(csv[0].find(",imported,complete\r"), std::string::npos) << csv[0];
  EXPECT_NE(csv[3].find(",yes,no\r"), std::string::npos) << csv[3];
  EXPECT_NE(csv[4].find(",yes,yes\r"), std::string::npos) << csv[4];

  // last~1 and last: the incomplete night is passed over with --complete.
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"diff", "last~1", "last"}, "harvest 3 -> harvest 4: "},
      {{"diff", "last~1", "last", "--complete"}, "harvest 2 -> harvest 4: "},
      {{"diff", "last~2", "last~1", "--complete"}, "harvest 1 -> harvest 2: "},
      {{"diff", "1", "last", "--complete"}, "harvest 1 -> harvest 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[1] + " " + c.Args[2] + (c.Args.size() > 3 ? " --complete" : ""));
    const Result run = Run(c.Args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind(c.Says, 0), 0u) << run.out;
  }
  const Result tooFar = Run({"diff", "last~3", "last", "--complete"});
  EXPECT_EQ(tooFar.status, 2);
  EXPECT_NE(tooFar.err.find("there is no harvest last~3: " + history + " holds 3 complete harvests"),
            std::string::npos)
      << tooFar.err;
  EXPECT_EQ(Run({"export", "last"}).out, kRowA2 + kRowC + kRowB);
}

TEST_F(HistoryCommandsTest, TrendNamesAnyKeyAndAnySubject) {
  // A section whose key holds a slash and a backslash, and one without a subject code.
  WriteFile(dir / "odd.csv",
            "X 1,1,Dept,DEPT,Things,A/B,Lower,A1,A\\B,Intro,001,2004,fall,Lee,10,S,T,R1,1\r\n"
            "Y 2,2,Dept,DEPT,None,,Lower,A2,A,Intro,002,2004,fall,Lee,4,S,T,R1,2\r\n");
  ASSERT_EQ(Run({"import", dir / "odd.csv", "--at", "2026-09-16"}).status, 0);
  const Result escaped = Run({"trend", "--section", "2004/fall/A\\/B/1/A\\\\B/001", "--field", "instructor"});
  EXPECT_EQ(escaped.status, 0) << escaped.err;
  EXPECT_EQ(test::Lines(escaped.out).back(), "2026-09-16T00:00:00Z  harvest 3  'Lee'");
  const Result empty = Run({"trend", "--subject", ""});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(test::Lines(empty.out).back(), "2026-09-16T00:00:00Z  harvest 3  1 section  4 students");
}

}  // namespace
}  // namespace zelkor
