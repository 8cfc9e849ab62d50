// zelkor-cli as cron runs it: silent when all is well, every problem named
// when not, output that cannot be written an error, a harvest that yields
// nothing no success, and the summary file written where it is asked for.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::kClassRow;
using test::ReadFile;
using test::Result;
using test::RunCli;
using test::Spawn;
using test::TempDir;
using test::TestBulletin;

constexpr const char* kFolder1 = "20043ABCD1234X1";
constexpr const char* kFolder2 = "20043ABCD1234X2";
constexpr const char* kFolder3 = "20043ABCD1234X3";

class QuietTest : public ::testing::Test {
 protected:
  std::vector<std::string> Args(const std::string& Output, std::vector<std::string> More = {}) {
    return test::CrawlArgs(bulletin, Output, std::move(More));
  }

  TempDir dir;
  TestBulletin bulletin;
};

TEST_F(QuietTest, AQuietRunThatEndsWellPrintsNothingAtAllEvenOnATerminal) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Start();

  const Result files = RunCli(Cli(Args(dir / "files.csv", {"-q"})), dir);
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(files.err, "");
  EXPECT_EQ(ReadFile(dir / "files.csv"), kClassRow);

  // Both streams on a terminal, where the progress line would be drawn.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn(Cli(Args(dir / "tty.csv", {"-q"}), slave, slave), dir);
  close(slave);
  const std::string shown = test::ReadToEnd(master);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(ReadFile(dir / "tty.csv"), kClassRow);
}

TEST_F(QuietTest, EveryPageThatWasNotTakenIsNamedOnStandardErrorAndInTheSummary) {
  // An empty department name, as real department pages have, so that an empty page gives a row.
  bulletin.SetDepartmentPage('B', test::DepartmentPage({{"", "../sel/ZZZZ_2004.html"}}));
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  bulletin.AddClass(kFolder3);
  bulletin.Answer(bulletin.ClassPath("ABCD", kFolder2), 500, "oops");
  bulletin.Answer(bulletin.ClassPath("ABCD", kFolder3), 200,
                  "<html><body>Down for maintenance</body></html>");
  bulletin.Start();
  const std::string error = bulletin.Url(bulletin.ClassPath("ABCD", kFolder2));
  const std::string empty = bulletin.Url(bulletin.ClassPath("ABCD", kFolder3));

  const Result run = RunCli(Cli(Args(dir / "out.csv", {"-q", "--summary-json", dir / "summary.json"})), dir);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  // One warning each as it happens, then the summary line: nothing else.
  const std::vector<std::string> lines = test::Lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "zelkor-cli: warning: " + error + ": the server answered 500");
  EXPECT_EQ(lines[1],
            "zelkor-cli: warning: " + empty + ": no class field on the class page; its row is empty");
  EXPECT_EQ(lines[2].rfind("zelkor-cli: 2 rows written, 1 class skipped, 1 empty class page, ", 0), 0u);

  const auto json = nlohmann::json::parse(ReadFile(dir / "summary.json"));
  EXPECT_EQ(json["empty_pages"], 1);
  EXPECT_EQ(json["error_pages"], 1);
  EXPECT_EQ(json["exit_status"], 3);
  EXPECT_EQ(json["problems_truncated"], false);
  EXPECT_EQ(
      json["problems"],
      nlohmann::json::parse(
          R"([{"url": ")" + error +
          R"(", "kind": "error_page", "detail": "the server answered 500"},
      {"url": ")" +
          empty +
          R"(", "kind": "empty_page", "detail": "no class field on the class page; its row is empty"}])"));
}

// A listing that lists nothing is no success, alone or among subjects that
// gave rows: exit 3, its URL in the warning, the rows of the others kept.
TEST_F(QuietTest, AListingThatListsNothingIsNoSuccess) {
  const struct {
    const char* name;
    std::function<void(TestBulletin&)> plant;
    std::string listing;  // below the subject index
    std::string warning;
    std::string rows;  // the start of the summary line
    std::string file;
  } cases[] = {
      {"an index without subject folders", [](TestBulletin&) {}, "",
       "the subject index lists no subject folder", "zelkor-cli: 0 rows written", ""},
      {"a listing without class folders", [](TestBulletin& b) { b.AddSubject("ABCD"); }, "ABCD/",
       "the subject listing lists no class folder", "zelkor-cli: 0 rows written", ""},
      {"a listing without class folders after a subject with a class",
       [](TestBulletin& b) {
         b.AddSubject("ABCD");
         b.AddClass(kFolder1);
         b.AddSubject("EMPT");
       },
       "EMPT/", "the subject listing lists no class folder", "zelkor-cli: 1 row written", kClassRow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    TestBulletin b;
    c.plant(b);
    b.Start();
    const Result run = RunCli(Cli(test::CrawlArgs(b, here / "out.csv", {"-q"})), here);
    EXPECT_EQ(run.status, 3) << run.err;
    const std::vector<std::string> lines = test::Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], "zelkor-cli: warning: " + b.SubjURL() + c.listing + ": " + c.warning);
    EXPECT_EQ(lines[1].rfind(c.rows + ", ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].find("; nothing harvested") != std::string::npos, c.file.empty()) << lines[1];
    EXPECT_EQ(ReadFile(here / "out.csv"), c.file);
  }
}

TEST_F(QuietTest, StatusLinesThatCannotBeWrittenFailTheRunButTheFileIsKept) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Start();
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Result run = test::Finish(Spawn(Cli(Args(dir / "out.csv"), full), dir), dir);
  close(full);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
  const std::vector<std::string> lines = test::Lines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find("the status lines could not be written: No space left on device"),
            std::string::npos)
      << run.err;

  // Rows for a device that takes nothing: the summary says they failed.
  const int again = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const Result rows =
      test::Finish(Spawn(Cli(Args("-", {"-q", "--summary-json", dir / "s.json"}), again), dir), dir);
  close(again);
  EXPECT_EQ(rows.status, 1);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "s.json"))["outcome"], "failed");
}

TEST_F(QuietTest, TheSummaryGoesWhereItIsAskedForAndReplacesNothingElse) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Start();

  // "-" is standard output, as for the rows.
  const Result dash = RunCli(Cli(Args(dir / "a.csv", {"-q", "--summary-json", "-"})), dir);
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(nlohmann::json::parse(dash.out)["rows"], 1);
  EXPECT_FALSE(fs::exists(dir / "-"));

  // A symbolic link stays a link; the file it names gets the summary.
  test::WriteFile(dir / "real.json", "old");
  fs::create_symlink("real.json", dir / "link.json");
  EXPECT_EQ(RunCli(Cli(Args(dir / "b.csv", {"-q", "--summary-json", dir / "link.json"})), dir).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "real.json"))["rows"], 1);

  // A FIFO stays a FIFO, and its reader gets the summary.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return ReadFile(dir / "fifo"); });
  EXPECT_EQ(RunCli(Cli(Args(dir / "c.csv", {"-q", "--summary-json", dir / "fifo"})), dir).status, 0);
  EXPECT_EQ(nlohmann::json::parse(reader.get())["rows"], 1);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));

  // The summary named as the output file, by another spelling: refused before any request.
  const size_t requests = bulletin.Server.Requests().size();
  test::WriteFile(dir / "out.csv", "a good harvest\r\n");
  const Result clash =
      RunCli(Cli(Args(dir / "out.csv", {"--summary-json", dir.path().string() + "/./out.csv"})), dir);
  EXPECT_EQ(clash.status, 2);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "a good harvest\r\n");
  EXPECT_EQ(bulletin.Server.Requests().size(), requests);
}

// A summary FIFO that no reader opens, and a stop while the run waits for
// one: quiet or not, the run says that the summary was not written, and ends
// as the stop asks.
TEST_F(QuietTest, ASummaryThatCannotBeWrittenIsNeverSilent) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Start();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const pid_t pid = Spawn(Cli(Args(dir / "out.csv", {"-q", "--summary-json", dir / "fifo"})), dir);
  // The rows are in place: the run is at its summary, or about to be.
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(dir / "out.csv"); }));
  kill(pid, SIGTERM);
  const Result run = test::Finish(pid, dir);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
  EXPECT_NE(run.err.find("zelkor-cli: cannot write the summary file " + dir / "fifo" + ": "),
            std::string::npos)
      << run.err;
}

TEST(QuietRefusals, ACacheFolderOfOtherFilesAndAServerThatSpeaksNoHTTPCreateNoFile) {
  TempDir dir;
  // A folder of the user's own, which the cache must never clean: refused before any request.
  fs::create_directories(dir / "mine/tmp");
  test::WriteFile(dir / "mine/tmp/notes.txt", "keep me");
  const Result foreign =
      RunCli(Cli({"--subjects", "http://127.0.0.1:1/subj/", "--departments", "http://127.0.0.1:1/sel/", "-o",
                  dir / "out.csv", "--cache", dir / "mine"}),
             dir);
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find("holds files and no CACHEDIR.TAG"), std::string::npos) << foreign.err;
  EXPECT_EQ(ReadFile(dir / "mine/tmp/notes.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "mine/CACHEDIR.TAG"));

  // Something else answers on the bulletin's port: the bulletin cannot be reached.
  test::RawServer ssh("SSH-2.0-OpenSSH_9.2\r\n");
  const Result notHttp = RunCli(
      Cli({"--subjects", ssh.Url() + "subj/", "--departments", ssh.Url() + "sel/", "-o", dir / "out.csv"}),
      dir);
  EXPECT_EQ(notHttp.status, 4) << notHttp.err;
  EXPECT_NE(notHttp.err.find("could not be reached (the server's reply is not HTTP"), std::string::npos)
      << notHttp.err;
  EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

}  // namespace
}  // namespace zelkor
