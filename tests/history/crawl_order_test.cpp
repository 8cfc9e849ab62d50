#include "history/crawl_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zelkor::history {
namespace {

constexpr int64_t G = kSortKeyGap;

TEST(PlanOrder, KeepsWhatGoesOnAndPlacesTheRestBetween) {
  const struct {
    const char* name;
    std::vector<int64_t> previous, match;
    std::vector<int64_t> keys, continues;
  } cases[] = {
      {"a first harvest", {}, {-1, -1, -1}, {G, 2 * G, 3 * G}, {-1, -1, -1}},
      {"unchanged", {G, 2 * G, 3 * G}, {0, 1, 2}, {G, 2 * G, 3 * G}, {0, 1, 2}},
      {"one row changed", {G, 2 * G, 3 * G}, {0, -1, 2}, {G, 2 * G, 3 * G}, {0, -1, 2}},
      {"a row removed", {G, 2 * G, 3 * G}, {0, 2}, {G, 3 * G}, {0, 2}},
      {"two rows first", {G, 2 * G}, {-1, -1, 0, 1}, {-G, 0, G, 2 * G}, {-1, -1, 0, 1}},
      {"rows after the last", {G, 2 * G}, {0, 1, -1}, {G, 2 * G, 3 * G}, {0, 1, -1}},
      {"two between", {0, 30}, {0, -1, -1, 1}, {0, 10, 20, 30}, {0, -1, -1, 1}},
      // Two rows swap: the longest run in order stays, the other is placed anew.
      {"a swap", {G, 2 * G, 3 * G}, {0, 2, 1}, {G, G + G / 2, 2 * G}, {0, -1, 1}},
      // No room between 10 and 11: the neighbour after is placed anew too.
      {"no room", {10, 11}, {0, -1, 1}, {10, 10 + G, 10 + 2 * G}, {0, -1, -1}},
      {"nothing", {G}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderPlan plan = PlanOrder(c.previous, c.match);
    EXPECT_EQ(plan.Keys, c.keys);
    EXPECT_EQ(plan.Continues, c.continues);
  }
}

// Day after day of inserts, removals, moves and duplicates: the keys stay in
// order, a row that goes on keeps its key, and most rows go on.
TEST(PlanOrder, StaysInOrderOverManyEdits) {
  std::mt19937 random(7);
  struct Row {
    int64_t key;
    int id;  // what the row holds
  };
  std::vector<Row> rows;
  int nextId = 0;
  for (int i = 0; i < 200; ++i) rows.push_back({0, nextId++});
  {
    const OrderPlan first = PlanOrder({}, std::vector<int64_t>(rows.size(), -1));
    for (size_t i = 0; i < rows.size(); ++i) rows[i].key = first.Keys[i];
  }
  size_t kept = 0, total = 0;
  for (int day = 0; day < 300; ++day) {
    std::vector<int> ids;
    for (const Row& r : rows) ids.push_back(r.id);
    for (int edit = 0; edit < 3; ++edit) {
      const size_t at = random() % (ids.size() + 1);
      switch (random() % 4) {
        case 0:  // inserted, often at one place again and again
          ids.insert(ids.begin() + static_cast<long>(day % 2 ? at : ids.size() / 2), nextId++);
          break;
        case 1:
          if (!ids.empty()) ids.erase(ids.begin() + static_cast<long>(at % ids.size()));
          break;
        case 2:  // moved
          if (ids.size() > 1) {
            const int moved = ids[at % ids.size()];
            ids.erase(ids.begin() + static_cast<long>(at % ids.size()));
            ids.insert(ids.begin() + static_cast<long>(random() % (ids.size() + 1)), moved);
          }
          break;
        case 3:  // held twice
          if (!ids.empty()) ids.push_back(ids[at % ids.size()]);
          break;
      }
    }
    // Match as the writer does: each earlier row of the same id once, first first.
    std::vector<int64_t> previous, match;
    for (const Row& r : rows) previous.push_back(r.key);
    std::vector<bool> used(rows.size(), false);
    for (const int id : ids) {
      int64_t found = -1;
      for (size_t i = 0; i < rows.size() && found < 0; ++i)
        if (!used[i] && rows[i].id == id) found = static_cast<int64_t>(i);
      if (found >= 0) used[static_cast<size_t>(found)] = true;
      match.push_back(found);
    }
    const OrderPlan plan = PlanOrder(previous, match);
    ASSERT_EQ(plan.Keys.size(), ids.size());
    ASSERT_TRUE(std::is_sorted(plan.Keys.begin(), plan.Keys.end()));
    ASSERT_EQ(std::adjacent_find(plan.Keys.begin(), plan.Keys.end()), plan.Keys.end()) << "day " << day;
    std::vector<Row> next;
    for (size_t r = 0; r < ids.size(); ++r) {
      if (plan.Continues[r] >= 0) {
        ASSERT_EQ(match[r], plan.Continues[r]);
        ASSERT_EQ(plan.Keys[r], previous[static_cast<size_t>(plan.Continues[r])]);
        ++kept;
      }
      next.push_back({plan.Keys[r], ids[r]});
    }
    total += ids.size();
    rows = next;
  }
  EXPECT_GT(kept, total * 95 / 100);
}

}  // namespace
}  // namespace zelkor::history
