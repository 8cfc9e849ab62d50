/*
 * Renders a HarvestDiff as text, either a summary for reading or CSV. Both reports walk
 * Diff.Changes in its given order and follow the Old and New pointers of each change, so the
 * compared rows must still exist when a report is made. A change must carry the side its kind
 * reads: both for changed, New for added, Old for removed. QuoteField does the escaping for single
 * CSV values and, through RowText, for whole rows.
 */
#include "diff/diff_report.h"

namespace zelkor::diff {

namespace {

// A key made only of empty values would print as blanks.
std::string ShownKey(const std::string& Key) {
  // Six empty key values joined by blanks give five blanks, and a single one gives an empty
  // string; the search returns npos for both.
  return Key.find_first_not_of(' ') == std::string::npos ? "(empty key)" : Key;
}

void AppendCsvRow(std::string& Out, std::string_view Key, std::string_view Field, std::string_view Old,
                  std::string_view New) {
  Out += QuoteField(Key);
  Out += ',';
  Out += QuoteField(Field);
  Out += ',';
  Out += QuoteField(Old);
  Out += ',';
  Out += QuoteField(New);
  Out += "\r\n";
}

}  // namespace

std::string QuoteField(std::string_view Value) {
  if (Value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(Value);
  std::string out = "\"";
  for (const char c : Value) {
    // Doubling keeps an inner quote from ending the field: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string RowText(const HarvestRow& Row) {
  std::string text;
  for (size_t i = 0; i < Row.size(); ++i) {
    if (i > 0) text += ',';
    text += QuoteField(Row[i]);
  }
  return text;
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
        out += "added " + ShownKey(change.Key) + "\n  " + RowText(*change.New) + "\n";
        break;
      case SectionChange::Kind::kRemoved:
        out += "removed " + ShownKey(change.Key) + "\n  " + RowText(*change.Old) + "\n";
        break;
    }
  }
  return out;
}

std::string CsvReport(const HarvestDiff& Diff) {
  std::string out;
  AppendCsvRow(out, "key", "field", "old", "new");
  for (const SectionChange& change : Diff.Changes) {
    switch (change.What) {
      case SectionChange::Kind::kChanged:
        for (const size_t field : change.Fields)
          AppendCsvRow(out, change.Key, FieldName(field), (*change.Old)[field], (*change.New)[field]);
        break;
      case SectionChange::Kind::kAdded:
        // RowText has already quoted the fields, and AppendCsvRow quotes the joined row again so
        // that it stays one cell: the fields a and b,c join as a,"b,c" and are written as
        // "a,""b,c""".
        AppendCsvRow(out, change.Key, "(added)", "", RowText(*change.New));
        break;
      case SectionChange::Kind::kRemoved:
        AppendCsvRow(out, change.Key, "(removed)", RowText(*change.Old), "");
        break;
    }
  }
  return out;
}

}  // namespace zelkor::diff
