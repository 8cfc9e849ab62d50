/*
 * Turns a finished HarvestDiff into a summary for people and into CSV rows. Both forms walk
 * Diff.Changes in its order and switch on the kind of change, which decides whether the Old
 * pointer, the New pointer or both may be followed. The CSV report is built on ChangeRows, while
 * the summary walks the changes itself, so a new kind of change has to be handled in both places.
 */
#include "diff/diff_report.h"

#include "harvest/csv_row.h"

namespace zelkor::diff {

namespace {

// A key made only of empty values would print as blanks.
std::string ShownKey(const std::string& Key) {
  // The search also finds nothing in an empty string, so it gets the placeholder just as the five
  // blanks joining six empty values do.
  return Key.find_first_not_of(' ') == std::string::npos ? "(empty key)" : Key;
}

}  // namespace

std::vector<ChangeRow> ChangeRows(const HarvestDiff& Diff) {
  std::vector<ChangeRow> Rows;
  for (const SectionChange& change : Diff.Changes) {
    switch (change.What) {
      case SectionChange::Kind::kChanged:
        // Three differing fields give three rows with the same key; an added or removed section
        // gives a single row.
        for (const size_t field : change.Fields)
          Rows.push_back(
              {change.Key, std::string(FieldName(field)), (*change.Old)[field], (*change.New)[field]});
        break;
      case SectionChange::Kind::kAdded:
        Rows.push_back({change.Key, "(added)", "", harvest::RowText(*change.New)});
        break;
      case SectionChange::Kind::kRemoved:
        Rows.push_back({change.Key, "(removed)", harvest::RowText(*change.Old), ""});
        break;
    }
  }
  return Rows;
}

std::string SummaryReport(const HarvestDiff& Diff, std::string_view OldName, std::string_view NewName) {
  std::string out;
  out.append(OldName).append(" -> ").append(NewName).append(": ");
  out += std::to_string(Diff.Changed) + " changed, " + std::to_string(Diff.Added) + " added, " +
         std::to_string(Diff.Removed) + " removed, " + std::to_string(Diff.Unchanged) + " unchanged\n";
  if (Diff.Reordered) out += "The sections both files hold are in another order.\n";
  for (const SectionChange& change : Diff.Changes) {
    out += '\n';
    switch (change.What) {
      case SectionChange::Kind::kChanged:
        out += "changed " + ShownKey(change.Key) + "\n";
        for (const size_t field : change.Fields) {
          out.append("  ").append(FieldName(field)).append(": '");
          out += (*change.Old)[field] + "' -> '" + (*change.New)[field] + "'\n";
        }
        break;
      case SectionChange::Kind::kAdded:
        out += "added " + ShownKey(change.Key) + "\n  " + harvest::RowText(*change.New) + "\n";
        break;
      case SectionChange::Kind::kRemoved:
        out += "removed " + ShownKey(change.Key) + "\n  " + harvest::RowText(*change.Old) + "\n";
        break;
    }
  }
  return out;
}

std::string CsvReport(const HarvestDiff& Diff) {
  std::string out = harvest::CsvRow({"key", "field", "old", "new"});
  // Keys go out as they are, even blank ones: the placeholder of ShownKey is for the summary
  // alone.
  for (const ChangeRow& row : ChangeRows(Diff))
    out += harvest::CsvRow({row.Key, row.Field, row.Old, row.New});
  return out;
}

}  // namespace zelkor::diff
