// Writing CSV rows in the harvest's dialect, in one place: the crawl's rows,
// the history's export, the comparison's report and the companion's lists.
#pragma once

#include <initializer_list>
#include <ranges>
#include <string>
#include <string_view>

#include "harvest/harvest_row.h"

namespace zelkor::harvest {

// What becomes of a control byte (below 32) in a field.
enum class ControlBytes {
  Keep,   // written as it is: a row read back is written back byte for byte
  Blank,  // a blank: what the crawl writes, so its rows never hold a line break
};

// Appends Value as one field: enclosed in double quotes, every inner double
// quote doubled, when it holds a comma, a double quote, a CR or an LF;
// otherwise as it is. Bytes 127 and above are never altered.
void AppendCsvField(std::string& Out, std::string_view Value, ControlBytes Controls = ControlBytes::Keep);

// Appends Fields (a range of values that convert to std::string_view) as one
// row: the fields separated by commas, then CR LF unless WithEnd is false.
template <std::ranges::input_range Range>
void AppendCsvRow(std::string& Out, const Range& Fields, ControlBytes Controls = ControlBytes::Keep,
                  bool WithEnd = true) {
  bool First = true;
  for (const auto& Field : Fields) {
    if (!First) Out.push_back(',');
    First = false;
    AppendCsvField(Out, std::string_view(Field), Controls);
  }
  if (WithEnd) Out.append("\r\n");
}

// One row with its CR LF.
std::string CsvRow(std::initializer_list<std::string_view> Fields);

// One harvest row as the harvest writes it, without its CR LF.
std::string RowText(const HarvestRow& Row);

}  // namespace zelkor::harvest
