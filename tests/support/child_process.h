// Helper programs a test starts and owns (a display server, a window manager,
// a message bus): started with fork and exec, one line of their output read
// where they announce themselves, and ended by their own process id.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelkor::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // Starts Argv[0] (looked up in PATH) with Env added to the environment.
  // With AnnounceFd >= 0, the child's descriptor AnnounceFd is a pipe whose
  // first line Announcement() reads. False when the program cannot be started.
  bool Start(const std::vector<std::string>& Argv,
             const std::vector<std::pair<std::string, std::string>>& Env = {}, int AnnounceFd = -1) {
    int pipeFds[2] = {-1, -1};
    if (AnnounceFd >= 0 && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    int execCheck[2];
    if (pipe2(execCheck, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The child: its own process group, so its own children end with it,
      // and ended when the test ends, however it ends.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (AnnounceFd >= 0) dup2(pipeFds[1], AnnounceFd);
      const int devNull = open("/dev/null", O_RDWR);
      if (AnnounceFd != 1) dup2(devNull, 1);
      if (AnnounceFd != 2) dup2(devNull, 2);
      for (const auto& [name, value] : Env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      const char failed = 1;
      (void)!write(execCheck[1], &failed, 1);
      _exit(127);
    }
    close(execCheck[1]);
    char failed = 0;
    const bool started = read(execCheck[0], &failed, 1) == 0;
    close(execCheck[0]);
    if (AnnounceFd >= 0) {
      close(pipeFds[1]);
      announce_ = pipeFds[0];
    }
    if (!started) {
      Stop();
      return false;
    }
    return true;
  }

  // The first line the child wrote to its announcement descriptor, without
  // the newline; nothing when it closed it, ended or Ceiling passed first.
  std::optional<std::string> Announcement(std::chrono::milliseconds Ceiling = std::chrono::seconds(30)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + Ceiling;
    while (announce_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{announce_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      if (read(announce_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  // Whether it is still running; one that ended is reaped and forgotten.
  bool Running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  void Stop() {
    if (announce_ >= 0) close(announce_);
    announce_ = -1;
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int announce_ = -1;
};

}  // namespace zelkor::test
