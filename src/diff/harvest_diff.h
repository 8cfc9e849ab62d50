// Compares two harvests section by section.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/harvest_row.h"

namespace zelkor::diff {

// The name of field Index (0 to 18) as the status lines spell it: "course" ...
// "callnumber".
std::string_view FieldName(size_t Index);

// The index of the field called Name, if there is one.
std::optional<size_t> FieldIndex(std::string_view Name);

// The fields that identify a section when no key is given: the six taken from
// the class page's section key, in the key's own order (year, semester,
// subjectcode, coursecode, divisionscode, classsection).
const std::vector<size_t>& DefaultKey();

// The values of Fields of Row joined by single blanks: a section's key as
// the reports show it.
std::string DisplayKey(const harvest::HarvestRow& Row, const std::vector<size_t>& Fields);

struct SectionChange {
  enum class Kind { kChanged, kAdded, kRemoved };
  Kind What = Kind::kChanged;
  // The key's values joined by single blanks, for display.
  std::string Key;
  // The rows involved: both for kChanged, one for kAdded or kRemoved.
  const harvest::HarvestRow* Old = nullptr;
  const harvest::HarvestRow* New = nullptr;
  // kChanged: the fields whose values differ, in record order.
  std::vector<size_t> Fields;
};

struct HarvestDiff {
  // The changed sections in the new file's order, then the added ones in the
  // new file's order, then the removed ones in the old file's order.
  std::vector<SectionChange> Changes;
  size_t Changed = 0, Added = 0, Removed = 0, Unchanged = 0;
  // Keys held by more than one row, and the rows holding them, in each file.
  size_t OldDuplicateKeys = 0, OldDuplicateRows = 0;
  size_t NewDuplicateKeys = 0, NewDuplicateRows = 0;
  // The sections both files hold are not in the same order.
  bool Reordered = false;
};

// Pairs the rows of Old and New by the values of the Key fields and reports
// every difference. Rows sharing a key are paired identical ones first, then
// in file order; what is left of them counts as added or removed. The result
// points into Old and New.
HarvestDiff CompareHarvests(const std::vector<harvest::HarvestRow>& Old,
                            const std::vector<harvest::HarvestRow>& New, const std::vector<size_t>& Key);

}  // namespace zelkor::diff
