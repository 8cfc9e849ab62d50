// The three forms of an export for people.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelkor::exporting {

enum class Format {
  Xlsx,       // a workbook of one sheet, for spreadsheets
  Csv,        // UTF-8 CSV with a byte-order mark and a header row, for spreadsheets
  JsonLines,  // one JSON object per row, for programs
};

// "xlsx", "csv" or "jsonl"; nothing for any other name.
std::optional<Format> FormatNamed(std::string_view Name);
// The format a file's extension names (".xlsx", ".csv", ".jsonl" or ".ndjson",
// any case), or nothing.
std::optional<Format> FormatOfPath(std::string_view Path);
// "xlsx", "csv" or "jsonl".
const char* FormatName(Format F);

}  // namespace zelkor::exporting
