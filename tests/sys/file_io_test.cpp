#include "sys/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;

std::atomic<int> Interruptions{0};
void CountInterruption(int) {
  Interruptions.fetch_add(1);
}

// Interrupts blocked system calls of this process's threads with SIGUSR1:
// without SA_RESTART a write that has written nothing yet fails with EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction Action {};
    Action.sa_handler = CountInterruption;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0;
    sigaction(SIGUSR1, &Action, &Old_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &Old_, nullptr); }

 private:
  struct sigaction Old_ {};
};

std::string Pattern(size_t Size) {
  std::string Bytes(Size, '\0');
  for (size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<char>('a' + i % 26);
  return Bytes;
}

int BytesIn(int Fd) {
  int Queued = 0;
  return ::ioctl(Fd, FIONREAD, &Queued) == 0 ? Queued : -1;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

enum class Reader {
  Steady,       // reads in small pieces, so each write goes out in part
  Interrupted,  // lets the pipe fill, interrupts the blocked writer, then reads
};

// A write to a pipe ends whole however the reader takes it: in small pieces
// (short writes), through EAGAIN on a non-blocking end, or after signals
// interrupted the writer while the pipe was full.
TEST(WriteAll, DeliversEveryByteThroughAPipe) {
  struct Case {
    const char* Name;
    bool NonBlocking;
    Reader How;
  } const Cases[] = {
      {"a reader taking small pieces", false, Reader::Steady},
      {"short writes and EAGAIN on a non-blocking end", true, Reader::Steady},
      {"interrupted while blocked", false, Reader::Interrupted},
  };
  const InterruptingSignal Signal;
  const std::string Sent = Pattern(1 << 20);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Ends[2];
    ASSERT_EQ(::pipe(Ends), 0);
    UniqueFd In(Ends[0]), Out(Ends[1]);
    if (C.NonBlocking) {
      ASSERT_EQ(::fcntl(Out.Get(), F_SETFL, O_NONBLOCK), 0);
    }
    const int Capacity = ::fcntl(Out.Get(), F_GETPIPE_SZ);
    const pthread_t Writer = ::pthread_self();
    std::string Got;
    std::thread ReaderThread([&] {
      if (C.How == Reader::Interrupted) {
        for (int Round = 0; Round < 3; ++Round) {
          const int Before = Interruptions.load();
          if (!test::WaitUntil([&] { return BytesIn(In.Get()) == Capacity; })) return;
          ::pthread_kill(Writer, SIGUSR1);
          if (!test::WaitUntil([&] { return Interruptions.load() > Before; })) return;
        }
      }
      char Piece[1000];
      for (ssize_t n; (n = ::read(In.Get(), Piece, sizeof Piece)) != 0;) {
        if (n > 0)
          Got.append(Piece, static_cast<size_t>(n));
        else if (errno != EINTR)
          break;
      }
    });
    const IoResult Result = TryWriteAll(Out.Get(), Sent);
    Out.Reset();
    ReaderThread.join();
    EXPECT_EQ(Result.Error, 0);
    EXPECT_EQ(Result.Bytes, Sent.size());
    EXPECT_TRUE(Got == Sent) << Got.size() << " bytes arrived of " << Sent.size();
  }
}

// A full disk is an error carrying ENOSPC, not a loop or a silent loss.
TEST(WriteAll, AFullDeviceFailsWithItsErrno) {
  UniqueFd Full = OpenFile("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_TRUE(Full.IsOpen());
  EXPECT_EQ(TryWriteAll(Full.Get(), "row\n").Error, ENOSPC);
  try {
    WriteAll(Full.Get(), "row\n", "write the harvest");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& Error) {
    EXPECT_EQ(Error.code(), std::error_code(ENOSPC, std::generic_category()));
    EXPECT_NE(std::string(Error.what()).find("write the harvest"), std::string::npos) << Error.what();
  }
}

TEST(ReadUpTo, StopsAtTheLimitOrTheEnd) {
  test::TempDir Dir;
  const std::string Path = Dir / "ten";
  std::ofstream(Path) << "0123456789";
  struct Case {
    std::string Before;
    size_t Limit;
    std::string After;
  } const Cases[] = {
      {"", 4, "0123"},   {"", 100, "0123456789"}, {"ab", 5, "ab012"},  // what Bytes held stays in front
      {"", 0, ""},                                                     // nothing asked, nothing read
      {"abc", 2, "abc"},                                               // already over the limit
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Before + " limit " + std::to_string(C.Limit));
    UniqueFd File = OpenFile(Path, O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(File.IsOpen());
    std::string Bytes = C.Before;
    EXPECT_EQ(TryReadUpTo(File.Get(), Bytes, C.Limit), 0);
    EXPECT_EQ(Bytes, C.After);
  }
}

TEST(ReadUpTo, ReadsAPipeToItsEndAndReportsErrors) {
  int Ends[2];
  ASSERT_EQ(::pipe(Ends), 0);
  UniqueFd In(Ends[0]), Out(Ends[1]);
  const std::string Sent = Pattern(300000);
  std::thread Writer([&] {
    (void)TryWriteAll(Out.Get(), Sent);
    Out.Reset();
  });
  std::string Got;
  EXPECT_EQ(TryReadUpTo(In.Get(), Got, SIZE_MAX), 0);
  Writer.join();
  EXPECT_TRUE(Got == Sent) << Got.size();

  test::TempDir Dir;
  UniqueFd Folder = OpenFile(Dir.path().string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string Bytes;
  EXPECT_EQ(TryReadUpTo(Folder.Get(), Bytes, 10), EISDIR);
  EXPECT_THROW(ReadUpTo(Folder.Get(), Bytes, 10), std::system_error);
}

TEST(ReadWholeFile, ReadsEveryByteOrGivesTheErrno) {
  test::TempDir Dir;
  const std::string Big = Pattern(200000) + std::string("\0\r\n", 3);
  std::ofstream(Dir / "big", std::ios::binary) << Big;
  std::ofstream(Dir / "empty");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string Name;
    int Error;
    std::string Bytes;
  } const Cases[] = {
      {"big", 0, Big}, {"empty", 0, ""}, {"missing", ENOENT, ""}, {"", EISDIR, ""},  // the folder itself
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Bytes = "left from before";
    EXPECT_EQ(TryReadWholeFile(Dir / C.Name, Bytes), C.Error);
    EXPECT_TRUE(Bytes == C.Bytes) << Bytes.size();
  }
  // A FIFO is read to its writer's end, from wherever the reader stands.
  std::thread Writer([&] {
    UniqueFd Out = OpenFile(Dir / "fifo", O_WRONLY | O_CLOEXEC);
    (void)TryWriteAll(Out.Get(), "through a FIFO");
  });
  std::string Bytes;
  EXPECT_EQ(TryReadWholeFile(Dir / "fifo", Bytes), 0);
  Writer.join();
  EXPECT_EQ(Bytes, "through a FIFO");
}

std::vector<std::string> Names(const fs::path& Folder) {
  std::vector<std::string> All;
  for (const auto& Entry : fs::directory_iterator(Folder)) All.push_back(Entry.path().filename().string());
  std::sort(All.begin(), All.end());
  return All;
}

TEST(ReplaceFileAtomically, ReplacesWholeAndLeavesNothingBehind) {
  struct Case {
    const char* Name;
    bool Exists;
    mode_t Mode;  // of the file there before
  } const Cases[] = {
      {"a new file", false, 0},
      {"a file there before keeps its permissions", true, 0600},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    test::TempDir Dir;
    const std::string Path = Dir / "summary.json";
    if (C.Exists) {
      std::ofstream(Path) << "old contents, longer than the new";
      ASSERT_EQ(::chmod(Path.c_str(), C.Mode), 0);
    }
    ReplaceFileAtomically(Path, {"{\"rows\":", "3}\n"});
    EXPECT_EQ(ReadFile(Path), "{\"rows\":3}\n");
    EXPECT_EQ(Names(Dir.path()), std::vector<std::string>{"summary.json"});
    struct stat Info {};
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    if (C.Exists) {
      EXPECT_EQ(Info.st_mode & 0777, C.Mode);
    }
  }
}

// A link the user made stays a link; the file it names gets the contents.
// Asked not to follow it (a folder another program may plant links in), the
// link itself is replaced and the file it named is untouched.
TEST(ReplaceFileAtomically, KeepsASymbolicLinkUnlessToldNot) {
  for (const bool Follow : {true, false}) {
    SCOPED_TRACE(Follow ? "followed" : "not followed");
    test::TempDir Dir;
    fs::create_directory(Dir.path() / "real");
    const std::string Real = Dir / "real/out.csv";
    const std::string Link = Dir / "out.csv";
    std::ofstream(Real) << "old";
    fs::create_symlink("real/out.csv", Link);
    ReplaceOptions Options;
    Options.FollowLink = Follow;
    ReplaceFileAtomically(Link, {"new"}, Options);
    EXPECT_EQ(fs::is_symlink(Link), Follow);
    EXPECT_EQ(ReadFile(Link), "new");
    EXPECT_EQ(ReadFile(Real), Follow ? "new" : "old");
    EXPECT_EQ(Names(Dir.path() / "real"), std::vector<std::string>{"out.csv"});
  }
}

TEST(ReplaceFileAtomically, AFailureNamesTheFileAndCarriesItsErrno) {
  test::TempDir Dir;
  const std::string Path = Dir / "missing/summary.json";
  try {
    ReplaceFileAtomically(Path, {"x"});
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& Error) {
    EXPECT_EQ(Error.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_NE(std::string(Error.what()).find(Path), std::string::npos) << Error.what();
  }
}

}  // namespace
}  // namespace zelkor
