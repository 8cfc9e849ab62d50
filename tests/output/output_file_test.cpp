#include "output/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;

TClassinfo NumberedRecord(int n) {
  TClassinfo info;
  for (const TClassField& field : ClassFields) info.*field.Member = std::to_string(n);
  return info;
}

// Counts the commas that stand outside double-quoted fields.
int SeparatorsOutsideQuotes(const std::string& row) {
  int commas = 0;
  bool quoted = false;
  for (const char c : row) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++commas;
  }
  return commas;
}

TEST(OutputFile, WritesRowsInRecordOrderWithCrLf) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  TOutputFile file;
  file.Open(path);
  file.WriteRow(TClassinfo{});
  TClassinfo info;
  info.course = "ABCD 1234";
  info.classname = "Intro, to \"Things\"";
  info.callnumber = "12345";
  file.WriteRow(info);
  file.Close();

  const std::string empty = std::string(18, ',') + "\r\n";
  const std::string second = "ABCD 1234,,,,,,,,,\"Intro, to \"\"Things\"\"\",,,,,,,,,12345\r\n";
  EXPECT_EQ(ReadFile(path), empty + second);
  EXPECT_EQ(SeparatorsOutsideQuotes(second), 18);
}

TEST(OutputFile, HoldsBackLessThanOneBufferUntilClose) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  TOutputFile file;
  file.Open(path);
  const std::string partial = file.WritingPath();
  EXPECT_EQ(partial.rfind(path + ".zelkor-partial-", 0), 0u) << partial;
  TClassinfo info;
  info.course = std::string(100, 'x');  // 100 bytes + 18 commas + CR LF = 120
  file.WriteRow(info);
  EXPECT_EQ(std::filesystem::file_size(partial), 0u);
  file.WriteRow(info);  // 240 bytes: one full block of 128 handed over
  EXPECT_EQ(std::filesystem::file_size(partial), 128u);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the target appears only when complete";
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(path), 240u);
  EXPECT_FALSE(std::filesystem::exists(partial));
}

// Files in Dir, by name.
std::vector<std::string> Names(const TempDir& Dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, ATargetIsEitherTheOldFileOrACompleteNewOne) {
  const struct {
    const char* name;
    bool existed;
    int rows;
    bool complete;
    const char* expected;  // nullptr: no file
    TOutputFile::TOutcome outcome;
  } cases[] = {
      {"rows replace an old file", true, 2, true, "ROWS", TOutputFile::TOutcome::Replaced},
      {"rows of a stopped crawl replace it too", true, 1, false, "ROWS", TOutputFile::TOutcome::Replaced},
      {"no row keeps the old file", true, 0, true, "old\r\n", TOutputFile::TOutcome::KeptOld},
      {"no row of a stopped crawl keeps it", true, 0, false, "old\r\n", TOutputFile::TOutcome::KeptOld},
      {"rows make a new file", false, 3, true, "ROWS", TOutputFile::TOutcome::Created},
      {"an empty bulletin makes an empty file", false, 0, true, "", TOutputFile::TOutcome::Created},
      {"a stop before any row makes none", false, 0, false, nullptr, TOutputFile::TOutcome::KeptOld},
  };
  for (const auto& [name, existed, rows, complete, expected, outcome] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "out.csv";
    if (existed) test::WriteFile(path, "old\r\n");
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    std::string written;
    for (int n = 0; n < rows; ++n) {
      file.WriteRow(NumberedRecord(n));
      EXPECT_EQ(ReadFile(path), existed ? "old\r\n" : "") << "the target changed before the close";
    }
    file.Close(complete);
    for (int n = 0; n < rows; ++n) {
      written += std::to_string(n);
      for (int f = 1; f < 19; ++f) written += "," + std::to_string(n);
      written += "\r\n";
    }
    EXPECT_EQ(file.Outcome(), outcome);
    if (expected == nullptr) {
      EXPECT_TRUE(Names(dir).empty());
    } else {
      EXPECT_EQ(ReadFile(path), std::string(expected) == "ROWS" ? written : expected);
      EXPECT_EQ(Names(dir), std::vector<std::string>{"out.csv"}) << "a temporary file was left behind";
    }
  }
}

TEST(OutputFile, KeepsTheOldPermissionsAndGivesANewFileTheUsualOnes) {
  TempDir dir;
  const std::string old = dir / "old.csv";
  test::WriteFile(old, "x");
  std::filesystem::permissions(old, std::filesystem::perms(0640));
  const mode_t mask = ::umask(022);
  for (const auto& [path, mode] : {std::pair{old, 0640}, std::pair{dir / "new.csv", 0644}}) {
    TOutputFile file;
    file.Open(path);
    file.WriteRow(NumberedRecord(1));
    file.Close();
    EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions()), mode) << path;
  }
  ::umask(mask);
}

TEST(OutputFile, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  test::WriteFile(dir / "real/out.csv", "old\r\n");
  std::filesystem::create_symlink("real/out.csv", dir / "link.csv");
  TOutputFile file;
  file.Open(dir / "link.csv");
  file.WriteRow(NumberedRecord(7));
  file.Close();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
  EXPECT_EQ(ReadFile(dir / "real/out.csv").substr(0, 2), "7,");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.csv", "real"}));
}

TEST(OutputFile, AFifoIsWrittenDirectlyAndItsWaitEndsOnAStop) {
  TempDir dir;
  const std::string fifo = dir / "rows";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // No reader ever comes: the wait ends with the stop, nothing is open.
    std::atomic<bool> stop = false;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = true;
    });
    TOutputFile file;
    EXPECT_FALSE(file.Open(fifo, [&] { return stop.load(); }));
    stopper.join();
    EXPECT_FALSE(file.IsOpen());
  }
  // A reader: the rows go straight into the FIFO.
  std::string received;
  std::thread reader([&] { received = ReadFile(fifo); });
  TOutputFile file;
  ASSERT_TRUE(file.Open(fifo));
  file.WriteRow(NumberedRecord(3));
  file.Close();
  reader.join();
  EXPECT_EQ(file.Outcome(), TOutputFile::TOutcome::Direct);
  EXPECT_EQ(received.substr(0, 2), "3,");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"rows"});
}

TEST(OutputFile, TwoWritersOnOnePathLeaveOneCompleteFile) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  TOutputFile first, second;
  first.Open(path);
  second.Open(path);
  EXPECT_NE(first.WritingPath(), second.WritingPath());
  for (int n = 0; n < 50; ++n) {
    first.WriteRow(NumberedRecord(1));
    second.WriteRow(NumberedRecord(2));
  }
  first.Close();
  second.Close();  // the later finisher wins
  const std::string result = ReadFile(path);
  EXPECT_EQ(result.size(), 50u * 39u);
  EXPECT_EQ(result.find('1'), std::string::npos);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, AWriteErrorLeavesOnlyWholeRows) {
  // A file size limit fails writes like a full disk does, at any byte.
  TempDir dir;
  const std::string path = dir / "out.csv";
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  TOutputFile file;
  file.Open(path);
  bool failed = false;
  for (int n = 0; n < 100 && !failed; ++n) {
    try {
      file.WriteRow(NumberedRecord(n % 10));
    } catch (const EInOutError&) {
      failed = true;
    }
  }
  EXPECT_NO_THROW(file.Close(false));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(failed);
  const std::string result = ReadFile(path);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.size() % 39, 0u) << result.size();
  EXPECT_EQ(result.substr(result.size() - 2), "\r\n");
  EXPECT_EQ(file.RowsKept(), static_cast<int64_t>(result.size() / 39));
}

TEST(OutputFile, CheckWritableSaysWhyBeforeTheCrawl) {
  TempDir dir;
  test::WriteFile(dir / "plain", "x");
  EXPECT_FALSE(TOutputFile::CheckWritable(dir / "out.csv"));
  EXPECT_FALSE(TOutputFile::CheckWritable("-"));
  EXPECT_EQ(TOutputFile::CheckWritable(dir / "none/out.csv").value_or(""),
            "the folder " + (dir / "none") + " does not exist");
  EXPECT_EQ(TOutputFile::CheckWritable(dir.path().string()).value_or(""), "it is a folder");
  EXPECT_EQ(TOutputFile::CheckWritable(dir / "plain/out.csv").value_or(""),
            dir / "plain" + " is not a folder");
}

TEST(OutputFile, OpenErrorsMapToTheirCodesAndTexts) {
  TempDir dir;
  test::WriteFile(dir / "plain", "x");
  const struct {
    std::string path;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", 3, "Invalid filename"},
      {dir / "no-such-folder/out.csv", 3, "Invalid filename"},
      {dir / "plain/out.csv", 3, "Invalid filename"},  // a file where a folder should be
      {dir.path().string(), 5, "File access denied"},  // a folder
  };
  for (const auto& [path, code, text] : cases) {
    TOutputFile file;
    try {
      file.Open(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, code) << path;
      EXPECT_STREQ(e.what(), text) << path;
    }
    EXPECT_FALSE(file.IsOpen());
  }
}

// The code and text shown come from the errno; the errno itself is kept apart,
// since codes are shared and 5 is both "File access denied" and EIO's number.
TEST(OutputFile, ErrorsShowTheirCodeAndKeepTheirErrno) {
  const struct {
    int error;
    int32_t code;
    std::string text;
  } cases[] = {
      {ENOENT, 3, "Invalid filename"},
      {ENOTDIR, 3, "Invalid filename"},
      {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},
      {EISDIR, 5, "File access denied"},
      {EROFS, 5, "File access denied"},
      {ETXTBSY, 5, "File access denied"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {ENOSPC, 101, "Disk full"},
      {EDQUOT, 101, "Disk full"},
      {EIO, EIO, "I/O error " + std::to_string(EIO)},
      {EPIPE, EPIPE, "I/O error " + std::to_string(EPIPE)},
      {EFBIG, EFBIG, "I/O error " + std::to_string(EFBIG)},
  };
  for (const auto& [error, code, text] : cases) {
    const EInOutError e = EInOutError::FromErrno(error);
    EXPECT_EQ(e.ErrorCode, code) << error;
    EXPECT_EQ(e.what(), text) << error;
    EXPECT_EQ(e.Errno, error);
  }
}

TEST(OutputFile, AFullDiskSurfacesAtTheHandOverOrTheClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    // Less than a block: the error comes at the close, and the file is closed.
    TOutputFile file;
    file.Open("/dev/full");
    file.WriteRow(TClassinfo{});
    try {
      file.Close();
      ADD_FAILURE() << "close reported success on a full disk";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, 101);
    }
    EXPECT_FALSE(file.IsOpen());
  }
  {
    // A full block: the error comes at the write that hands it over.
    TOutputFile file;
    file.Open("/dev/full");
    TClassinfo info;
    info.course = std::string(200, 'x');
    EXPECT_THROW(file.WriteRow(info), EInOutError);
    EXPECT_NO_THROW(file.Close());  // the failed block is not handed over twice
  }
}

TEST(OutputFile, RowsWrittenBeforeAnErrorStayWhole) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  std::string expected;
  {
    TOutputFile file;
    file.Open(path);
    for (int n = 0; n < 7; ++n) {
      file.WriteRow(NumberedRecord(n));
      expected += std::string("") + char('0' + n);
      for (int f = 1; f < 19; ++f) expected += std::string(",") + char('0' + n);
      expected += "\r\n";
    }
    // The crawl ends on some other error here and closes the file.
    file.Close();
  }
  EXPECT_EQ(ReadFile(path), expected);
}

}  // namespace
}  // namespace zelkor
