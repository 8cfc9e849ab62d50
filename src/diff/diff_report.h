// The two forms of a comparison's report: a summary for people, a CSV file
// for spreadsheets.
#pragma once

#include <string>
#include <string_view>

#include "diff/harvest_diff.h"

namespace zelkor::diff {

// One field as the harvest writes it: enclosed in double quotes, inner double
// quotes doubled, when it holds a comma, a double quote, a CR or an LF;
// otherwise unchanged. No byte is altered.
std::string QuoteField(std::string_view Value);

// One row as the harvest writes it, without its CR LF.
std::string RowText(const HarvestRow& Row);

// The summary: one line of counts naming both files, a note when the common
// sections are in another order, then one block per changed, added or removed
// section, the values quoted in apostrophes as the status lines show them.
std::string SummaryReport(const HarvestDiff& Diff, std::string_view OldName, std::string_view NewName);

// The CSV report, in the harvest's dialect (CR LF): the header row
// "key,field,old,new", then one row per changed field. An added or removed
// section is one row whose field is "(added)" or "(removed)" and whose new or
// old value is the whole row as the harvest holds it.
std::string CsvReport(const HarvestDiff& Diff);

}  // namespace zelkor::diff
