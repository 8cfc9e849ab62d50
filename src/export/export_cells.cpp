/*
 * Turns the raw bytes of harvest fields into typed cells. CellMaker::Make passes each field
 * through Text, which decodes it and replaces its references, and only then tries DigitsValue on
 * the numeric fields, so digits are judged on the final text. Text works in the maker's one
 * Scratch_ buffer, so a maker cannot serve two threads at once.
 */
#include "export/export_cells.h"

#include "export/character_references.h"

namespace zelkor::exporting {

namespace {

constexpr size_t kStudents = 14;
constexpr size_t kYear = 11;
constexpr size_t kMostDigits = 15;

}  // namespace

bool IsNumericField(size_t Index) {
  return Index == kStudents || Index == kYear;
}

std::optional<int64_t> DigitsValue(std::string_view Digits) {
  if (Digits.empty() || Digits.size() > kMostDigits) return std::nullopt;
  int64_t Value = 0;
  for (const char C : Digits) {
    if (C < '0' || C > '9') return std::nullopt;
    // Fifteen digits give at most 999999999999999, which int64_t holds, so this cannot overflow.
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

std::string CellMaker::Text(std::string_view Bytes) {
  Scratch_.clear();
  Decoder_.Decode(Bytes, Scratch_);
  return DecodeCharacterReferences(Scratch_);
}

void CellMaker::Make(const harvest::HarvestRow& Row, CellRow& Cells) {
  for (size_t i = 0; i < kColumns; ++i) {
    Cell& C = Cells[i];
    C.Text = Text(Row[i]);
    C.Type = Cell::Kind::Text;
    if (!IsNumericField(i)) continue;
    // A numeric field holding, say, "12a" or 16 digits meets neither branch and stays text.
    if (const std::optional<int64_t> Number = DigitsValue(C.Text)) {
      C.Type = Cell::Kind::Number;
      C.Number = *Number;
      // "0042" is shown as the number it is.
      const size_t First = C.Text.find_first_not_of('0');
      C.Text = First == std::string::npos ? "0" : C.Text.substr(First);
    } else if (C.Text.empty()) {
      C.Type = Cell::Kind::Empty;
    }
  }
}

bool LooksLikeFormula(std::string_view Text) {
  if (Text.empty()) return false;
  switch (Text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace zelkor::exporting
