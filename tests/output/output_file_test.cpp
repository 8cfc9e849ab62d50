/*
 * Drives TOutputFile through Open, WriteRow and Close, mostly in temporary folders, and then
 * checks the bytes on disk, the names in the folder and the reported outcome. For an ordinary path
 * the rows gather in a temporary file beside the target, and Close decides from its argument, the
 * rows written and what is at the target by then where they end up. A FIFO or a device is written
 * directly, so there is nothing to publish. Several tests rest on two sizes: blocks of 128 bytes
 * are handed over, and a row of 19 one-digit fields takes 39 bytes.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;

// Puts the same number in every field by walking ClassFields, so a column that is dropped or
// written twice changes the row. With one digit the row is 19 digits + 18 commas + CR LF = 39
// bytes, the size that later tests divide by; 10 and above give longer rows.
TClassinfo NumberedRecord(int n) {
  TClassinfo info;
  for (const TClassField& field : ClassFields) info.*field.Member = std::to_string(n);
  return info;
}

// Counts the commas that stand outside double-quoted fields.
int SeparatorsOutsideQuotes(const std::string& row) {
  // A doubled quote inside a field flips the state twice and so leaves it as it was. In "Intro, to
  // ""Things""" the comma is passed over, and the three quotes at the end flip the state to
  // unquoted, ready for the separators that follow.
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
  // A record with nothing set still makes a row: 19 empty fields give 18 commas and the line end,
  // with no quotes around the empty values.
  file.WriteRow(TClassinfo{});
  TClassinfo info;
  info.course = "ABCD 1234";
  info.classname = "Intro, to \"Things\"";
  info.callnumber = "12345";
  file.WriteRow(info);
  file.Close();

  const std::string empty = std::string(18, ',') + "\r\n";
  // The three values sit in the first, tenth and last of the 19 columns, with nine separators
  // between each pair. The comma in the class name makes a nineteenth comma, which must not count
  // as a separator.
  const std::string second = "ABCD 1234,,,,,,,,,\"Intro, to \"\"Things\"\"\",,,,,,,,,12345\r\n";
  EXPECT_EQ(ReadFile(path), empty + second);
  EXPECT_EQ(SeparatorsOutsideQuotes(second), 18);
}

// Pins the block size through the size of the temporary file. After one row 120 bytes wait in
// memory and the file is empty; after two, 128 of the 240 are on disk and 112 wait. Close has to
// write those 112 before the file gets its final name, or the target would be cut short.
TEST(OutputFile, HoldsBackLessThanOneBufferUntilClose) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  TOutputFile file;
  file.Open(path);
  const std::string partial = file.WritingPath();
  // The temporary name begins with the whole target path, so the file lies in the same folder,
  // where a rename can put it in place in one step. What follows the prefix differs between
  // writers and is not checked here.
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

// The row NumberedRecord(N) makes, and the rows of 0 to Rows - 1.
std::string NumberedRow(int N) {
  // The first field stands before the loop because it has no comma in front; the loop then adds
  // the other 18, each with its comma.
  std::string row = std::to_string(N);
  for (int f = 1; f < 19; ++f) row += "," + std::to_string(N);
  return row + "\r\n";
}
std::string NumberedRows(int Rows) {
  std::string written;
  for (int n = 0; n < Rows; ++n) written += NumberedRow(n);
  return written;
}

// Goes through each combination of an old file or none, rows or none, and a complete or a stopped
// crawl. Rows replace an old file only after a complete crawl, and a crawl without rows leaves an
// old file alone even when complete. An empty file is made in one case: no old file, no rows,
// complete.
TEST(OutputFile, ATargetIsEitherTheOldFileOrACompleteNewOne) {
  const struct {
    const char* name;
    bool existed;
    int rows;
    bool complete;
    // The word "ROWS" stands for the text NumberedRows makes for this case, since the number of
    // rows differs from case to case; other strings are compared as they are.
    const char* expected;  // nullptr: no file
    const char* partial;   // what out.partial.csv holds; nullptr: no such file
    TOutputFile::TOutcome outcome;
  } cases[] = {
      {"rows replace an old file", true, 2, true, "ROWS", nullptr, TOutputFile::TOutcome::Replaced},
      {"rows of a stopped crawl go beside it", true, 1, false, "old\r\n", "ROWS",
       TOutputFile::TOutcome::Partial},
      {"no row keeps the old file", true, 0, true, "old\r\n", nullptr, TOutputFile::TOutcome::KeptOld},
      {"no row of a stopped crawl keeps it", true, 0, false, "old\r\n", nullptr,
       TOutputFile::TOutcome::KeptOld},
      {"rows make a new file", false, 3, true, "ROWS", nullptr, TOutputFile::TOutcome::Created},
      {"rows of a stopped crawl make a new file", false, 2, false, "ROWS", nullptr,
       TOutputFile::TOutcome::Created},
      {"an empty bulletin makes an empty file", false, 0, true, "", nullptr, TOutputFile::TOutcome::Created},
      {"a stop before any row makes none", false, 0, false, nullptr, nullptr, TOutputFile::TOutcome::KeptOld},
  };
  for (const auto& [name, existed, rows, complete, expected, partial, outcome] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "out.csv";
    if (existed) test::WriteFile(path, "old\r\n");
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    for (int n = 0; n < rows; ++n) {
      file.WriteRow(NumberedRecord(n));
      EXPECT_EQ(ReadFile(path), existed ? "old\r\n" : "") << "the target changed before the close";
    }
    file.Close(complete);
    const std::string written = NumberedRows(rows);
    EXPECT_EQ(file.Outcome(), outcome);
    // Collects the names the folder should hold. The vectors are compared element by element, so
    // order counts, and out.csv has to be added before out.partial.csv.
    std::vector<std::string> names;
    if (expected != nullptr) {
      EXPECT_EQ(ReadFile(path), std::string(expected) == "ROWS" ? written : expected);
      names.push_back("out.csv");
    }
    if (partial != nullptr) {
      EXPECT_EQ(ReadFile(dir / "out.partial.csv"), std::string(partial) == "ROWS" ? written : partial);
      EXPECT_EQ(file.PartialPath(), dir / "out.partial.csv");
      names.push_back("out.partial.csv");
    }
    // An exact list catches more than a leftover temporary file: it also fails when a partial file
    // appears in a case that expects none.
    EXPECT_EQ(test::FileNames(dir), names) << "a temporary file was left behind";
  }
}

// Whether a target exists counts at the close, not at the open: another run
// may have finished a harvest there meanwhile, or the user taken it away.
TEST(OutputFile, WhatIsAtTheTargetWhenTheCrawlEndsDecides) {
  const struct {
    const char* name;
    const char* atOpen;   // nullptr: no file
    const char* atClose;  // what is there by the close; nullptr: no file
    int rows;
    bool complete;
    const char* expected;  // "ROWS": the rows
    bool aside;            // the rows went to out.partial.csv
    TOutputFile::TOutcome outcome;
  } cases[] = {
      {"a harvest that appeared stays; a stop's rows go beside it", nullptr, "B's harvest\r\n", 2, false,
       "B's harvest\r\n", true, TOutputFile::TOutcome::Partial},
      {"a complete crawl replaces a harvest that appeared", nullptr, "B's harvest\r\n", 2, true, "ROWS",
       false, TOutputFile::TOutcome::Replaced},
      {"an empty crawl keeps a harvest that appeared", nullptr, "B's harvest\r\n", 0, true, "B's harvest\r\n",
       false, TOutputFile::TOutcome::KeptOld},
      {"a stop's rows become a file that was taken away", "old\r\n", nullptr, 2, false, "ROWS", false,
       TOutputFile::TOutcome::Created},
  };
  for (const auto& [name, atOpen, atClose, rows, complete, expected, aside, outcome] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "out.csv";
    if (atOpen) test::WriteFile(path, atOpen);
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    for (int n = 0; n < rows; ++n) file.WriteRow(NumberedRecord(n));
    // The change falls after the last row and before the close, so a decision remembered from Open
    // would give the wrong outcome in each of these cases.
    if (atClose) {
      test::WriteFile(path, atClose);
    } else {
      // Removing a name that does not exist is no error for this call; it returns false.
      std::filesystem::remove(path);
    }
    file.Close(complete);
    EXPECT_EQ(file.Outcome(), outcome);
    EXPECT_EQ(ReadFile(path), std::string(expected) == "ROWS" ? NumberedRows(rows) : expected);
    EXPECT_EQ(std::filesystem::exists(dir / "out.partial.csv"), aside);
    if (aside) {
      EXPECT_EQ(ReadFile(dir / "out.partial.csv"), NumberedRows(rows));
    }
  }
}

// The rows of a stopped crawl are never lost: a partial name that is taken by
// anything but an older partial file sends them to the next free one.
TEST(OutputFile, APartialNameThatCannotTakeTheRowsIsPassedOver) {
  const auto Folder = [](const std::string& Path) { std::filesystem::create_directory(Path); };
  // A fatal assertion needs a function that returns void, and it leaves just this lambda, not the
  // test that called it.
  const auto Fifo = [](const std::string& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); };
  const auto File = [](const std::string& Path) { test::WriteFile(Path, "older rows\r\n"); };
  const auto Link = [](const std::string& Path) {
    // The link dangles, since elsewhere.csv is not created. Rows written through the link would
    // create that file, which is what the check near the end of the test looks for.
    std::filesystem::create_symlink(std::filesystem::path(Path).parent_path() / "elsewhere.csv", Path);
  };
  const struct {
    const char* name;
    // Names to occupy before the crawl, each with the function that makes the thing there. The
    // last case shows that an older file is replaced only under the plain name: out.partial-2.csv
    // is a regular file too, yet it is passed over and the rows go to number 4.
    std::vector<std::pair<const char*, std::function<void(const std::string&)>>> taken;
    const char* rows;  // the name the rows go to
  } cases[] = {
      {"an older partial file is replaced", {{"out.partial.csv", File}}, "out.partial.csv"},
      {"a folder", {{"out.partial.csv", Folder}}, "out.partial-2.csv"},
      {"a FIFO", {{"out.partial.csv", Fifo}}, "out.partial-2.csv"},
      {"a symbolic link", {{"out.partial.csv", Link}}, "out.partial-2.csv"},
      {"a folder, then any file",
       {{"out.partial.csv", Folder}, {"out.partial-2.csv", File}, {"out.partial-3.csv", Folder}},
       "out.partial-4.csv"},
  };
  for (const auto& [name, taken, rows] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "out.csv";
    // An existing target together with a stopped crawl is what sends the rows to a partial name;
    // without this file they would become out.csv itself.
    test::WriteFile(path, "a complete harvest\r\n");
    for (const auto& [what, make] : taken) make(dir / what);
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    file.WriteRow(NumberedRecord(4));
    file.Close(false);
    EXPECT_EQ(file.Outcome(), TOutputFile::TOutcome::Partial);
    EXPECT_EQ(file.PartialPath(), dir / rows);
    EXPECT_EQ(ReadFile(dir / rows), NumberedRow(4));
    EXPECT_EQ(ReadFile(path), "a complete harvest\r\n");
    // Whatever held a name before holds it still.
    for (const auto& [what, make] : taken) {
      // The name that received the rows is left out, because there the older file was meant to be
      // replaced.
      if (std::string(what) == rows) continue;
      // symlink_status looks at the link and not at its destination. A plain exists on the path
      // would follow the dangling link and report it as missing.
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / what))) << what;
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / what))) {
        EXPECT_EQ(ReadFile(dir / what), "older rows\r\n") << what;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.csv"));
    for (const std::string& left : test::FileNames(dir))
      EXPECT_EQ(left.find(".zelkor-partial-"), std::string::npos) << "a temporary file was left behind";
  }
}

TEST(OutputFile, KeepsTheOldPermissionsAndGivesANewFileTheUsualOnes) {
  TempDir dir;
  const std::string old = dir / "old.csv";
  test::WriteFile(old, "x");
  // 0640 differs from the 0644 that the mask below gives a new file, so the check can tell a mode
  // taken over from the old file from a default one.
  std::filesystem::permissions(old, std::filesystem::perms(0640));
  // The mask belongs to the whole process, so the earlier one is kept and put back at the end.
  // With 022 a new file asked for as 0666 gets 0666 & ~022 = 0644, whatever mask the test was
  // started with.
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

// Root replacing another user's file gives the new one that user's owner and
// group, as it keeps the mode; a stopped crawl's rows beside it get them too.
TEST(OutputFile, RootKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  constexpr uid_t kUser = 4321;
  constexpr gid_t kGroup = 8765;
  // The stopped crawl leaves out.csv as it is, so the owner, group and mode are checked on
  // whichever file received the rows.
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "complete" : "stopped");
    TempDir dir;
    const std::string path = dir / "out.csv";
    test::WriteFile(path, "the user's harvest\r\n");
    ASSERT_EQ(::chown(path.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    file.WriteRow(NumberedRecord(1));
    file.Close(complete);
    const std::string rows = complete ? path : dir / "out.partial.csv";
    ASSERT_EQ(ReadFile(rows), NumberedRow(1));
    struct stat info;
    ASSERT_EQ(::stat(rows.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser);
    EXPECT_EQ(info.st_gid, kGroup);
    // st_mode also carries the file type; the mask leaves just the permission bits and the set-ID
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

// Marks Path immutable (which not even root may rename or replace) for as long
// as it lives; Set() is false where the file system or the process cannot.
class Immutable {
 public:
  explicit Immutable(std::string Path) : Path_(std::move(Path)) {}
  ~Immutable() {
    // Clears the flag only if Set put it there. An object declared after the TempDir is destroyed
    // before it, so the folder can be changed again by the time the TempDir's destructor runs.
    if (Set_) Flag(false);
  }
  // The single = is meant: the result is stored for the destructor and returned to the caller.
  bool Set() { return Set_ = Flag(true); }

 private:
  // Reads the flags, changes the one bit and writes them back, so that the file's other flags
  // survive. Returns false if the open or either ioctl fails.
  bool Flag(bool On) {
    // Reading is enough for these ioctls and works on a folder as well as on a file; O_NONBLOCK
    // keeps the open from waiting, for example on a FIFO.
    const int fd = ::open(Path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // If the flags could not be read, the && skips the write, which would otherwise set flags
    // computed from 0.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string Path_;
  bool Set_ = false;
};

// A close that cannot publish keeps the whole rows and says where they are:
// beside the target when only the target refuses them, in the temporary file
// when the folder refuses every name.
TEST(OutputFile, AFailedPublishingSaysWhereTheRowsAre) {
  const struct {
    const char* name;
    bool folderRefuses;  // else the target refuses
    bool complete;
  } cases[] = {
      {"a complete crawl over a target that cannot be replaced", false, true},
      {"a complete crawl in a folder that takes no name", true, true},
      {"a stopped crawl in a folder that takes no name", true, false},
  };
  for (const auto& [name, folderRefuses, complete] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir / "out.csv";
    test::WriteFile(path, "old\r\n");
    TOutputFile file;
    ASSERT_TRUE(file.Open(path));
    // Taken while the file is still being written, because in the cases where the folder refuses,
    // this is the path the error message must name.
    const std::string temporary = file.WritingPath();
    for (int n = 0; n < 5; ++n) file.WriteRow(NumberedRecord(n));
    // Comes after Open, which has to create the temporary file. An immutable folder refuses new
    // names and renames but still lets an existing file be written, so Close can add the last 67
    // of the 195 bytes before the publishing fails.
    Immutable refusing(folderRefuses ? dir.path().string() : path);
    // Skipping returns from the whole test, so the remaining cases do not run either.
    if (!refusing.Set()) GTEST_SKIP() << "no immutable files here (file system or capability)";
    const std::string rows = folderRefuses ? temporary : dir / "out.partial.csv";
    try {
      file.Close(complete);
      ADD_FAILURE() << "the close reported success";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.what(), "File access denied; the rows are kept in " + rows);
    }
    // Partial is reported even for a complete crawl, since the rows did not reach the target.
    EXPECT_EQ(file.Outcome(), TOutputFile::TOutcome::Partial);
    EXPECT_EQ(file.PartialPath(), rows);
    EXPECT_EQ(ReadFile(rows), NumberedRows(5));
    EXPECT_EQ(ReadFile(path), "old\r\n");
  }
}

TEST(OutputFile, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  test::WriteFile(dir / "real/out.csv", "old\r\n");
  // The link's text is relative and is resolved from the folder the link is in. A rename onto
  // link.csv itself would replace the link, so the new file has to be put in place at
  // real/out.csv.
  std::filesystem::create_symlink("real/out.csv", dir / "link.csv");
  TOutputFile file;
  file.Open(dir / "link.csv");
  file.WriteRow(NumberedRecord(7));
  // Close without an argument replaces the old file, as it does for a complete crawl.
  file.Close();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
  EXPECT_EQ(ReadFile(dir / "real/out.csv").substr(0, 2), "7,");
  EXPECT_EQ(test::FileNames(dir), (std::vector<std::string>{"link.csv", "real"}));
}

TEST(OutputFile, AFifoIsWrittenDirectlyAndItsWaitEndsOnAStop) {
  TempDir dir;
  const std::string fifo = dir / "rows";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // No reader ever comes: the wait asks again and again whether to stop,
    // ends when told to, and leaves nothing open.
    int asked = 0;
    TOutputFile file;
    // Opening a FIFO for writing has to wait for a reader. The function is asked during that wait,
    // and its true on the third call makes Open return false instead of throwing.
    EXPECT_FALSE(file.Open(fifo, [&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(file.IsOpen());
  }
  // A reader: the rows go straight into the FIFO.
  std::string received;
  // Reads in a second thread because each side of a FIFO waits for the other: Open needs a reader,
  // and the reader sees the end of the data only once the writer has closed.
  std::thread reader([&] { received = ReadFile(fifo); });
  TOutputFile file;
  ASSERT_TRUE(file.Open(fifo));
  file.WriteRow(NumberedRecord(3));
  file.Close();
  // The join comes after Close, which ends the reader's input, and before received is looked at,
  // which the thread is still filling until then.
  reader.join();
  EXPECT_EQ(file.Outcome(), TOutputFile::TOutcome::Direct);
  EXPECT_EQ(received.substr(0, 2), "3,");
  EXPECT_EQ(test::FileNames(dir), std::vector<std::string>{"rows"});
}

TEST(OutputFile, TwoWritersOnOnePathLeaveOneCompleteFile) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  TOutputFile first, second;
  first.Open(path);
  second.Open(path);
  // Each writer needs a temporary file of its own; with a shared one the rows of both would mix.
  EXPECT_NE(first.WritingPath(), second.WritingPath());
  for (int n = 0; n < 50; ++n) {
    first.WriteRow(NumberedRecord(1));
    second.WriteRow(NumberedRecord(2));
  }
  first.Close();
  second.Close();  // the later finisher wins
  const std::string result = ReadFile(path);
  // 50 rows of 39 bytes, 1950 in all. The right size together with no '1' anywhere shows that the
  // file holds the second writer's rows and none of the first's.
  EXPECT_EQ(result.size(), 50u * 39u);
  EXPECT_EQ(result.find('1'), std::string::npos);
  EXPECT_EQ(test::FileNames(dir), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, AWriteErrorLeavesOnlyWholeRows) {
  // A file size limit fails writes like a full disk does, at any byte.
  TempDir dir;
  const std::string path = dir / "out.csv";
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. While it is ignored, the write fails with an error that
  // WriteRow can turn into an exception.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the old value can be restored without privileges. Seven
  // blocks of 128 bytes fit (896), while the eighth would end at 1024. At most 25 whole rows, 975
  // bytes, fit under 1000.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  TOutputFile file;
  file.Open(path);
  bool failed = false;
  for (int n = 0; n < 100 && !failed; ++n) {
    try {
      // The remainder keeps each number to one digit and so each row to 39 bytes, which the
      // division below relies on.
      file.WriteRow(NumberedRecord(n % 10));
    } catch (const EInOutError&) {
      failed = true;
    }
  }
  // The limit still holds here, so Close has to leave whole rows without needing more room, and
  // must not report the earlier error again.
  EXPECT_NO_THROW(file.Close(false));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  // Checked only after the limit and the signal handler are restored, since a fatal assertion
  // returns at once and would leave both changed for the tests that follow.
  ASSERT_TRUE(failed);
  const std::string result = ReadFile(path);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.size() % 39, 0u) << result.size();
  EXPECT_EQ(result.substr(result.size() - 2), "\r\n");
  // RowsKept must agree with the rows found in the file, not with the number of WriteRow calls
  // that succeeded: rows still in memory when the write failed may be missing.
  EXPECT_EQ(file.RowsKept(), static_cast<int64_t>(result.size() / 39));
}

// CheckWritable returns a reason, or an empty optional when it has no objection, as for "-". In
// the later checks value_or turns a missing reason into an empty string, so the test fails with a
// readable comparison.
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
    // An Open that throws must leave the object closed, just as one that was told to stop does.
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
  // Several errno values share one code and text, such as ENOSPC and EDQUOT with 101. Those
  // without a text of their own keep their number as the code and show it in the message.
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
    // An empty record takes 20 bytes, 18 commas and CR LF, which is well below a block, so
    // WriteRow has nothing to hand over and cannot meet the error yet.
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
    // 200 bytes + 18 commas + CR LF = 220, enough to fill one block of 128 within a single
    // WriteRow.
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
    // Seven rows make 273 bytes: two blocks of 128 and 17 bytes left for Close. The block ends
    // fall inside rows, so a byte lost or repeated at a hand-over would show.
    for (int n = 0; n < 7; ++n) {
      file.WriteRow(NumberedRecord(n));
      // The expected text is built here without NumberedRow. The cast to char matters, because '0'
      // + n is an int and would not join a string as a digit.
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
