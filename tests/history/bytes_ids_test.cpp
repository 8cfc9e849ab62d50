// The ids by bytes a recording looks its values, sections and versions up in,
// against std::map on the same keys.
#include "history/bytes_ids.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace zelkor {
namespace {

using history::BytesIds;

TEST(BytesIds, FindsWhatStdMapFindsThroughGrowth) {
  // Short and long keys, the empty one, keys that differ in their last byte
  // only, and keys with zero bytes, added in an order that grows the table many times.
  std::mt19937 random(37);
  std::map<std::string, int64_t> expected;
  std::vector<std::string> order;
  for (const std::string& key : {std::string(), std::string("a"), std::string("ab"), std::string(1, '\0'),
                                 std::string("a\0b", 3), std::string(200, 'x')}) {
    order.push_back(key);
  }
  for (int i = 0; i < 20000; ++i) {
    std::string key(random() % 40, '\0');
    for (char& c : key) c = static_cast<char>(random() % 4);
    order.push_back(key);
  }
  BytesIds ids;
  for (size_t i = 0; i < order.size(); ++i) {
    const int64_t id = static_cast<int64_t>(i) + 1;
    const bool held = expected.count(order[i]) != 0;
    const size_t before = ids.Size();
    const size_t number = ids.Add(order[i], id);
    // A key held already keeps its id and its number.
    EXPECT_EQ(ids.Size(), held ? before : before + 1);
    EXPECT_EQ(ids.KeyAt(number), order[i]);
    if (!held) expected[order[i]] = id;
  }
  ASSERT_EQ(ids.Size(), expected.size());
  for (const auto& [key, id] : expected) {
    const int64_t* found = ids.Find(key);
    ASSERT_NE(found, nullptr) << key.size();
    EXPECT_EQ(*found, id);
    EXPECT_EQ(ids.Entry(key), id);
  }
  for (const std::string& absent : {std::string("b"), std::string(41, '\0'), std::string("a\0c", 3)})
    EXPECT_EQ(ids.Find(absent), nullptr);
  EXPECT_EQ(ids.Size(), expected.size());

  // Entry makes a missing key with 0, to be given its id.
  int64_t& made = ids.Entry("made");
  EXPECT_EQ(made, 0);
  made = 99;
  EXPECT_EQ(*ids.Find("made"), 99);

  ids.Clear();
  EXPECT_TRUE(ids.Empty());
  EXPECT_EQ(ids.Find("a"), nullptr);
  ids.Add("a", 5);
  EXPECT_EQ(*ids.Find("a"), 5);
}

}  // namespace
}  // namespace zelkor
