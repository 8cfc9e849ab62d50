#include "history/crawl_order.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace zelkor::history {

namespace {

// Room for the sums of two keys and a count.
__extension__ typedef __int128 Wide;

// The rows (indexes into Match) of a longest strictly increasing run of
// matched earlier rows, in order.
std::vector<size_t> LongestKeptRun(const std::vector<int64_t>& Match) {
  // Tails[k]: the row that ends the best run of length k + 1 found so far.
  std::vector<size_t> Tails;
  std::vector<int64_t> Before(Match.size(), -1);
  for (size_t r = 0; r < Match.size(); ++r) {
    if (Match[r] < 0) continue;
    const auto Where = std::lower_bound(Tails.begin(), Tails.end(), Match[r],
                                        [&Match](size_t Row, int64_t Value) { return Match[Row] < Value; });
    if (Where != Tails.begin()) Before[r] = static_cast<int64_t>(*(Where - 1));
    if (Where == Tails.end()) {
      Tails.push_back(r);
    } else {
      *Where = r;
    }
  }
  std::vector<size_t> Run(Tails.size());
  int64_t Row = Tails.empty() ? -1 : static_cast<int64_t>(Tails.back());
  for (size_t k = Run.size(); k-- > 0;) {
    Run[k] = static_cast<size_t>(Row);
    Row = Before[static_cast<size_t>(Row)];
  }
  return Run;
}

}  // namespace

OrderPlan PlanOrder(const std::vector<int64_t>& PreviousKeys, const std::vector<int64_t>& Match) {
  const size_t Count = Match.size();
  OrderPlan Plan;
  Plan.Keys.assign(Count, 0);
  Plan.Continues.assign(Count, -1);
  std::vector<bool> Kept(Count, false);
  for (const size_t Row : LongestKeptRun(Match)) {
    Kept[Row] = true;
    Plan.Continues[Row] = Match[Row];
    Plan.Keys[Row] = PreviousKeys[static_cast<size_t>(Match[Row])];
  }
  // The kept key before row r, or nothing: at the start.
  auto KeyOf = [&](size_t Row) { return Plan.Keys[Row]; };
  size_t r = 0;
  while (r < Count) {
    if (Kept[r]) {
      ++r;
      continue;
    }
    // A run [First, Last) of new rows between kept neighbours.
    size_t First = r, Last = r;
    while (Last < Count && !Kept[Last]) ++Last;
    for (;;) {
      const std::optional<int64_t> Low = First > 0 ? std::optional(KeyOf(First - 1)) : std::nullopt;
      const std::optional<int64_t> High = Last < Count ? std::optional(KeyOf(Last)) : std::nullopt;
      const auto Rows = static_cast<Wide>(Last - First);
      if (Low && High && static_cast<Wide>(*High) - *Low < Rows + 1) {
        // No room: the neighbours are placed anew with the run, the nearer
        // side first, until the keys around leave room.
        const bool TakeLow = First > 0 && (Last == Count || First > Count - Last);
        if (TakeLow) {
          Kept[--First] = false;
          Plan.Continues[First] = -1;
          while (First > 0 && !Kept[First - 1]) --First;
        } else {
          Kept[Last] = false;
          Plan.Continues[Last] = -1;
          while (Last < Count && !Kept[Last]) ++Last;
        }
        continue;
      }
      for (size_t j = 0; j < Last - First; ++j) {
        const auto Step = static_cast<Wide>(j + 1);
        Wide Key;
        if (Low && High) {
          Key = *Low + (static_cast<Wide>(*High) - *Low) * Step / (Rows + 1);
        } else if (High) {
          Key = *High - kSortKeyGap * (Rows + 1 - Step);
        } else {
          Key = (Low ? *Low : 0) + kSortKeyGap * Step;
        }
        Plan.Keys[First + j] = static_cast<int64_t>(Key);
      }
      break;
    }
    r = Last;
  }
  return Plan;
}

}  // namespace zelkor::history
