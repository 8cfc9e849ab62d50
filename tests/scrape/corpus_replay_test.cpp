// Runs every saved fuzz input through its parsers, so that the seed pages and
// any input a fuzz run once found are checked in every normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parse_targets.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

template <class Target>
void Replay(const std::string& name, Target target) {
  const std::filesystem::path folder = std::filesystem::path(ZELKOR_FUZZ_CORPUS) / name;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    target(test::ReadFile(entry.path().string()));
    ++files;
  }
  EXPECT_GT(files, 0) << "no corpus in " << folder;
}

TEST(CorpusReplay, DepartmentPage) {
  Replay("department_page", fuzz::DepartmentPage);
}
TEST(CorpusReplay, FolderListing) {
  Replay("folder_listing", fuzz::FolderListing);
}
TEST(CorpusReplay, ClassPage) {
  Replay("class_page", fuzz::ClassPage);
}

}  // namespace
}  // namespace zelkor
