#include "diff/harvest_diff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace zelkor::diff {

using harvest::HarvestRow;
using harvest::kFieldCount;

namespace {

// The status key "  course = '" without its blanks and " = '".
std::string_view NameInStatusKey(std::string_view StatusKey) {
  const size_t begin = StatusKey.find_first_not_of(' ');
  return StatusKey.substr(begin, StatusKey.find(' ', begin) - begin);
}

// A map key that tells apart any two different lists of values: each value
// follows its length.
std::string ExactKey(const HarvestRow& Row, const std::vector<size_t>& Fields) {
  std::string key;
  for (const size_t field : Fields) {
    key += std::to_string(Row[field].size());
    key += ':';
    key += Row[field];
  }
  return key;
}

std::string DisplayKey(const HarvestRow& Row, const std::vector<size_t>& Fields) {
  std::string key;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (i > 0) key += ' ';
    key += Row[Fields[i]];
  }
  return key;
}

const std::vector<size_t>& AllFields() {
  static const std::vector<size_t> all = [] {
    std::vector<size_t> fields(kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) fields[i] = i;
    return fields;
  }();
  return all;
}

struct KeyGroup {
  std::vector<uint32_t> Old, New;
};

// Pairs the rows of one key that both files hold more than once (or unevenly):
// identical rows first, so that rows only moved around are not reported, then
// the rest in file order. Unpaired rows go to OldLeft and NewLeft.
void PairGroup(const std::vector<HarvestRow>& Old, const std::vector<HarvestRow>& New, const KeyGroup& Group,
               std::vector<std::pair<uint32_t, uint32_t>>& Pairs, std::vector<uint32_t>& OldLeft,
               std::vector<uint32_t>& NewLeft) {
  std::vector<bool> oldUsed(Group.Old.size()), newUsed(Group.New.size());
  if (!Group.Old.empty() && !Group.New.empty()) {
    // Each row's text maps to its unused positions in Group.Old, last first.
    std::unordered_map<std::string, std::vector<size_t>> unusedByRow;
    for (size_t j = Group.Old.size(); j-- > 0;) {
      unusedByRow[ExactKey(Old[Group.Old[j]], AllFields())].push_back(j);
    }
    for (size_t j = 0; j < Group.New.size(); ++j) {
      auto found = unusedByRow.find(ExactKey(New[Group.New[j]], AllFields()));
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

}  // namespace

std::string_view FieldName(size_t Index) {
  return NameInStatusKey(ClassFields.at(Index).StatusKey);
}

std::optional<size_t> FieldIndex(std::string_view Name) {
  for (size_t i = 0; i < kFieldCount; ++i)
    if (FieldName(i) == Name) return i;
  return std::nullopt;
}

const std::vector<size_t>& DefaultKey() {
  static const std::vector<size_t> key = [] {
    std::vector<size_t> fields;
    for (const char* name :
         {"year", "semester", "subjectcode", "coursecode", "divisionscode", "classsection"})
      fields.push_back(*FieldIndex(name));
    return fields;
  }();
  return key;
}

HarvestDiff CompareHarvests(const std::vector<HarvestRow>& Old, const std::vector<HarvestRow>& New,
                            const std::vector<size_t>& Key) {
  std::unordered_map<std::string, KeyGroup> groups;
  groups.reserve(Old.size() + New.size());
  for (uint32_t i = 0; i < Old.size(); ++i) groups[ExactKey(Old[i], Key)].Old.push_back(i);
  for (uint32_t i = 0; i < New.size(); ++i) groups[ExactKey(New[i], Key)].New.push_back(i);

  HarvestDiff diff;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint32_t> removed, added;
  // The pairs of keys that each file holds once: only their order is
  // meaningful, rows sharing a key pair up in any order.
  std::vector<std::pair<uint32_t, uint32_t>> uniquePairs;
  pairs.reserve(std::min(Old.size(), New.size()));
  for (const auto& [key, group] : groups) {
    if (group.Old.size() > 1) {
      ++diff.OldDuplicateKeys;
      diff.OldDuplicateRows += group.Old.size();
    }
    if (group.New.size() > 1) {
      ++diff.NewDuplicateKeys;
      diff.NewDuplicateRows += group.New.size();
    }
    if (group.Old.size() == 1 && group.New.size() == 1) {
      pairs.emplace_back(group.Old[0], group.New[0]);
      uniquePairs.emplace_back(group.Old[0], group.New[0]);
    } else {
      PairGroup(Old, New, group, pairs, removed, added);
    }
  }

  // The map's order is arbitrary: report in file order.
  const auto byNew = [](const auto& a, const auto& b) { return a.second < b.second; };
  std::sort(pairs.begin(), pairs.end(), byNew);
  std::sort(uniquePairs.begin(), uniquePairs.end(), byNew);
  for (size_t i = 1; i < uniquePairs.size(); ++i)
    if (uniquePairs[i].first < uniquePairs[i - 1].first) diff.Reordered = true;
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());

  for (const auto& [o, n] : pairs) {
    SectionChange change;
    for (size_t field = 0; field < kFieldCount; ++field)
      if (Old[o][field] != New[n][field]) change.Fields.push_back(field);
    if (change.Fields.empty()) {
      ++diff.Unchanged;
      continue;
    }
    change.What = SectionChange::Kind::kChanged;
    change.Key = DisplayKey(New[n], Key);
    change.Old = &Old[o];
    change.New = &New[n];
    diff.Changes.push_back(std::move(change));
    ++diff.Changed;
  }
  for (const uint32_t n : added) {
    diff.Changes.push_back({SectionChange::Kind::kAdded, DisplayKey(New[n], Key), nullptr, &New[n], {}});
    ++diff.Added;
  }
  for (const uint32_t o : removed) {
    diff.Changes.push_back({SectionChange::Kind::kRemoved, DisplayKey(Old[o], Key), &Old[o], nullptr, {}});
    ++diff.Removed;
  }
  return diff;
}

}  // namespace zelkor::diff
