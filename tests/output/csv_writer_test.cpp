#include "output/csv_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

TEST(CsvEscape, FollowsTheQuotingRule) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"abc", "abc"},
      {"a,b", "\"a,b\""},
      {"a\"b", "\"a\"\"b\""},
      {"\"", "\"\"\"\""},
      {"ab\"", "\"ab\"\"\""},
      {"\",", "\"\"\",\""},
      {"a,b\"", "\"a,b\"\"\""},
      {"\"a\"", "\"\"\"a\"\"\""},
      {"a\tb", "a b"},
      {"a\r\nb", "a  b"},
      {" a ", " a "},
      {"", ""},
      // Control bytes, the zero byte included, become blanks; 127 and bytes
      // above it are kept; apostrophes and semicolons do not enclose.
      {std::string("a\0b\x1f", 4), "a b "},
      {"\x7f\xe9\xff';", "\x7f\xe9\xff';"},
      {"line\nbreak, and \"quote\"", "\"line break, and \"\"quote\"\"\""},
  };
  for (const auto& [value, written] : cases) {
    EXPECT_EQ(CsvEscape(value), written) << value;
  }
}

}  // namespace
}  // namespace zelkor
