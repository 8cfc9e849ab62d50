// A harvest row as the cells of an export for people: text decoded, character
// references replaced, the two counts as numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/text_decoder.h"
#include "harvest/harvest_row.h"

namespace zelkor::exporting {

inline constexpr size_t kColumns = harvest::kFieldCount;

struct Cell {
  enum class Kind { Text, Number, Empty };
  Kind Type = Kind::Empty;
  // The decoded text; for a number, its digits as a spreadsheet shows them.
  std::string Text;
  int64_t Number = 0;
};
using CellRow = std::array<Cell, kColumns>;

// Whether field Index (record order) is exported as a number where it holds
// digits: students and year. Every other field is text, so codes keep their
// leading zeros ("001").
bool IsNumericField(size_t Index);

// The number Digits stands for when it is 1 to 15 ASCII digits (more would
// lose digits in a spreadsheet's double), nothing otherwise.
std::optional<int64_t> DigitsValue(std::string_view Digits);

// Turns harvest rows into cells, one at a time.
class CellMaker {
 public:
  // Encoding as TextDecoder takes it; raises UnknownEncoding.
  explicit CellMaker(const std::string& Encoding = {}) : Decoder_(Encoding) {}
  void Make(const harvest::HarvestRow& Row, CellRow& Cells);
  // One value, decoded and with its references replaced.
  std::string Text(std::string_view Bytes);

 private:
  TextDecoder Decoder_;
  std::string Scratch_;
};

// Whether a spreadsheet reading Text from a CSV file could take it for a
// formula: it begins with '=', '+', '-', '@', a tab or a carriage return.
bool LooksLikeFormula(std::string_view Text);

}  // namespace zelkor::exporting
