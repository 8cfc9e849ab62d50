// zelkor-cli in hostile surroundings: readers that never read, closed standard
// streams, signals, a file size limit, leftovers of killed crawls, bad option
// values, read-only targets and class pages that hold no class.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Cli;
using test::Finish;
using test::kClassRow;
using test::kClosed;
using test::kFile;
using test::Misbehaviour;
using test::ReadFile;
using test::Result;
using test::RunCli;
using test::Spawn;
using test::TempDir;
using test::TestBulletin;
using test::TestHttpServer;

constexpr const char* kFolder1 = "20043ABCD1234X1";

// Bytes waiting in a pipe or FIFO.
int Queued(int ReadEnd) {
  int bytes = 0;
  ioctl(ReadEnd, FIONREAD, &bytes);
  return bytes;
}

std::vector<std::string> PartialFiles(const TempDir& Dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(Dir.path()))
    if (entry.path().filename().string().find(".zelkor-partial-") != std::string::npos)
      found.push_back(entry.path().filename().string());
  return found;
}

class HostileTest : public ::testing::Test {
 protected:
  // A bulletin of Classes sections of one subject.
  void Start(int Classes = 1) {
    bulletin.AddSubject("ABCD");
    for (int n = 0; n < Classes; ++n) bulletin.AddClass("20043ABCD" + std::to_string(1000 + n) + "X1");
    bulletin.Start();
  }
  std::vector<std::string> Args(const std::string& Output, std::vector<std::string> More = {}) {
    return test::CrawlArgs(bulletin, Output, std::move(More));
  }

  TempDir dir;
  TestBulletin bulletin;
  TestHttpServer& server = bulletin.Server;
};

// A reader that holds the output open and reads nothing: the writer fills the
// pipe and then waits for room. A stop must end the crawl all the same.
TEST_F(HostileTest, AStopEndsTheCrawlWhileAReaderTakesNothing) {
  // More rows, and more status lines, than a pipe holds.
  Start(800);
  enum Kind { kRowsToFifo, kRowsToPipe, kStatusToPipe };
  const struct {
    Kind kind;
    int signal;
    int status;
  } cases[] = {{kRowsToFifo, SIGTERM, 143},
               {kRowsToFifo, SIGHUP, 129},
               {kRowsToPipe, SIGINT, 130},
               {kStatusToPipe, SIGTERM, 143}};
  for (const auto& [kind, signal, status] : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << kind << ", signal " << signal);
    TempDir out;
    test::WriteFile(out / "rows.csv", "old\r\n");
    int ends[2];
    Child child = Cli({});
    if (kind == kRowsToFifo) {
      ASSERT_EQ(mkfifo((out / "fifo").c_str(), 0600), 0);
      ends[0] = open((out / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ends[1] = -1;
      child.Args = Args(out / "fifo", {"--quiet"});
    } else {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      child.Stdout = ends[1];
      child.Args = kind == kRowsToPipe ? Args("-", {"--quiet"}) : Args(out / "rows.csv");
    }
    const pid_t pid = Spawn(child, out);
    if (ends[1] >= 0) close(ends[1]);
    // The writer is waiting once the pipe is full: within one write of its
    // capacity, as a write of up to 4 KiB goes in whole or not at all.
    const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_TRUE(test::WaitUntil([&] { return Queued(ends[0]) > capacity - 4096; })) << Queued(ends[0]);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    const Result run = Finish(pid, out);
    // Without the fix the crawl waits for the reader for ever; a minute is far
    // above what a stop takes on any machine.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::minutes(1));
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_NE(run.err.find(" rows written, "), std::string::npos) << run.err;
    if (kind == kStatusToPipe) {
      // A stop leaves the old file alone; the rows so far are beside it.
      EXPECT_EQ(ReadFile(out / "rows.csv"), "old\r\n");
      const std::string rows = ReadFile(out / "rows.partial.csv");
      EXPECT_GT(rows.size(), 0u);
      EXPECT_EQ(rows.size() % kClassRow.size(), 0u);
    }
    close(ends[0]);
  }
}

// The "key": value of a one-line JSON object, as its text.
std::string JsonValue(const std::string& Json, const std::string& Key) {
  const std::string Name = "\"" + Key + "\":";
  const size_t At = Json.find(Name);
  if (At == std::string::npos) return "(missing)";
  const size_t Start = At + Name.size();
  return Json.substr(Start, Json.find_first_of(",}", Start) - Start);
}

// Every way a crawl can end, with the old output file there or not: which file
// holds what, what the summary says and the exit status. An unfinished crawl
// never replaces an existing file; its whole rows go beside it.
TEST(CrawlEndings, AnUnfinishedCrawlNeverReplacesACompleteHarvest) {
  enum How { kToItsEnd, kSignal, kClosedPipe, kSizeLimit };
  const struct {
    const char* name;
    How how;
    int signal;
    bool oldTarget;
    bool olderPartial;
    int status;
    const char* outcome;  // in the JSON summary
    const char* words;    // what the summary line says after the time
  } cases[] = {
      {"to its end over an old file", kToItsEnd, 0, true, false, 0, "replaced", "; output: "},
      {"to its end, no file", kToItsEnd, 0, false, false, 0, "created", "; output: "},
      {"SIGINT over an old file", kSignal, SIGINT, true, false, 130, "partial", "; stopped; "},
      {"SIGTERM over an old file and an older partial file", kSignal, SIGTERM, true, true, 143, "partial",
       "; stopped; "},
      {"SIGHUP, no file", kSignal, SIGHUP, false, false, 129, "created", "; stopped; output: "},
      {"closed pipe over an old file", kClosedPipe, 0, true, false, 141, "partial", "; stopped; "},
      {"write error over an old file", kSizeLimit, 0, true, false, 1, "partial", "; ended by an error; "},
      {"write error, no file", kSizeLimit, 0, false, false, 1, "created", "; ended by an error; output: "},
  };
  // The second class page is held until the test lets it go. There are enough
  // classes after it for the status lines to fill their buffer, so that a
  // reader's going is seen before the crawl's end.
  constexpr size_t kClasses = 40;
  TestBulletin bulletin;
  test::Gate& held = bulletin.Held;
  bulletin.AddSubject("ABCD");
  for (size_t n = 0; n < kClasses; ++n) {
    const std::string folder = "20043ABCD" + std::to_string(1000 + n) + "X1";
    if (n == 1) bulletin.Misbehave(bulletin.ClassPath("ABCD", folder), Misbehaviour::Hold);
    bulletin.AddClass(folder);
  }
  bulletin.Start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir / "fall.csv";
    const std::string partial = dir / "fall.partial.csv";
    if (c.oldTarget) test::WriteFile(out, "a complete old harvest\r\n");
    if (c.olderPartial) test::WriteFile(partial, "an older partial file\r\n");
    Child child = Cli(test::CrawlArgs(bulletin, out, {"--summary-json", dir / "summary.json"}));
    int ends[2] = {-1, -1};
    if (c.how == kClosedPipe) {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      child.Stdout = ends[1];
    }
    // Room for three rows and a part of a fourth (status lines would hit the limit first).
    if (c.how == kSizeLimit) {
      child.FileSizeLimit = 3 * kClassRow.size() + 200;
      child.Args.push_back("--quiet");
    }
    if (c.how != kSignal && c.how != kClosedPipe) held.Open(held.Round());
    const int arrived = held.Arrived();
    const pid_t pid = Spawn(child, dir);
    if (ends[1] >= 0) close(ends[1]);
    if (c.how == kSignal || c.how == kClosedPipe) {
      ASSERT_TRUE(test::WaitUntil([&] { return held.Arrived() > arrived; }));
    }
    if (c.how == kClosedPipe) {
      close(ends[0]);  // the status lines after the held page find no reader
      held.Open(held.Round());
    }
    // A stopped crawl abandons the held page: it is let go only once the crawl has ended.
    if (c.how == kSignal) kill(pid, c.signal);
    const Result run = Finish(pid, dir);
    held.Open(held.Round());
    held.NextRound();
    EXPECT_EQ(run.status, c.status) << run.err;

    // The file that holds the rows holds whole rows only.
    const bool aside = std::string(c.outcome) == "partial";
    const std::string rows = ReadFile(aside ? partial : out);
    EXPECT_EQ(rows.size() % kClassRow.size(), 0u) << rows;
    const size_t count = rows.size() / kClassRow.size();
    switch (c.how) {
      case kToItsEnd:
        EXPECT_EQ(count, kClasses);
        break;
      case kSignal:
        EXPECT_EQ(count, 1u);  // the class before the held one
        break;
      case kClosedPipe:
        // The reader's going shows at the next hand-over of the buffered lines.
        EXPECT_TRUE(count >= 1 && count < kClasses) << count;
        break;
      case kSizeLimit:
        EXPECT_EQ(count, *child.FileSizeLimit / kClassRow.size());
        break;
    }
    if (aside) {
      EXPECT_EQ(ReadFile(out), "a complete old harvest\r\n");
    } else {
      EXPECT_EQ(fs::exists(partial), c.olderPartial);
    }
    EXPECT_TRUE(PartialFiles(dir).empty());

    const size_t words = run.err.find(" s" + std::string(c.words));
    EXPECT_NE(words, std::string::npos) << run.err;
    if (aside) {
      EXPECT_NE(run.err.find(out + " was left as it was; the rows so far are in " + partial + "\n"),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_NE(run.err.find("; output: " + out + "\n"), std::string::npos) << run.err;
    }

    const std::string json = ReadFile(dir / "summary.json");
    EXPECT_EQ(JsonValue(json, "rows"), std::to_string(count)) << json;
    EXPECT_EQ(JsonValue(json, "exit_status"), std::to_string(run.status)) << json;
    EXPECT_EQ(JsonValue(json, "outcome"), "\"" + std::string(c.outcome) + "\"") << json;
    EXPECT_EQ(JsonValue(json, "output"), "\"" + out + "\"") << json;
    EXPECT_EQ(JsonValue(json, "partial"), aside ? "\"" + partial + "\"" : "null") << json;
  }
}

TEST_F(HostileTest, AClosedStandardOutputIsNeverWrittenThrough) {
  Start();
  // Rows asked for on a closed standard output: refused before any request.
  const Result refused = RunCli(Cli(Args("-", {"--quiet"}), kClosed), dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is standard output, which is closed"), std::string::npos) << refused.err;
  EXPECT_TRUE(server.Requests().empty());

  // Status lines to a closed standard output: they go nowhere, the rows to the file.
  const Result lines = RunCli(Cli(Args(dir / "out.csv"), kClosed), dir);
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);

  // Standard error closed too: still a whole harvest.
  const Result both = RunCli(Cli(Args(dir / "both.csv"), kClosed, kClosed), dir);
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(ReadFile(dir / "both.csv"), kClassRow);
}

TEST_F(HostileTest, AClassPageWithoutClassFieldsIsReportedButKeepsItsRow) {
  // An empty department name, as real department pages have, so that an empty
  // page finds a department code and gives a row.
  bulletin.SetDepartmentPage('B', test::DepartmentPage({{"", "../sel/ZZZZ_2004.html"}}));
  const std::string emptyRow = ",,,ZZZZ" + std::string(15, ',') + "\r\n";
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string location;
  } answers[] = {
      {"maintenance page", 200, "<html><body>Down for maintenance</body></html>", ""},
      {"no content", 204, "", ""},
      {"not modified to a plain request", 304, "", ""},
      {"redirect without a location", 301, "moved", ""},
  };
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  int n = 0;
  for (const auto& answer : answers) {
    const std::string folder = "20043ABCD12" + std::to_string(50 + n++) + "X1";
    bulletin.Answer(bulletin.ClassPath("ABCD", folder), answer.status, answer.body);
    bulletin.AddClass(folder);
  }
  bulletin.Start();

  const Result run = RunCli(Cli(Args(dir / "out.csv")), dir);
  EXPECT_EQ(run.status, 3) << run.err;
  std::string rows = kClassRow;
  for (size_t i = 0; i < std::size(answers); ++i) rows += emptyRow;
  EXPECT_EQ(ReadFile(dir / "out.csv"), rows);
  // Each empty class keeps its 19 status lines and is not skipped.
  EXPECT_EQ(run.out.find("Skipped:"), std::string::npos);
  size_t empties = 0;
  for (size_t at = 0;
       (at = run.out.find("\n  departmentcode = 'ZZZZ'\n  subject = ''\n", at)) != std::string::npos; ++at)
    ++empties;
  EXPECT_EQ(empties, std::size(answers));
  n = 0;
  for (const auto& answer : answers) {
    const std::string url = server.Url("/subj/ABCD/20043ABCD12" + std::to_string(50 + n++) + "X1/");
    EXPECT_NE(run.err.find("zelkor-cli: warning: " + url +
                           ": no class field on the class page; its row is empty\n"),
              std::string::npos)
        << answer.name << "\n"
        << run.err;
  }
  EXPECT_NE(
      run.err.find("zelkor-cli: 5 rows written, 0 classes skipped, 4 empty class pages, 0 failed downloads"),
      std::string::npos)
      << run.err;
}

TEST(HostileDiff, ATerminalGetsControlPicturesAndAPipeEveryByte) {
  TempDir dir;
  test::WriteFile(dir / "old.csv", kClassRow);
  std::string changed = kClassRow;
  // C0 controls, then C1 controls: CSI in UTF-8 and as a lone byte.
  changed.replace(changed.find("Staff"), 5,
                  "Staff\x1b]0;retitled\x07\x1b[2J\xc2\x9b"
                  "2J\x9b"
                  "31m");
  test::WriteFile(dir / "new.csv", changed);

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn(Cli({"diff", dir / "old.csv", dir / "new.csv"}, slave), dir);
  close(slave);
  const std::string shown = test::ReadToEnd(master);
  EXPECT_EQ(Finish(pid, dir).status, 1);
  EXPECT_NE(shown.find("Staff\u241b]0;retitled\u2407\u241b[2J\\xc2\\x9b2J\\x9b31m"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);

  const Result piped = RunCli(Cli({"diff", dir / "old.csv", dir / "new.csv"}), dir);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.out.find("Staff\x1b]0;retitled\x07\x1b[2J\xc2\x9b"
                           "2J\x9b"
                           "31m"),
            std::string::npos)
      << piped.out;
}

TEST_F(HostileTest, AFileSizeLimitIsAWriteErrorThatKeepsWholeRows) {
  Start(40);
  // Room for a few rows and a part of one more.
  const rlim_t limit = 3 * kClassRow.size() + 200;
  const Result run = RunCli(Cli(Args(dir / "out.csv", {"--quiet"}), kFile, kFile, limit), dir);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Error: I/O error 27"), std::string::npos) << run.err;
  const std::string rows = ReadFile(dir / "out.csv");
  EXPECT_GE(rows.size(), 3 * kClassRow.size());
  EXPECT_EQ(rows.size() % kClassRow.size(), 0u);
  EXPECT_TRUE(PartialFiles(dir).empty());
}

TEST_F(HostileTest, PartialFilesOfKilledCrawlsAreRemovedAndLiveOnesKept) {
  // The second class page is held until the test has killed the crawl.
  const std::string heldPage = bulletin.ClassPath("ABCD", "20043ABCD9999X1");
  bulletin.Misbehave(heldPage, Misbehaviour::Hold);
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass("20043ABCD9999X1");
  bulletin.Start();

  const pid_t killed = Spawn(Cli(Args(dir / "out.csv", {"--quiet"})), dir);
  ASSERT_TRUE(bulletin.WaitUntilRequested(heldPage));
  kill(killed, SIGKILL);
  EXPECT_EQ(Finish(killed, dir).status, 128 + SIGKILL);
  bulletin.Release();
  const std::vector<std::string> left = PartialFiles(dir);
  ASSERT_EQ(left.size(), 1u);

  // A live writer's file, which it holds locked, is left alone.
  const std::string live = dir / "out.csv.zelkor-partial-BBBBBB";
  test::WriteFile(live, "a writer's rows");
  const int held = open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // The largest size 64 bits hold is a size.
  const Result run = RunCli(Cli(Args(dir / "out.csv", {"--max-page-size", "9223372036854775807"})), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow + kClassRow);
  EXPECT_EQ(PartialFiles(dir), std::vector<std::string>{"out.csv.zelkor-partial-BBBBBB"});
  EXPECT_EQ(run.err.rfind("zelkor-cli: removed 1 partial file left by an earlier crawl that was killed: " +
                              (dir / left.front()) + "\n",
                          0),
            0u)
      << run.err;
  close(held);
}

TEST_F(HostileTest, AReadOnlyTargetIsRefusedAndKept) {
  Start();
  test::WriteFile(dir / "out.csv", "kept\r\n");
  chmod((dir / "out.csv").c_str(), 0444);
  const Result run = RunCli(Cli(Args(dir / "out.csv", {"--quiet"})), dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("File access denied"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), "kept\r\n");
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(PartialFiles(dir).empty());
}

}  // namespace
}  // namespace zelkor
