/*
 * Compares two harvests by lending the pairing code small callbacks that reach the rows by index,
 * then turning the pairing into a HarvestDiff. Field names come from the status keys in
 * ClassFields, so lookups by name and the default key follow that table. The result keeps pointers
 * to the rows, so both vectors must outlive it and must not be resized meanwhile.
 */
#include "diff/harvest_diff.h"

#include <cstdint>
#include <utility>

#include "diff/row_pairing.h"

namespace zelkor::diff {

using harvest::HarvestRow;
using harvest::kFieldCount;

namespace {

// The status key "  course = '" without its blanks and " = '".
std::string_view NameInStatusKey(std::string_view StatusKey) {
  // In "  course = '" the name begins at 2 and the next blank is at 8, which leaves the 6
  // characters "course".
  const size_t begin = StatusKey.find_first_not_of(' ');
  return StatusKey.substr(begin, StatusKey.find(' ', begin) - begin);
}

// A map key that tells apart any two different lists of values: each value
// follows its length.
std::string ExactKey(const HarvestRow& Row, const std::vector<size_t>& Fields) {
  // The values "1", "12" and "11", "2" would both join to "112"; with lengths they become
  // "1:12:12" and "2:111:2".
  std::string key;
  for (const size_t field : Fields) {
    key += std::to_string(Row[field].size());
    key += ':';
    key += Row[field];
  }
  return key;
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
    // The lookup's result is used without a test, so each name must match a FieldName exactly; a
    // changed status key means changing this list too.
    for (const char* name :
         {"year", "semester", "subjectcode", "coursecode", "divisionscode", "classsection"})
      fields.push_back(*FieldIndex(name));
    return fields;
  }();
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

HarvestDiff CompareHarvests(const std::vector<HarvestRow>& Old, const std::vector<HarvestRow>& New,
                            const std::vector<size_t>& Key) {
  RowPairing pairing = PairRows(
      Old.size(), New.size(), Key,
      [&Old](uint32_t i, const std::vector<size_t>& Fields) { return ExactKey(Old[i], Fields); },
      [&New](uint32_t i, const std::vector<size_t>& Fields) { return ExactKey(New[i], Fields); },
      [&](uint32_t o, uint32_t n, size_t Field) { return Old[o][Field] == New[n][Field]; });
  return DiffOfPairing(
      std::move(pairing), Key, [&Old](uint32_t i) { return &Old[i]; },
      [&New](uint32_t i) { return &New[i]; });
}

}  // namespace zelkor::diff
