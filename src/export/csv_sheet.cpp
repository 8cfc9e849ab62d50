// The CSV form: what a spreadsheet opens without an import dialog's help.
#include "export/sheet_writer.h"

#include <string>

#include "harvest/csv_row.h"

namespace zelkor::exporting {

namespace {

class CsvSheet : public SheetWriter {
 public:
  CsvSheet(ByteSink Out, bool FormulaGuard, ExportResult& Result)
      : Out_(std::move(Out)), Guard_(FormulaGuard), Result_(Result) {
    // The byte-order mark tells a spreadsheet the file is UTF-8, not the
    // legacy code page it assumes otherwise.
    std::string& Bytes = Out_.Bytes();
    Bytes += "\xef\xbb\xbf";
    for (size_t i = 0; i < kColumns; ++i) {
      if (i) Bytes += ',';
      Field(HeaderTitle(i));
    }
    Bytes += "\r\n";
  }

  void Row(const CellRow& Cells) override {
    std::string& Bytes = Out_.Bytes();
    for (size_t i = 0; i < kColumns; ++i) {
      if (i) Bytes += ',';
      const Cell& C = Cells[i];
      if (C.Type != Cell::Kind::Text) {
        Bytes += C.Text;
        continue;
      }
      // A spreadsheet runs a cell that begins like a formula; a leading "'"
      // makes it text, which is what the page said.
      if (Guard_ && LooksLikeFormula(C.Text)) {
        ++Result_.GuardedCells;
        Field(C.Text, "'");
      } else {
        Field(C.Text);
      }
    }
    Bytes += "\r\n";
    Out_.Spill();
  }

  void Finish() override { Out_.Flush(); }

 private:
  // Prefix and Text as one field, in the harvest's quoting (enclosed in
  // double quotes, inner ones doubled, when it holds a comma, a double quote
  // or a line break, as RFC 4180 has it).
  void Field(std::string_view Text, std::string_view Prefix = {}) {
    if (Prefix.empty()) {
      harvest::AppendCsvField(Out_.Bytes(), Text);
      return;
    }
    std::string Value(Prefix);
    Value += Text;
    harvest::AppendCsvField(Out_.Bytes(), Value);
  }

  SinkBuffer Out_;
  bool Guard_;
  ExportResult& Result_;
};

}  // namespace

std::unique_ptr<SheetWriter> MakeCsvWriter(ByteSink Out, bool FormulaGuard, ExportResult& Result) {
  return std::make_unique<CsvSheet>(std::move(Out), FormulaGuard, Result);
}

}  // namespace zelkor::exporting
