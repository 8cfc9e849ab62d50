// The two forms of a comparison's report: a summary for people, a CSV file
// for spreadsheets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diff/harvest_diff.h"

namespace zelkor::diff {

// One line of a comparison: a changed field of a section, or a section added
// or removed (Field "(added)" or "(removed)", the whole row as the harvest
// holds it as New or Old).
struct ChangeRow {
  std::string Key;
  std::string Field;
  std::string Old;
  std::string New;
};

// The comparison as lines, in the order of Diff.Changes, each changed field in
// record order: what the CSV report and the History window's table show.
std::vector<ChangeRow> ChangeRows(const HarvestDiff& Diff);

// The summary: one line of counts naming both files, a note when the common
// sections are in another order, then one block per changed, added or removed
// section, the values quoted in apostrophes as the status lines show them.
std::string SummaryReport(const HarvestDiff& Diff, std::string_view OldName, std::string_view NewName);

// The CSV report, in the harvest's dialect (CR LF): the header row
// "key,field,old,new", then the ChangeRows.
std::string CsvReport(const HarvestDiff& Diff);

}  // namespace zelkor::diff
