// Runs the real zelkor-cli binary against a bulletin served on 127.0.0.1.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace zelkor {
namespace {

using test::Finish;
using test::kClassRow;
using test::Misbehaviour;
using test::ReadFile;
using test::Result;
using test::TempDir;
using test::TestBulletin;
using test::TestHttpServer;

constexpr const char* kFolder1 = "20043ABCD1234X1";
constexpr const char* kFolder2 = "20043ABCD1234X2";

// This process's environment without the proxy variables, plus More.
std::vector<std::string> Environment(const std::vector<std::string>& More = {}) {
  std::vector<std::string> env;
  for (char** var = environ; *var; ++var) {
    const std::string entry = *var;
    const std::string name = entry.substr(0, entry.find('='));
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 6 && lower.compare(lower.size() - 6, 6, "_proxy") == 0) continue;
    // A variable More sets is More's alone.
    if (std::any_of(More.begin(), More.end(),
                    [&](const std::string& m) { return m.rfind(name + "=", 0) == 0; }))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), More.begin(), More.end());
  return env;
}

// Starts zelkor-cli with Args; its standard output and error go to files in
// Dir, or its standard output to Stdout when given (a pipe, a terminal), and
// its standard error to Stderr when given.
pid_t Spawn(const std::vector<std::string>& Args, const TempDir& Dir, int Stdout = -1,
            std::vector<std::string> Env = Environment(), int Stderr = -1) {
  std::vector<std::string> argv = {ZELKOR_CLI_PATH};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  if (Stdout >= 0) {
    posix_spawn_file_actions_adddup2(&files, Stdout, 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, (Dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (Stderr >= 0) {
    posix_spawn_file_actions_adddup2(&files, Stderr, 2);
  } else {
    posix_spawn_file_actions_addopen(&files, 2, (Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> rawEnv;
  for (std::string& var : Env) rawEnv.push_back(var.data());
  rawEnv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, raw[0], &files, nullptr, raw.data(), rawEnv.data()), 0);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

Result RunCli(const std::vector<std::string>& Args, const TempDir& Dir,
              std::vector<std::string> Env = Environment()) {
  return Finish(Spawn(Args, Dir, -1, std::move(Env)), Dir);
}

class CliTest : public ::testing::Test {
 protected:
  void Start() { bulletin.Start(); }
  std::vector<std::string> Args(const std::string& Output) {
    return {"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel/"), "--output", Output};
  }

  TempDir dir;
  TestBulletin bulletin;
  TestHttpServer& server = bulletin.Server;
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
  // Standard error is no terminal here: no progress line, no warning; only the summary.
  EXPECT_EQ(run.err.rfind(
                "zelkor-cli: 2 rows written, 0 classes skipped, 0 failed downloads, 30 pages fetched in ", 0),
            0u)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("; output: " + output + "\n"), std::string::npos) << run.err;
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
  EXPECT_NE(piped.err.find("\nDone.\n \nzelkor-cli: 1 row written"), std::string::npos) << piped.err;
}

TEST_F(CliTest, ExitStatusesTellHowTheCrawlEnded) {
  bulletin.AddSubject("ABCD");
  test::ClassPageFields lost;
  lost.Rows.back() = {"Department", "Nowhere"};
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2, lost);
  bulletin.AddClass("20043ABCD1234X3");
  Start();

  // One class skipped: every other row, status 3 and a summary that says so.
  const Result skipped = RunCli(Args(dir / "out.csv"), dir);
  EXPECT_EQ(skipped.status, 3) << skipped.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow + kClassRow);
  EXPECT_NE(skipped.out.find("\nSkipped: department 'Nowhere' is not in the department map\n"),
            std::string::npos);
  // The warning names the class page, then comes the summary.
  EXPECT_EQ(
      skipped.err.rfind("zelkor-cli: warning: " + server.Url("/subj/ABCD/" + std::string(kFolder2) + "/") +
                            ": department 'Nowhere' is not in the department map\n"
                            "zelkor-cli: 2 rows written, 1 class skipped, 0 failed downloads",
                        0),
      0u)
      << skipped.err;

  // An output folder that does not exist: status 1 before any request.
  const size_t requests = server.Requests().size();
  const Result unwritable = RunCli(Args(dir / "none/out.csv"), dir);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "zelkor-cli: --output: '" + (dir / "none/out.csv") +
                                "' cannot be written: the folder " + (dir / "none") + " does not exist\n");
  EXPECT_EQ(server.Requests().size(), requests);

  const Result usage = RunCli({"--no-such-option"}, dir);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 1) << usage.err;

  const Result version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zelkor-cli 1.1\n");
}

// The first request gets no HTTP answer: one line naming where it went,
// status 4, no further request and nothing written.
TEST(CliUnreachable, ARefusedConnectionAnUnknownHostAndADeadProxyGiveStatus4) {
  // Two ports that nothing listens on (taken, then closed).
  TestHttpServer closed, deadProxy;
  closed.Start();
  deadProxy.Start();
  const std::string closedBase = closed.Url("/");
  const std::string proxy = deadProxy.Url("");
  const std::string closedHost = closedBase.substr(7, closedBase.size() - 8);
  closed.Stop();
  deadProxy.Stop();
  const struct {
    const char* name;
    std::string base;
    std::vector<std::string> env;
    std::string line;  // the start of the one line on standard error
  } cases[] = {
      {"refused",
       closedBase,
       {},
       "zelkor-cli: nothing harvested: the server at " + closedHost + " could not be reached ("},
      {"unknown host",
       "http://bulletin.invalid/",
       {},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 could not be reached ("},
      // With a proxy, the name is the proxy's to resolve: only the proxy is asked.
      {"dead proxy",
       "http://bulletin.invalid/",
       {"http_proxy=" + proxy},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 (through the proxy " + proxy +
           ") could not be reached ("},
      {"dead proxy with credentials",
       "http://bulletin.invalid/",
       {"http_proxy=http://robot:secret@" + proxy.substr(7)},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 (through the proxy http://" +
           proxy.substr(7) + ") could not be reached ("},
      {"dead proxy with credentials and a path",
       "http://bulletin.invalid/",
       {"http_proxy=http://robot:secret@" + proxy.substr(7) + "/"},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 (through the proxy http://" +
           proxy.substr(7) + "/) could not be reached ("},
      {"dead proxy written without a scheme, with an e-mail address for a user name",
       "http://bulletin.invalid/",
       {"http_proxy=robot@example.edu:secret@" + proxy.substr(7) + "/"},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 (through the proxy " +
           proxy.substr(7) + "/) could not be reached ("},
      {"dead proxy whose user name is an e-mail address",
       "http://bulletin.invalid/",
       {"http_proxy=http://robot@example.edu:secret@" + proxy.substr(7) + "/"},
       "zelkor-cli: nothing harvested: the server at bulletin.invalid:80 (through the proxy http://" +
           proxy.substr(7) + "/) could not be reached ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteFile(dir / "out.csv", "a good harvest\r\n");
    const Result run = RunCli({"--subjects", c.base + "subj/", "--departments", c.base + "sel/", "--output",
                               dir / "out.csv", "--summary-json", dir / "summary.json"},
                              dir, Environment(c.env));
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    // Only the first department page was asked for.
    EXPECT_EQ(run.out, "----- Constructing Department Map -----\nDownloading " + c.base +
                           "sel/dept-A.html\nIt is over for me.\n");
    EXPECT_EQ(ReadFile(dir / "out.csv"), "a good harvest\r\n");
    EXPECT_EQ(test::FileNames(dir),
              (std::vector<std::string>{"out.csv", "stderr", "stdout", "summary.json"}));
    EXPECT_NE(ReadFile(dir / "summary.json").find("\"outcome\":\"kept\","), std::string::npos);
  }
}

TEST_F(CliTest, ErrorPagesOutsideTheClassesAreWarnedAbout) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Answer("/sel/dept-Q.html", 404, "gone");
  Start();
  const Result run = RunCli(Args(dir / "out.csv"), dir);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err.rfind(
                "zelkor-cli: warning: " + server.Url("/sel/dept-Q.html") + ": the server answered 404\n", 0),
            0u)
      << run.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
}

// A bulletin of three classes whose second class page misbehaves (How), and
// the arguments of a crawl of it.
std::vector<std::string> MisbehavingSite(test::TestBulletin& Site, test::Misbehaviour How,
                                         const std::string& Output) {
  Site.AddSubject("ABCD");
  Site.AddClass(kFolder1);
  Site.AddClass(kFolder2);
  Site.AddClass("20043ABCD1234X3");
  Site.Misbehave(Site.ClassPath("ABCD", kFolder2), How);
  Site.Start();
  return test::CrawlArgs(Site, Output);
}

TEST(CliStop, ASignalAbortsAPageInProgressAndKeepsEveryWholeRow) {
  const struct {
    const char* kind;
    int signal;
    int status;
    Misbehaviour how;
  } cases[] = {{"trickle", SIGTERM, 143, Misbehaviour::Trickle},
               {"stall", SIGINT, 130, Misbehaviour::Stall},
               {"endless", SIGTERM, 143, Misbehaviour::Endless}};
  for (const auto& [kind, signal, status, how] : cases) {
    SCOPED_TRACE(kind);
    TempDir dir;
    test::WriteFile(dir / "out.csv", "old\r\n");
    TestBulletin site;
    // The endless page must not reach the size limit before the signal does.
    auto args = MisbehavingSite(site, how, dir / "out.csv");
    args.insert(args.end(), {"--max-page-size", "1000000000000"});
    const pid_t pid = Spawn(args, dir);
    ASSERT_TRUE(site.WaitUntilRequested(site.ClassPath("ABCD", kFolder2)));
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    const Result run = Finish(pid, dir);
    // A stop aborts the transfer within about 50 ms; the page itself would take
    // 60 s (stall, trickle) or never end. The ceiling leaves room for a slow,
    // busy machine under sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_EQ(run.status, status) << run.err;
    // The old file stays; the rows so far are beside it.
    EXPECT_EQ(ReadFile(dir / "out.csv"), "old\r\n");
    EXPECT_EQ(ReadFile(dir / "out.partial.csv"), kClassRow);
    EXPECT_NE(run.err.find("; stopped; "), std::string::npos) << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 19), "It is over for me.\n");
  }
}

// A stop while a department page is held: the page is aborted, the lines
// that follow are exactly "It is over for me." and nothing more is asked for.
TEST_F(CliTest, AStopDuringADepartmentPageIsFollowedByItsLastLineAtOnce) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.Misbehave("/sel/dept-B.html", Misbehaviour::Hold);
  Start();
  test::WriteFile(dir / "out.csv", "kept\r\n");
  const pid_t pid = Spawn(Args(dir / "out.csv"), dir);
  ASSERT_TRUE(bulletin.WaitUntilRequested("/sel/dept-B.html"));
  kill(pid, SIGTERM);
  const Result run = Finish(pid, dir);
  EXPECT_EQ(run.status, 143) << run.err;
  EXPECT_EQ(run.out, "----- Constructing Department Map -----\nDownloading " +
                         server.Url("/sel/dept-A.html") + "\nDownloading " + server.Url("/sel/dept-B.html") +
                         "\nIt is over for me.\n");
  EXPECT_FALSE(bulletin.Requested("/sel/dept-C.html"));
  EXPECT_EQ(ReadFile(dir / "out.csv"), "kept\r\n");
}

TEST(CliStop, AnEndlessPageStopsAtTheSizeLimit) {
  TempDir dir;
  TestBulletin site;
  auto args = MisbehavingSite(site, Misbehaviour::Endless, dir / "out.csv");
  args.insert(args.end(), {"--max-page-size", "1000000"});
  const Result run = RunCli(args, dir);
  EXPECT_EQ(run.status, 3) << run.err;
  // The warning names its page (with -q, the only place that does).
  const Result quiet = RunCli(
      [&] {
        auto more = args;
        more.push_back("-q");
        return more;
      }(),
      dir);
  EXPECT_EQ(quiet.err.rfind("zelkor-cli: warning: " + site.Url(site.ClassPath("ABCD", kFolder2)) +
                                ": InternetReadFile Failed, Error 63: ",
                            0),
            0u)
      << quiet.err;
  EXPECT_NE(
      run.err.find("zelkor-cli: warning: " + site.Url(site.ClassPath("ABCD", kFolder2)) +
                   ": InternetReadFile Failed, Error 63: The page is larger than the limit of 1000000 bytes"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("\nSkipped: the download failed (InternetReadFile Failed, Error 63)\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow + kClassRow);
}

TEST_F(CliTest, ASignalAtOnceAfterStartStopsCleanly) {
  // The first department page is held until the signal has been sent, so the
  // crawl is still under way when it arrives, however fast the machine is.
  test::Gate& held = bulletin.Held;
  bulletin.Misbehave("/sel/dept-A.html", Misbehaviour::Hold);
  Start();
  enum Moment { kAtOnce, kAfter2ms, kDuringTheFirstRequest };
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    for (const Moment moment : {kAtOnce, kAfter2ms, kDuringTheFirstRequest}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << ", moment " << moment);
      const int arrived = held.Arrived();
      const pid_t pid = Spawn(Args(dir / "out.csv"), dir);
      // A moment early in the start-up, not a wait for anything.
      if (moment == kAfter2ms) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (moment == kDuringTheFirstRequest) {
        ASSERT_TRUE(test::WaitUntil([&] { return held.Arrived() > arrived; }));
      }
      kill(pid, signal);
      // The held page is let go only once the crawl has ended: a stop aborts
      // it, and a page answered before the stop was seen would start another.
      const Result run = Finish(pid, dir);
      held.Open(held.Round());
      held.NextRound();
      // Either the signal came before the program could take it over (the
      // default action then shows as 128 + signal too), or it stopped the crawl.
      EXPECT_EQ(run.status, status) << run.err;
      if (moment == kDuringTheFirstRequest) {
        EXPECT_EQ(run.out, "----- Constructing Department Map -----\nDownloading " +
                               server.Url("/sel/dept-A.html") + "\nIt is over for me.\n");
      }
      // Stopped before the output file was opened: nothing was written or left.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // stdout, stderr
    }
  }
}

TEST_F(CliTest, AClosedPipeStopsTheCrawlWithStatus141AndWholeRows) {
  bulletin.AddSubject("ABCD");
  // More status lines, and more rows, than a pipe holds, so the crawl is still
  // writing when the reader goes.
  for (int n = 0; n < 700; ++n) bulletin.AddClass("20043ABCD" + std::to_string(1000 + n) + "X1");
  Start();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn(Args(dir / "out.csv"), dir, pipeFds[1]);
  close(pipeFds[1]);
  char first[64];
  ASSERT_GT(read(pipeFds[0], first, sizeof first), 0);
  close(pipeFds[0]);  // like `| head -c 64`
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 141) << ReadFile(dir / "stderr");
  const std::string rows = ReadFile(dir / "out.csv");
  EXPECT_EQ(rows.size() % kClassRow.size(), 0u);

  // The rows themselves into a pipe whose reader goes (`-o - | head -c 64`).
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
  const pid_t rowsPid = Spawn(Args("-"), dir, pipeFds[1]);
  close(pipeFds[1]);
  ASSERT_GT(read(pipeFds[0], first, sizeof first), 0);
  close(pipeFds[0]);
  waitpid(rowsPid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 141) << ReadFile(dir / "stderr");
}

TEST_F(CliTest, ControlBytesReachATerminalAsSymbolsAndAFileAsTheyAre) {
  test::ClassPageFields hostile;
  hostile.Rows[3] = {"Instructor", "Staff\x1b]0;retitled\x07\x1b[2J"};
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1, hostile);
  Start();

  // To a file: byte for byte.
  const Result toFile = RunCli(Args(dir / "out.csv"), dir);
  EXPECT_NE(toFile.out.find("  instructor = 'Staff\x1b]0;retitled\x07\x1b[2J'\n"), std::string::npos);

  // To a terminal: the control pictures U+241B and U+2407 instead.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn(Args(dir / "tty.csv"), dir, slave);
  close(slave);
  const std::string shown = test::ReadToEnd(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "stderr");
  EXPECT_NE(shown.find("  instructor = 'Staff\u241b]0;retitled\u2407\u241b[2J'"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "tty.csv"), ReadFile(dir / "out.csv"));
}

// What a terminal shows, split into the status lines (each ending in a line
// feed) and the progress lines drawn between them ("\r\x1b[K" and text up to
// the next carriage return).
struct TerminalView {
  std::string lines;
  std::vector<std::string> progress;
};

TerminalView SplitTerminal(const std::string& Shown) {
  const std::string erase = "\r\x1b[K";
  TerminalView view;
  size_t at = 0;
  while (at < Shown.size()) {
    if (Shown.compare(at, erase.size(), erase) == 0) {
      at += erase.size();
      const size_t end = Shown.find_first_of("\r\n", at);
      if (end == std::string::npos || Shown[end] == '\r') {
        // Text up to the next erase (or the end) is the progress line.
        view.progress.push_back(Shown.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? Shown.size() : end;
        continue;
      }
    }
    const size_t end = Shown.find('\n', at);
    view.lines += Shown.substr(at, end == std::string::npos ? end : end + 1 - at);
    at = end == std::string::npos ? Shown.size() : end + 1;
  }
  return view;
}

TEST_F(CliTest, OnATerminalTheProgressLineStaysBelowTheStatusLines) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  Start();
  const Result toFile = RunCli(Args(dir / "file.csv"), dir);

  // Status lines and progress on one terminal, as a person at a shell sees them.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);  // every byte as written, no CR added before LF
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t pid = Spawn(Args(dir / "tty.csv"), dir, slave, Environment({"TERM=xterm"}), slave);
  close(slave);
  const std::string shown = test::ReadToEnd(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const TerminalView view = SplitTerminal(shown);
  // Take the progress away and what is left is every status line, whole, then the summary.
  ASSERT_EQ(view.lines.rfind(toFile.out, 0), 0u) << shown;
  EXPECT_EQ(view.lines.substr(toFile.out.size()).rfind("zelkor-cli: 2 rows written, ", 0), 0u) << shown;
  ASSERT_FALSE(view.progress.empty());
  // It starts with what the crawl does first, not with 0 of 0.
  EXPECT_EQ(view.progress.front().rfind("reading the department pages, 0 classes, 0 rows, ", 0), 0u)
      << view.progress.front();
  // Redrawn under each status line once the subject index is read.
  const auto found = [&](const std::string& text) {
    return std::count_if(view.progress.begin(), view.progress.end(),
                         [&](const std::string& p) { return p.find(text) != std::string::npos; });
  };
  EXPECT_GE(found("subjects 0/1, "), 20) << shown;
  // The whole subject done: the time left is known.
  EXPECT_GE(found("subjects 1/1, 2 classes, 2 rows, "), 1) << shown;
  EXPECT_GE(found(" left"), 1) << shown;
  EXPECT_EQ(found("Downloading"), 0);
  // Nothing is left drawn below the summary.
  EXPECT_EQ(shown.substr(shown.size() - 1), "\n");

  // Standard error no terminal: no progress at all.
  EXPECT_EQ(toFile.err.find('\r'), std::string::npos);

  // A terminal that cannot erase a line (TERM=dumb): the status lines and the summary, no progress.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const pid_t dumb = Spawn(Args(dir / "dumb.csv"), dir, slave, Environment({"TERM=dumb"}), slave);
  close(slave);
  const std::string plain = test::ReadToEnd(master);
  waitpid(dumb, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\r'), std::string::npos) << plain;
  EXPECT_EQ(plain.rfind(toFile.out, 0), 0u) << plain;
}

TEST_F(CliTest, CacheWithoutAFolderUsesTheWindowsAndAURLWithoutItsSlashIsWarnedOf) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  // --cache followed by another option takes no value.
  const std::vector<std::string> env = Environment({"XDG_CACHE_HOME=" + (dir / "xdg")});
  const Result first = RunCli({"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel/"),
                               "--cache", "-q", "-o", dir / "first.csv"},
                              dir, env);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(std::filesystem::is_empty(dir / "xdg/zelkor/pages"));
  const Result offline = RunCli({"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel/"),
                                 "-q", "-o", dir / "offline.csv", "--cache", "--offline"},
                                dir, env);
  EXPECT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(ReadFile(dir / "offline.csv"), kClassRow);

  // Crawled as given, with a hint.
  const size_t before = server.Requests().size();
  const Result slashless = RunCli({"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel"),
                                   "-q", "-o", dir / "slashless.csv"},
                                  dir);
  EXPECT_EQ(slashless.status, 3);
  EXPECT_EQ(slashless.err.rfind("zelkor-cli: warning: --departments does not end with '/': the department "
                                "pages will be " +
                                    server.Url("/sel") + "dept-A.html ...\n",
                                0),
            0u)
      << slashless.err;
  EXPECT_EQ(server.Requests().at(before), "/seldept-A.html");
}

TEST_F(CliTest, ShortOptionsAreTheLongOnes) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  const Result quiet = RunCli({"--subjects", server.Url("/subj/"), "--departments", server.Url("/sel/"), "-q",
                               "-o", dir / "short.csv"},
                              dir);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadFile(dir / "short.csv"), kClassRow);

  const Result version = RunCli({"-V"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zelkor-cli 1.1\n");

  // The help ends with what a script needs: every exit status and the examples.
  const Result help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  130 ", "\n  141 ", "\n  143 "}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  EXPECT_NE(help.out.find("\nEnvironment:\n"), std::string::npos);
  EXPECT_LT(help.out.find("\nExit status:\n"), help.out.find("\nExamples:\n"));
}

TEST_F(CliTest, VerboseShowsEveryRequestAndUserAgentIsSent) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  std::mutex mutex;
  std::vector<std::string> agents;
  server.server().set_logger([&](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mutex);
    agents.push_back(req.get_header_value("User-Agent"));
  });
  Start();

  auto args = Args(dir / "out.csv");
  for (const char* more :
       {"--verbose", "--user-agent", "registrar-robot/2", "--connect-timeout", "2.5", "-q"}) {
    args.push_back(more);
  }
  const Result run = RunCli(args, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), kClassRow);
  // One line per request, in crawl order: 26 department pages, the index, a
  // listing and a class page.
  const std::vector<std::string> requested = server.Requests();
  ASSERT_EQ(requested.size(), 29u);
  size_t at = 0;
  for (const std::string& path : requested) {
    const std::string line = "zelkor-cli: GET " + server.Url(path) + ": HTTP 200 in ";
    at = run.err.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.err;
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(agents, std::vector<std::string>(29, "registrar-robot/2"));

  const Result zero = RunCli({"--connect-timeout", "0"}, dir);
  EXPECT_EQ(zero.status, 2);
}

}  // namespace
}  // namespace zelkor
