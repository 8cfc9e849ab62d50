// The output file on a file system that refuses renameat2's RENAME_NOREPLACE:
// it publishes through a hard link and an unlink instead. This test program
// puts its own renameat2 in front of the C library's, so that the fallback
// runs here on any file system, and checks that no second name is left to
// the published file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "support/temp_dir.h"

namespace {

std::atomic<int> gRefused{0};

}  // namespace

// Taken in place of the C library's by the output file linked into this
// program: RENAME_NOREPLACE is refused as a file system without it refuses it.
extern "C" int renameat2(int OldDir, const char* OldPath, int NewDir, const char* NewPath, unsigned Flags) {
  if (Flags & RENAME_NOREPLACE) {
    ++gRefused;
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, OldDir, OldPath, NewDir, NewPath, Flags));
}

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;

TClassinfo Record(const std::string& Value) {
  TClassinfo info;
  for (const TClassField& field : ClassFields) info.*field.Member = Value;
  return info;
}

nlink_t Links(const std::string& Path) {
  struct stat info {};
  return ::stat(Path.c_str(), &info) == 0 ? info.st_nlink : 0;
}

TEST(OutputFileWithoutNoReplace, PublishesThroughALinkAndLeavesOneName) {
  const struct {
    const char* what;
    bool targetThere;
    bool complete;
    std::vector<std::string> names;  // what the folder holds afterwards
    TOutputFile::TOutcome outcome;
  } cases[] = {
      {"a new file", false, true, {"out.csv"}, TOutputFile::TOutcome::Created},
      {"a stopped crawl, no file there", false, false, {"out.csv"}, TOutputFile::TOutcome::Created},
      {"a stopped crawl beside a kept file",
       true,
       false,
       {"out.csv", "out.partial.csv"},
       TOutputFile::TOutcome::Partial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.targetThere) test::WriteFile(dir / "out.csv", "kept\r\n");
    const int refusedBefore = gRefused.load();
    TOutputFile file;
    ASSERT_TRUE(file.Open(dir / "out.csv"));
    file.WriteRow(Record("1"));
    file.Close(c.complete);
    EXPECT_GT(gRefused.load(), refusedBefore);  // the fallback did run
    EXPECT_EQ(file.Outcome(), c.outcome);
    EXPECT_EQ(test::FileNames(dir), c.names);
    const std::string rows =
        c.outcome == TOutputFile::TOutcome::Partial ? dir / "out.partial.csv" : dir / "out.csv";
    EXPECT_EQ(ReadFile(rows).substr(0, 2), "1,");
    EXPECT_EQ(Links(rows), 1u);
    if (c.targetThere) {
      EXPECT_EQ(ReadFile(dir / "out.csv"), "kept\r\n");
    }
  }
}

}  // namespace
}  // namespace zelkor
