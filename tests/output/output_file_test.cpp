#include "output/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  TClassinfo info;
  info.course = std::string(100, 'x');  // 100 bytes + 18 commas + CR LF = 120
  file.WriteRow(info);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  file.WriteRow(info);  // 240 bytes: one full block of 128 handed over
  EXPECT_EQ(std::filesystem::file_size(path), 128u);
  file.Close();
  EXPECT_EQ(std::filesystem::file_size(path), 240u);
}

TEST(OutputFile, OpenEmptiesAnExistingFile) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  test::WriteFile(path, "old rows\r\n");
  TOutputFile file;
  file.Open(path);
  file.Close();
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_TRUE(std::filesystem::exists(path));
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

TEST(OutputFile, OtherErrnoValuesKeepTheirNumber) {
  const EInOutError e = EInOutError::FromErrno(EIO);
  EXPECT_EQ(e.ErrorCode, EIO);
  EXPECT_EQ(std::string(e.what()), "I/O error " + std::to_string(EIO));
  EXPECT_STREQ(EInOutError::FromErrno(ENOSPC).what(), "Disk full");
  EXPECT_EQ(EInOutError::FromErrno(ENOSPC).ErrorCode, 101);
  EXPECT_STREQ(EInOutError::FromErrno(EMFILE).what(), "Too many open files");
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
