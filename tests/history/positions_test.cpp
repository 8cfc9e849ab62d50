#include "history/positions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zelkor::history {
namespace {

TEST(Positions, EncodeAndDecodeEachOther) {
  constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
  const struct {
    std::vector<int64_t> ids;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{1}, "\x02"},
      {{1, 2, 3}, "\x02\x02\x02"},  // a dense run: one byte each
      {{5, 4}, "\x0a\x01"},         // a step back is an odd number
      {{64}, "\x80\x01"},           // two bytes from 64 on
      {{1, 1}, std::string("\x02\x00", 2)},
      {{kBig}, "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
      {{kBig, 1}, "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01\xfb\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
  };
  for (const auto& [ids, bytes] : cases) {
    EXPECT_EQ(EncodePositions(ids), bytes);
    EXPECT_EQ(DecodePositions(bytes), ids);
  }
}

TEST(Positions, RefusesWhatIsNotAList) {
  const std::string cases[] = {
      "\x80",                                          // cut short
      "\x02\xff",                                      // cut short after a whole one
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02",      // a 65th bit
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",  // eleven bytes
      "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01\x02",  // past the largest id
  };
  for (const std::string& bytes : cases) EXPECT_EQ(DecodePositions(bytes), std::nullopt) << bytes.size();
}

}  // namespace
}  // namespace zelkor::history
