// Runs the real zelkor-cli diff on harvest files: what it prints and its exit
// status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Result;

// Runs "zelkor-cli diff Args" in Dir through the shell, which also gives the
// redirections Args may hold.
Result RunDiff(const TempDir& Dir, const std::string& Args) {
  return test::RunCliShell(Dir, "diff " + Args);
}

// Bound by reference, so this is the shared row itself under a shorter name, not a second copy.
const std::string& kRow1 = test::kClassRow;
// It has the 19 fields that the --key message below lists, from course to callnumber. The
// instructor is quoted because "Lee, Kim" holds a comma, and that makes the CSV output below
// double the quotes.
const std::string kRow2 =
    "ABCD 1234,1234,Applied Things,ABCD,,ABCD,,X1234,X,Intro to Things,002,2004,fall,\"Lee, Kim\",9,,TBA,,"
    "12346\r\n";

TEST(DiffCli, ExitsLikeDiff) {
  TempDir dir;
  WriteFile(dir / "old.csv", kRow1 + kRow2);
  WriteFile(dir / "same.csv", kRow2 + kRow1);
  WriteFile(dir / "new.csv", kRow1);
  // Twenty bytes of kRow2 end inside its third field, at "ABCD 1234,1234,Appli", so row 2 has no
  // CR LF.
  WriteFile(dir / "torn.csv", kRow1 + kRow2.substr(0, 20));

  // The same two rows in reverse order count as no difference: the status stays 0 and only a
  // closing sentence mentions the order.
  Result same = RunDiff(dir, "old.csv same.csv");
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out,
            "old.csv -> same.csv: 0 changed, 0 added, 0 removed, 2 unchanged\n"
            "The sections both files hold are in another order.\n");

  // NEW comes through the shell's redirection. The removed row fills a single quoted cell under
  // "old", without its CR LF, and the "new" cell stays empty.
  Result changed = RunDiff(dir, "--format csv old.csv - <new.csv");
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(
      changed.out,
      "key,field,old,new\r\n2004 fall ABCD 1234 X 002,(removed),\"ABCD 1234,1234,Applied Things,ABCD,,ABCD,,"
      "X1234,X,Intro to Things,002,2004,fall,\"\"Lee, Kim\"\",9,,TBA,,12346\",\r\n");
  EXPECT_EQ(changed.err, "");

  // With this key the removed row is named by its call number and section, "12346 002", in the
  // order --key gives them. The cut at the first indented line leaves the row's details out of the
  // comparison.
  Result byCallNumber = RunDiff(dir, "--key callnumber,classsection old.csv new.csv");
  EXPECT_EQ(byCallNumber.status, 1);
  EXPECT_EQ(byCallNumber.out.substr(0, byCallNumber.out.find("\n  ")),
            "old.csv -> new.csv: 0 changed, 0 added, 1 removed, 1 unchanged\n\nremoved 12346 002");

  const struct {
    std::string args, error;
  } troubles[] = {
      {"old.csv torn.csv", "zelkor-cli diff: torn.csv: row 2: the last row does not end with CR LF\n"},
      {"old.csv missing.csv", "zelkor-cli diff: missing.csv: No such file or directory\n"},
      {"--key room old.csv new.csv",
       "zelkor-cli diff: --key: no field is called 'room'; the fields are "
       "course, coursecode, department, departmentcode, subject, subjectcode, "
       "division, divisioncode, divisionscode, classname, classsection, year, "
       "semester, instructor, students, school, time, location, callnumber\n"},
      {"--format xml old.csv new.csv", ""},
      {"old.csv", ""},
      {"- -", "zelkor-cli diff: only one of OLD and NEW can be standard input\n"},
  };
  for (const auto& [args, error] : troubles) {
    Result trouble = RunDiff(dir, args);
    EXPECT_EQ(trouble.status, 2) << args;
    EXPECT_EQ(trouble.out, "") << args;
    // An empty error in the table means that some message must appear, but its wording is not
    // pinned.
    if (error.empty()) {
      EXPECT_NE(trouble.err, "") << args;  // CLI11's own words for a usage error
    } else {
      EXPECT_EQ(trouble.err, error) << args;
    }
  }
}

TEST(DiffCli, NotesDuplicateKeysOnStandardError) {
  TempDir dir;
  // Both files hold kRow1 twice, but kRow2 moves from last to the middle. Pairing identical rows
  // first leaves nothing changed, so the status is 0 although both files get a note.
  WriteFile(dir / "old.csv", kRow1 + kRow1 + kRow2);
  WriteFile(dir / "new.csv", kRow1 + kRow2 + kRow1);
  Result result = RunDiff(dir, "old.csv new.csv");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "zelkor-cli diff: note: in old.csv, 2 rows share 1 key; rows sharing a key are paired "
            "identical ones first, then in file order\n"
            "zelkor-cli diff: note: in new.csv, 2 rows share 1 key; rows sharing a key are paired "
            "identical ones first, then in file order\n");
}

}  // namespace
}  // namespace zelkor
