// What the tests of zelkor-cli do with the process they start: wait for it and
// collect what it wrote.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/bulletin.h"
#include "support/temp_dir.h"

namespace zelkor::test {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Waits for Pid, whose standard output and error went to the files "stdout"
// and "stderr" in Dir (what they hold when the streams went elsewhere).
inline Result Finish(pid_t Pid, const TempDir& Dir) {
  int status = 0;
  waitpid(Pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(Dir / "stdout");
  result.err = ReadFile(Dir / "stderr");
  return result;
}

// Everything read from Fd until its end (a terminal's master side: until the
// last holder of the other side has gone), and Fd closed.
inline std::string ReadToEnd(int Fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(Fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(Fd);
  return bytes;
}

// The lines of Text, each without its line feed.
inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < Text.size();) {
    const size_t end = Text.find('\n', start);
    lines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// How the child's standard descriptors are set up: a descriptor of the test's
// to put there, or a file in the test's folder (-1), or nothing (kClosed).
constexpr int kFile = -1;
constexpr int kClosed = -2;

struct Child {
  std::vector<std::string> Args;
  int Stdout = kFile;
  int Stderr = kFile;
  std::optional<rlim_t> FileSizeLimit;
};

// The arguments that crawl Site into Output, followed by More.
inline std::vector<std::string> CrawlArgs(const TestBulletin& Site, const std::string& Output,
                                          std::vector<std::string> More = {}) {
  std::vector<std::string> args = {"--subjects",   Site.SubjURL(), "--departments",
                                   Site.DeptURL(), "--output",     Output};
  args.insert(args.end(), More.begin(), More.end());
  return args;
}

inline Child Cli(std::vector<std::string> Args, int Stdout = kFile, int Stderr = kFile,
                 std::optional<rlim_t> FileSizeLimit = std::nullopt) {
  return Child{std::move(Args), Stdout, Stderr, FileSizeLimit};
}

// Starts zelkor-cli. Only async-signal-safe calls run between fork and exec.
inline pid_t Spawn(const Child& Plan, const TempDir& Dir) {
  std::vector<std::string> argv = {ZELKOR_CLI_PATH};
  argv.insert(argv.end(), Plan.Args.begin(), Plan.Args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = Plan.Stdout == kFile
                      ? open((Dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                      : Plan.Stdout;
  const int err = Plan.Stderr == kFile
                      ? open((Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                      : Plan.Stderr;
  const pid_t pid = fork();
  if (pid == 0) {
    if (Plan.FileSizeLimit) {
      const rlimit limit{*Plan.FileSizeLimit, *Plan.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(in, 0);
    if (out == kClosed) {
      close(1);
    } else {
      dup2(out, 1);
    }
    if (err == kClosed) {
      close(2);
    } else {
      dup2(err, 2);
    }
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(in);
  if (Plan.Stdout == kFile) close(out);
  if (Plan.Stderr == kFile) close(err);
  return pid;
}

inline Result RunCli(const Child& Plan, const TempDir& Dir) {
  return Finish(Spawn(Plan, Dir), Dir);
}

// Runs "zelkor-cli Args" in Dir through the shell, which also carries out the
// redirections Args may hold; Args ending in " >&-" closes its standard output.
inline Result RunCliShell(const TempDir& Dir, std::string Args) {
  const bool closed = Args.ends_with(" >&-");
  if (closed) Args.resize(Args.size() - 4);
  const std::string command = "cd '" + Dir.path().string() + "' && '" ZELKOR_CLI_PATH "' " + Args +
                              " >stdout 2>stderr" + (closed ? " >&-" : "");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(Dir / "stdout"), ReadFile(Dir / "stderr")};
}

}  // namespace zelkor::test
