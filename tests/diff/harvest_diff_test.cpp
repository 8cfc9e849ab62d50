/*
 * Compares pairs of small harvests and matches the resulting reports character for character.
 * Helpers build CSV rows, ParseHarvest turns them into records, CompareHarvests pairs those by the
 * chosen key fields, and SummaryReport or CsvReport prints the outcome. Because whole reports are
 * matched, a change in wording, blank lines or the order of changes fails these tests just as a
 * wrong pairing does.
 */
#include "diff/harvest_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/diff_report.h"
#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"

namespace zelkor::diff {
namespace {

using harvest::HarvestRow;
using harvest::ParseHarvest;

// Quotes Value with the harvest's own AppendCsvField, so that a name holding a comma stays one
// field and doesn't shift the columns after it.
std::string Quoted(const std::string& Value) {
  std::string Field;
  harvest::AppendCsvField(Field, Value);
  return Field;
}

// A harvest row of section Section ("001") taught by Instructor, with call
// number CallNumber; the rest as a crawl of one class would give it.
std::string Line(const std::string& Section, const std::string& Instructor, const std::string& CallNumber) {
  // Only Instructor is quoted; Section and CallNumber go in raw and so must hold no comma, quote
  // or line break. They land at index 10 and 18 of the 19 fields, Instructor at 13.
  return "ABCD 1234,1234,Applied Things,ABCD,Things,ABCD,Upper,X1234,X,Intro to Things," + Section +
         ",2004,fall," + Quoted(Instructor) + ",42,Arts,MW 9:00-10:15,Room 101," + CallNumber + "\r\n";
}

std::vector<size_t> Fields(std::initializer_list<const char*> Names) {
  std::vector<size_t> fields;
  // value() throws on a name FieldIndex doesn't know, so a misspelt key field stops the test while
  // its table is being built.
  for (const char* name : Names) fields.push_back(FieldIndex(name).value());
  return fields;
}

// In the duplicate key case old rows Smith, Jones and Lee meet new rows Jones and Brown. Jones
// pairs with Jones, unchanged; Smith takes the next free row, Brown, and is changed; Lee finds no
// partner and is removed.
TEST(CompareHarvests, ReportsEachKindOfChange) {
  const std::string a1 = Line("001", "Smith", "10001"), b1 = Line("002", "Jones", "10002");
  const struct {
    const char* name;
    std::string old, now;
    std::vector<size_t> key;
    std::string report;
  } cases[] = {
      {"same", a1 + b1, a1 + b1, DefaultKey(), "a -> b: 0 changed, 0 added, 0 removed, 2 unchanged\n"},
      {"reordered only", a1 + b1, b1 + a1, DefaultKey(),
       "a -> b: 0 changed, 0 added, 0 removed, 2 unchanged\n"
       "The sections both files hold are in another order.\n"},
      {"changed", a1 + b1, a1 + Line("002", "Lee", "10009"), DefaultKey(),
       "a -> b: 1 changed, 0 added, 0 removed, 1 unchanged\n\n"
       "changed 2004 fall ABCD 1234 X 002\n"
       "  instructor: 'Jones' -> 'Lee'\n"
       "  callnumber: '10002' -> '10009'\n"},
      {"added and removed", a1 + b1, Line("003", "Kim", "10003") + a1, DefaultKey(),
       "a -> b: 0 changed, 1 added, 1 removed, 1 unchanged\n\n"
       "added 2004 fall ABCD 1234 X 003\n  " +
           Line("003", "Kim", "10003").substr(0, Line("003", "Kim", "10003").size() - 2) +
           "\n\n"
           "removed 2004 fall ABCD 1234 X 002\n  " +
           b1.substr(0, b1.size() - 2) + "\n"},
      // Identical rows pair first, the rest in file order.
      {"duplicate key", a1 + Line("001", "Jones", "10001") + Line("001", "Lee", "10001"),
       Line("001", "Jones", "10001") + Line("001", "Brown", "10001"), DefaultKey(),
       "a -> b: 1 changed, 0 added, 1 removed, 1 unchanged\n\n"
       "changed 2004 fall ABCD 1234 X 001\n"
       "  instructor: 'Smith' -> 'Brown'\n\n"
       "removed 2004 fall ABCD 1234 X 001\n  " +
           Line("001", "Lee", "10001").substr(0, Line("001", "Lee", "10001").size() - 2) + "\n"},
      // Values are shown byte for byte: commas, quotes, 8-bit text.
      {"quotes, commas and 8-bit bytes", a1, Line("001", "O'Neil, \"PJ\" Jos\xe9 Zo\xc3\xab", "10001"),
       DefaultKey(),
       "a -> b: 1 changed, 0 added, 0 removed, 0 unchanged\n\n"
       "changed 2004 fall ABCD 1234 X 001\n"
       "  instructor: 'Smith' -> 'O'Neil, \"PJ\" Jos\xe9 Zo\xc3\xab'\n"},
      // Another key: the call number follows a section that was renumbered.
      {"key of one field", a1, Line("005", "Smith", "10001"), Fields({"callnumber"}),
       "a -> b: 1 changed, 0 added, 0 removed, 0 unchanged\n\n"
       "changed 10001\n"
       "  classsection: '001' -> '005'\n"},
  };
  for (const auto& [name, old, now, key, report] : cases) {
    const std::vector<HarvestRow> oldRows = ParseHarvest(old), newRows = ParseHarvest(now);
    EXPECT_EQ(SummaryReport(CompareHarvests(oldRows, newRows, key), "a", "b"), report) << name;
  }
}

TEST(CompareHarvests, CountsDuplicateKeysAndNamesAnEmptyKey) {
  // Two sections whose section key was unreadable: their six key fields are empty.
  std::string blank = std::string(10, ',') + ",,,Smith,,,,," + "\r\n";
  // Thirteen commas put Jones at index 13, the instructor, and five more complete the 19 fields,
  // so the two rows differ in that name alone.
  std::string other = std::string(10, ',') + ",,,Jones,,,,," + "\r\n";
  const std::vector<HarvestRow> oldRows = ParseHarvest(blank + other), newRows = ParseHarvest(blank);
  const HarvestDiff diff = CompareHarvests(oldRows, newRows, DefaultKey());
  EXPECT_EQ(diff.OldDuplicateKeys, 1u);
  // Counts all rows under a repeated key, not just the surplus: one key held by two rows gives 1
  // key and 2 rows.
  EXPECT_EQ(diff.OldDuplicateRows, 2u);
  EXPECT_EQ(diff.NewDuplicateKeys, 0u);
  EXPECT_EQ(SummaryReport(diff, "a", "b"),
            "a -> b: 0 changed, 0 added, 1 removed, 1 unchanged\n\nremoved (empty key)\n  " +
                other.substr(0, other.size() - 2) + "\n");
}

TEST(CsvReport, GivesOneRowPerChangeInTheHarvestDialect) {
  const std::vector<HarvestRow> oldRows =
                                    ParseHarvest(Line("001", "Smith", "10001") + Line("002", "Lee", "1")),
                                newRows = ParseHarvest(Line("001", "O'Neil, \"PJ\" Jos\xe9", "10002") +
                                                       Line("003", "Kim", "3"));
  // An added or removed section puts its whole row, without the CRLF, into one quoted field and
  // leaves the opposite side empty.
  EXPECT_EQ(
      CsvReport(CompareHarvests(oldRows, newRows, DefaultKey())),
      "key,field,old,new\r\n"
      "2004 fall ABCD 1234 X 001,instructor,Smith,\"O'Neil, \"\"PJ\"\" Jos\xe9\"\r\n"
      "2004 fall ABCD 1234 X 001,callnumber,10001,10002\r\n"
      "2004 fall ABCD 1234 X 003,(added),,\"ABCD 1234,1234,Applied Things,ABCD,Things,ABCD,Upper,X1234,X,"
      "Intro to Things,003,2004,fall,Kim,42,Arts,MW 9:00-10:15,Room 101,3\"\r\n"
      "2004 fall ABCD 1234 X 002,(removed),\"ABCD 1234,1234,Applied Things,ABCD,Things,ABCD,Upper,X1234,X,"
      "Intro to Things,002,2004,fall,Lee,42,Arts,MW 9:00-10:15,Room 101,1\",\r\n");
}

// Indexes count from 0 to 18. divisionscode, at 8, differs by one letter from its neighbour
// divisioncode, at 7.
TEST(FieldNames, FollowTheRecordOrder) {
  EXPECT_EQ(FieldName(0), "course");
  EXPECT_EQ(FieldName(18), "callnumber");
  EXPECT_EQ(FieldIndex("divisionscode"), 8u);
  EXPECT_EQ(FieldIndex("nosuchfield"), std::nullopt);
}

}  // namespace
}  // namespace zelkor::diff
