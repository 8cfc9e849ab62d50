// Runs the real zelkor-cli binary against a bulletin served on 127.0.0.1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/bulletin.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestBulletin;
using test::TestHttpServer;

constexpr const char* kFolder1 = "20043ABCD1234X1";
constexpr const char* kFolder2 = "20043ABCD1234X2";
const std::string kClassRow =
    "ABCD 1234,1234,Applied Things,ABCD,,ABCD,,X1234,X,Intro to Things,001,2004,fall,Staff,42,,MW "
    "9:00-10:15,Room 101,12345\r\n";

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Starts zelkor-cli with Args; its standard output and error go to files in Dir.
pid_t Spawn(const std::vector<std::string>& Args, const TempDir& Dir) {
  std::vector<std::string> argv = {ZELKOR_CLI_PATH};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (Dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, raw[0], &files, nullptr, raw.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

Result Finish(pid_t Pid, const TempDir& Dir) {
  int status = 0;
  waitpid(Pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(Dir / "stdout");
  result.err = ReadFile(Dir / "stderr");
  return result;
}

Result RunCli(const std::vector<std::string>& Args, const TempDir& Dir) {
  return Finish(Spawn(Args, Dir), Dir);
}

class CliTest : public ::testing::Test {
 protected:
  void Start() {
    bulletin.Install(server);
    server.Start();
  }
  std::vector<std::string> Args(const std::string& Output) {
    return {"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel/"), "--output", Output};
  }

  TempDir dir;
  TestHttpServer server;
  TestBulletin bulletin;
};

TEST_F(CliTest, HarvestsTheBulletinAndPrintsEveryStatusLine) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  Start();
  const std::string output = dir / "out.csv";
  const Result run = RunCli(Args(output), dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow);
  EXPECT_EQ(
      run.out.rfind(
          "----- Constructing Department Map -----\nDownloading " + server.Url("/sel/dept-A.html") + "\n", 0),
      0u);
  EXPECT_NE(run.out.find("\n  semester = 'fall'\n"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nDone.\n \n");
  // Standard error is no terminal here: no progress line, no warning.
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, QuietAndStandardOutputModes) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  const Result quiet = RunCli(
      [&] {
        auto args = Args(dir / "quiet.csv");
        args.push_back("--quiet");
        return args;
      }(),
      dir);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadFile(dir / "quiet.csv"), kClassRow);

  const Result piped = RunCli(Args("-"), dir);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, kClassRow);
  EXPECT_EQ(piped.err.substr(piped.err.size() - 9), "\nDone.\n \n");
}

TEST_F(CliTest, ExitStatusesTellHowTheCrawlEnded) {
  bulletin.AddSubject("ABCD");
  test::ClassPageFields lost;
  lost.Rows.back() = {"Department", "Nowhere"};
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2, lost);
  Start();

  const Result failed = RunCli(Args(dir / "out.csv"), dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
  EXPECT_NE(failed.out.find("\nError: Hash key not found"), std::string::npos);
  EXPECT_EQ(failed.err.rfind("zelkor-cli: Error: Hash key not found", 0), 0u) << failed.err;

  const Result usage = RunCli({"--no-such-option"}, dir);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 1) << usage.err;

  const Result version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zelkor-cli 1.1\n");
}

TEST_F(CliTest, AnUnreachableHostGivesOneWarningLinePerPage) {
  TestHttpServer closed;
  closed.Start();
  const std::string base = closed.Url("/");
  closed.Stop();
  const Result run = RunCli(
      {"--subjects", base + "subj/", "--departments", base + "sel/", "--output", dir / "out.csv", "--quiet"},
      dir);
  EXPECT_EQ(run.status, 0);
  size_t warnings = 0;
  for (size_t at = 0;
       (at = run.err.find("zelkor-cli: warning: InternetReadFile Failed, Error ", at)) != std::string::npos;
       ++at) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 27u) << run.err;
}

TEST_F(CliTest, SigintStopsTheCrawlAndKeepsEveryRow) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  std::atomic<bool> reached{false};
  server.server().Get(std::string("/subj/ABCD/") + kFolder2 + "/",
                      [&](const httplib::Request&, httplib::Response& res) {
                        reached = true;
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        res.set_content(test::ClassPage({}), "text/html");
                      });
  bulletin.AddClass(kFolder2);
  bulletin.AddClass("20043ABCD1234X3");
  Start();
  const pid_t pid = Spawn(Args(dir / "out.csv"), dir);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(reached);
  kill(pid, SIGINT);
  const Result run = Finish(pid, dir);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow + kClassRow);
  EXPECT_EQ(run.out.substr(run.out.size() - 19), "It is over for me.\n");
}

}  // namespace
}  // namespace zelkor
