#include "harvest/csv_row.h"

#include <algorithm>

namespace zelkor::harvest {

void AppendCsvField(std::string& Out, std::string_view Value, ControlBytes Controls) {
  // With control bytes blanked a CR or an LF cannot remain, so only a comma or
  // a double quote encloses.
  // One pass with the bytes compared in place: find_first_of would call
  // memchr over the set for every byte of the field.
  const bool Keep = Controls == ControlBytes::Keep;
  const bool Enclose = std::any_of(Value.begin(), Value.end(), [Keep](char c) {
    return c == ',' || c == '"' || (Keep && (c == '\r' || c == '\n'));
  });
  if (!Enclose && Controls == ControlBytes::Keep) {
    Out.append(Value);
    return;
  }
  Out.reserve(Out.size() + Value.size() +
              (Enclose ? 2 + static_cast<size_t>(std::count(Value.begin(), Value.end(), '"')) : 0));
  if (Enclose) Out.push_back('"');
  for (const char c : Value) {
    if (Controls == ControlBytes::Blank && static_cast<unsigned char>(c) < 32) {
      Out.push_back(' ');
    } else {
      if (c == '"') Out.push_back('"');
      Out.push_back(c);
    }
  }
  if (Enclose) Out.push_back('"');
}

std::string CsvRow(std::initializer_list<std::string_view> Fields) {
  std::string Out;
  AppendCsvRow(Out, Fields);
  return Out;
}

std::string RowText(const HarvestRow& Row) {
  std::string Out;
  AppendCsvRow(Out, Row, ControlBytes::Keep, false);
  return Out;
}

}  // namespace zelkor::harvest
