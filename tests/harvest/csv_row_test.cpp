#include "harvest/csv_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelkor::harvest {
namespace {

std::string Field(std::string_view Value, ControlBytes Controls) {
  std::string Out;
  AppendCsvField(Out, Value, Controls);
  return Out;
}

// One field written both ways: as the crawl writes it (control bytes blanked)
// and as a row read back is written again (every byte kept).
TEST(AppendCsvField, FollowsTheQuotingRuleBothWays) {
  const struct {
    std::string value;
    std::string crawl;
    std::string kept;
  } cases[] = {
      {"abc", "abc", "abc"},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"a\"b", "\"a\"\"b\"", "\"a\"\"b\""},
      {"\"", "\"\"\"\"", "\"\"\"\""},
      {"ab\"", "\"ab\"\"\"", "\"ab\"\"\""},
      {"\",", "\"\"\",\"", "\"\"\",\""},
      {"\"a\"", "\"\"\"a\"\"\"", "\"\"\"a\"\"\""},
      {"a\tb", "a b", "a\tb"},
      // A line break encloses only where it is kept.
      {"a\r\nb", "a  b", "\"a\r\nb\""},
      {"a\rb", "a b", "\"a\rb\""},
      {" a ", " a ", " a "},
      {"", "", ""},
      // Control bytes, the zero byte included, become blanks in the crawl's
      // rows; 127 and bytes above it are kept; apostrophes and semicolons do
      // not enclose.
      {std::string("a\0b\x1f", 4), "a b ", std::string("a\0b\x1f", 4)},
      {"\x7f\xe9\xff';", "\x7f\xe9\xff';", "\x7f\xe9\xff';"},
      {"line\nbreak, and \"quote\"", "\"line break, and \"\"quote\"\"\"",
       "\"line\nbreak, and \"\"quote\"\"\""},
  };
  for (const auto& [value, crawl, kept] : cases) {
    EXPECT_EQ(Field(value, ControlBytes::Blank), crawl) << value;
    EXPECT_EQ(Field(value, ControlBytes::Keep), kept) << value;
  }
}

TEST(AppendCsvRow, JoinsFieldsAndEndsTheRow) {
  EXPECT_EQ(CsvRow({"key", "field", "old", "new"}), "key,field,old,new\r\n");
  EXPECT_EQ(CsvRow({"", "a,b", ""}), ",\"a,b\",\r\n");
  EXPECT_EQ(CsvRow({}), "\r\n");
  // Appends to what the string holds.
  std::string Out = "head\r\n";
  AppendCsvRow(Out, std::vector<std::string>{"x", "y\"z"}, ControlBytes::Blank);
  EXPECT_EQ(Out, "head\r\nx,\"y\"\"z\"\r\n");
  HarvestRow Row;
  Row[0] = "a";
  Row[18] = "b,c";
  EXPECT_EQ(RowText(Row), "a" + std::string(18, ',') + "\"b,c\"");
}

}  // namespace
}  // namespace zelkor::harvest
