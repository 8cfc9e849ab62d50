// The pairing that CompareHarvests makes, over rows held in any form: the
// rows of two harvests paired by key and the fields that differ in each
// pair, as row indexes. A reader that holds rows as ids of their values (the
// history) pairs them without making their text, and makes only the text of
// the rows that changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff/harvest_diff.h"

namespace zelkor::diff {

// Every field, in record order.
const std::vector<size_t>& AllFields();

// What changed between two harvests, by row index into each.
struct RowPairing {
  struct Change {
    SectionChange::Kind What = SectionChange::Kind::kChanged;
    uint32_t Old = 0, New = 0;   // the rows involved: Old unless kAdded, New unless kRemoved
    std::vector<size_t> Fields;  // kChanged: the fields whose values differ, in record order
  };
  // In HarvestDiff::Changes' order.
  std::vector<Change> Changes;
  size_t Changed = 0, Added = 0, Removed = 0, Unchanged = 0;
  size_t OldDuplicateKeys = 0, OldDuplicateRows = 0;
  size_t NewDuplicateKeys = 0, NewDuplicateRows = 0;
  bool Reordered = false;
};

namespace pairing {

struct KeyGroup {
  std::vector<uint32_t> Old, New;
};

// Pairs the rows of one key that both files hold more than once (or
// unevenly): identical rows first, so that rows only moved around are not
// reported, then the rest in file order. Unpaired rows go to OldLeft and
// NewLeft.
template <typename OldKeyOf, typename NewKeyOf>
void PairGroup(const KeyGroup& Group, OldKeyOf& OldKey, NewKeyOf& NewKey,
               std::vector<std::pair<uint32_t, uint32_t>>& Pairs, std::vector<uint32_t>& OldLeft,
               std::vector<uint32_t>& NewLeft) {
  std::vector<bool> oldUsed(Group.Old.size()), newUsed(Group.New.size());
  if (!Group.Old.empty() && !Group.New.empty()) {
    // Each row's whole key maps to its unused positions in Group.Old, last first.
    std::unordered_map<std::string, std::vector<size_t>> unusedByRow;
    for (size_t j = Group.Old.size(); j-- > 0;) unusedByRow[OldKey(Group.Old[j], AllFields())].push_back(j);
    for (size_t j = 0; j < Group.New.size(); ++j) {
      auto found = unusedByRow.find(NewKey(Group.New[j], AllFields()));
      if (found == unusedByRow.end() || found->second.empty()) continue;
      const size_t o = found->second.back();
      found->second.pop_back();
      oldUsed[o] = newUsed[j] = true;
      Pairs.emplace_back(Group.Old[o], Group.New[j]);
    }
  }
  size_t o = 0, j = 0;
  for (;;) {
    while (o < oldUsed.size() && oldUsed[o]) ++o;
    while (j < newUsed.size() && newUsed[j]) ++j;
    if (o == oldUsed.size() || j == newUsed.size()) break;
    Pairs.emplace_back(Group.Old[o++], Group.New[j++]);
  }
  for (; o < oldUsed.size(); ++o)
    if (!oldUsed[o]) OldLeft.push_back(Group.Old[o]);
  for (; j < newUsed.size(); ++j)
    if (!newUsed[j]) NewLeft.push_back(Group.New[j]);
}

}  // namespace pairing

// Pairs OldCount rows with NewCount rows by their Key fields, as
// CompareHarvests does. OldKey(i, Fields) and NewKey(i, Fields) give row i's
// values of Fields as a string that two rows share exactly when those values
// are the same; SameField(o, n, f) says whether old row o and new row n hold
// the same value of field f.
template <typename OldKeyOf, typename NewKeyOf, typename SameFieldOf>
RowPairing PairRows(size_t OldCount, size_t NewCount, const std::vector<size_t>& Key, OldKeyOf&& OldKey,
                    NewKeyOf&& NewKey, SameFieldOf&& SameField) {
  std::unordered_map<std::string, pairing::KeyGroup> groups;
  groups.reserve(OldCount + NewCount);
  for (uint32_t i = 0; i < OldCount; ++i) groups[OldKey(i, Key)].Old.push_back(i);
  for (uint32_t i = 0; i < NewCount; ++i) groups[NewKey(i, Key)].New.push_back(i);

  RowPairing result;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint32_t> removed, added;
  // The pairs of keys that each file holds once: only their order is
  // meaningful, rows sharing a key pair up in any order.
  std::vector<std::pair<uint32_t, uint32_t>> uniquePairs;
  pairs.reserve(std::min(OldCount, NewCount));
  for (const auto& [key, group] : groups) {
    if (group.Old.size() > 1) {
      ++result.OldDuplicateKeys;
      result.OldDuplicateRows += group.Old.size();
    }
    if (group.New.size() > 1) {
      ++result.NewDuplicateKeys;
      result.NewDuplicateRows += group.New.size();
    }
    if (group.Old.size() == 1 && group.New.size() == 1) {
      pairs.emplace_back(group.Old[0], group.New[0]);
      uniquePairs.emplace_back(group.Old[0], group.New[0]);
    } else {
      pairing::PairGroup(group, OldKey, NewKey, pairs, removed, added);
    }
  }

  // The map's order is arbitrary: report in file order.
  const auto byNew = [](const auto& a, const auto& b) { return a.second < b.second; };
  std::sort(pairs.begin(), pairs.end(), byNew);
  std::sort(uniquePairs.begin(), uniquePairs.end(), byNew);
  for (size_t i = 1; i < uniquePairs.size(); ++i)
    if (uniquePairs[i].first < uniquePairs[i - 1].first) result.Reordered = true;
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());

  for (const auto& [o, n] : pairs) {
    RowPairing::Change change;
    for (size_t field = 0; field < harvest::kFieldCount; ++field)
      if (!SameField(o, n, field)) change.Fields.push_back(field);
    if (change.Fields.empty()) {
      ++result.Unchanged;
      continue;
    }
    change.What = SectionChange::Kind::kChanged;
    change.Old = o;
    change.New = n;
    result.Changes.push_back(std::move(change));
    ++result.Changed;
  }
  for (const uint32_t n : added) {
    result.Changes.push_back({SectionChange::Kind::kAdded, 0, n, {}});
    ++result.Added;
  }
  for (const uint32_t o : removed) {
    result.Changes.push_back({SectionChange::Kind::kRemoved, o, 0, {}});
    ++result.Removed;
  }
  return result;
}

// The comparison Pairing describes, for rows OldRow(i) and NewRow(i) (each a
// const harvest::HarvestRow* that outlives the result), keyed by Key.
template <typename OldRowOf, typename NewRowOf>
HarvestDiff DiffOfPairing(RowPairing&& Pairing, const std::vector<size_t>& Key, OldRowOf&& OldRow,
                          NewRowOf&& NewRow) {
  HarvestDiff diff;
  diff.Changed = Pairing.Changed;
  diff.Added = Pairing.Added;
  diff.Removed = Pairing.Removed;
  diff.Unchanged = Pairing.Unchanged;
  diff.OldDuplicateKeys = Pairing.OldDuplicateKeys;
  diff.OldDuplicateRows = Pairing.OldDuplicateRows;
  diff.NewDuplicateKeys = Pairing.NewDuplicateKeys;
  diff.NewDuplicateRows = Pairing.NewDuplicateRows;
  diff.Reordered = Pairing.Reordered;
  diff.Changes.reserve(Pairing.Changes.size());
  for (RowPairing::Change& change : Pairing.Changes) {
    SectionChange& made = diff.Changes.emplace_back();
    made.What = change.What;
    if (change.What != SectionChange::Kind::kAdded) made.Old = OldRow(change.Old);
    if (change.What != SectionChange::Kind::kRemoved) made.New = NewRow(change.New);
    made.Key = DisplayKey(made.New ? *made.New : *made.Old, Key);
    made.Fields = std::move(change.Fields);
  }
  return diff;
}

}  // namespace zelkor::diff
