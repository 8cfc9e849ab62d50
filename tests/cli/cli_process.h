// What the tests of zelkor-cli do with the process they start: wait for it and
// collect what it wrote.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace zelkor::test
