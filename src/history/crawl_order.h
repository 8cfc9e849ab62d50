// A harvest's crawl order, kept as an edit of the order of the harvest before
// it. Each row of a harvest is a placement: a version of a section at a sort
// key, held over a run of harvests. A new harvest keeps the placements of the
// one before that it holds in the same relative order (their runs go on) and
// gives its other rows new keys between their neighbours, so an unchanged
// re-harvest adds no placement at all.
#pragma once

#include <cstdint>
#include <vector>

namespace zelkor::history {

// The gap between the keys of rows placed where nothing bounds them (a first
// harvest, rows after the last): room for inserts between them later.
inline constexpr int64_t kSortKeyGap = 1024;

struct OrderPlan {
  // The sort key of each row of the new harvest, ascending.
  std::vector<int64_t> Keys;
  // For each row: the index of the earlier row whose placement it continues,
  // or -1 for a row that takes a new placement.
  std::vector<int64_t> Continues;
};

// PreviousKeys: the sort keys of the harvest before, in its order (strictly
// ascending). Match[r]: the index of the earlier row that row r of the new
// harvest holds the same version as, or -1; each earlier row is matched at
// most once. Keeps the most matched rows in their order (a longest increasing
// run of matches) and places the rest between them; where the keys around a
// run of new rows leave no room, the neighbours are placed anew too, so that
// the keys spread again.
OrderPlan PlanOrder(const std::vector<int64_t>& PreviousKeys, const std::vector<int64_t>& Match);

}  // namespace zelkor::history
