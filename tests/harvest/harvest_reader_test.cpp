/*
 * Checks the harvest parser from both sides: text it must turn into rows and text it must refuse
 * with an exact message. Accepted text goes through ParseHarvest and back through RowText, which
 * holds parser and writer to the same quoting. The last test reads real files through ReadHarvest,
 * where the path comes before the parser's message.
 */
#include "harvest/harvest_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "harvest/csv_row.h"
#include "support/temp_dir.h"

namespace zelkor::harvest {
namespace {

// A row of 19 fields: Values first, the rest empty.
HarvestRow Row(std::initializer_list<std::string> Values) {
  HarvestRow row;
  size_t i = 0;
  // Pass at most 19 values: i is not checked against the length of the row.
  for (const std::string& value : Values) row[i++] = value;
  return row;
}

// The two commas of "a,b,c" and these 16 make 18, which separate 19 fields.
constexpr const char* kEmptyTail = ",,,,,,,,,,,,,,,,";  // fields 4 to 19, empty

TEST(ParseHarvest, UndoesTheQuotingAndKeepsEveryByte) {
  const struct {
    std::string text;
    HarvestRow row;
    // Needed where the input has quotes the writer leaves out: "plain" in quotes comes back bare,
    // while a field with a line break keeps them.
    std::string written = "";  // the row written again, when not Text
  } cases[] = {
      {std::string("a,b,c") + kEmptyTail + "\r\n", Row({"a", "b", "c"})},
      {std::string("\"a,b\",\"x\"\"y\",\"\"\"\"") + kEmptyTail + "\r\n", Row({"a,b", "x\"y", "\""})},
      // 8-bit bytes, blanks at the ends and apostrophes pass as they are.
      {std::string("Jos\xe9 M\xfcller, Zo\xc3\xab ,' ;\x7f") + kEmptyTail + "\r\n",
       Row({"Jos\xe9 M\xfcller", " Zo\xc3\xab ", "' ;\x7f"})},
      // An enclosed field keeps what is between its quotes, line breaks too.
      {std::string("\"a\r\nb\",\"\",\"plain\"") + kEmptyTail + "\r\n", Row({"a\r\nb", "", "plain"}),
       std::string("\"a\r\nb\",,plain") + kEmptyTail + "\r\n"},
      {std::string(18, ',') + "\r\n", Row({})},
  };
  for (const auto& [text, row, written] : cases) {
    const std::vector<HarvestRow> rows = ParseHarvest(text);
    // Fatal, because rows[0] is read next.
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0], row) << text;
    // Writing the row again gives the bytes back.
    EXPECT_EQ(RowText(rows[0]) + "\r\n", written.empty() ? text : written);
  }
}

TEST(ParseHarvest, RefusesWhatIsNotAHarvest) {
  // A valid row put first shows that errors count rows from 1: the broken one after it is row 2.
  const std::string row = std::string(18, ',') + "\r\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {row + std::string(17, ',') + "\r\n", "row 2: 18 fields instead of 19"},
      {std::string(19, ',') + "\r\n", "row 1: more than 19 fields"},
      {std::string(18, ','), "row 1: the last row does not end with CR LF"},
      {std::string(18, ',') + "\n", "row 1: a line break that is not CR LF"},
      {"a\rb" + std::string(18, ',') + "\r\n", "row 1: a line break that is not CR LF"},
      {"a\"b" + std::string(18, ',') + "\r\n", "row 1: a double quote inside a field not enclosed in them"},
      {"\"a\"b" + std::string(18, ',') + "\r\n", "row 1: bytes after a field's closing double quote"},
      {row + "\"a,,,\r\n", "row 2: a field's closing double quote is missing"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseHarvest(text);
      // Without this, text that is wrongly accepted would pass unnoticed; the loop still goes on
      // to the next case.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const HarvestFormatError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // No bytes means no rows, not a last row lacking its CR LF.
  EXPECT_TRUE(ParseHarvest("").empty());
}

TEST(ReadHarvest, NamesTheFileInItsErrors) {
  test::TempDir dir;
  test::WriteFile(dir / "torn.csv", std::string(18, ','));
  EXPECT_THROW(
      {
        try {
          ReadHarvest(dir / "torn.csv");
        } catch (const HarvestFormatError& e) {
          EXPECT_EQ(e.what(), dir / "torn.csv" + ": row 1: the last row does not end with CR LF");
          // The inner catch checks the message, and throwing again lets EXPECT_THROW check the
          // type. If nothing is thrown, the outer check fails.
          throw;
        }
      },
      HarvestFormatError);
  EXPECT_THROW(ReadHarvest(dir / "missing.csv"), std::runtime_error);
  EXPECT_THROW(ReadHarvest(dir.path().string()), std::runtime_error);  // a folder
}

}  // namespace
}  // namespace zelkor::harvest
