// The workbook form, through libxlsxwriter in its constant-memory mode: each
// row goes to a temporary file as it is written, so a harvest of any size
// takes the memory of one row.
#include <xlsxwriter.h>

#include <algorithm>
#include <utility>

#include "export/sheet_writer.h"
#include "sys/shared_library.h"
#include "text/utf8.h"

namespace zelkor::exporting {

namespace {

// The functions of libxlsxwriter this writer calls, the library opened with
// the first workbook (it brings minizip and zlib, which no other command
// needs); throws LibraryUnavailable when it cannot be.
struct XlsxLibrary {
  decltype(&::workbook_new_opt) WorkbookNewOpt = nullptr;
  decltype(&::workbook_add_worksheet) WorkbookAddWorksheet = nullptr;
  decltype(&::workbook_add_format) WorkbookAddFormat = nullptr;
  decltype(&::workbook_close) WorkbookClose = nullptr;
  decltype(&::lxw_workbook_free) WorkbookFree = nullptr;
  decltype(&::lxw_strerror) Strerror = nullptr;
  decltype(&::format_set_bold) FormatSetBold = nullptr;
  decltype(&::format_set_num_format) FormatSetNumFormat = nullptr;
  decltype(&::worksheet_write_string) WorksheetWriteString = nullptr;
  decltype(&::worksheet_write_number) WorksheetWriteNumber = nullptr;
  decltype(&::worksheet_freeze_panes) WorksheetFreezePanes = nullptr;
  decltype(&::worksheet_set_landscape) WorksheetSetLandscape = nullptr;
  decltype(&::worksheet_fit_to_pages) WorksheetFitToPages = nullptr;
  decltype(&::worksheet_repeat_rows) WorksheetRepeatRows = nullptr;
  decltype(&::worksheet_autofilter) WorksheetAutofilter = nullptr;
  decltype(&::worksheet_set_column) WorksheetSetColumn = nullptr;
};

const XlsxLibrary& Xlsx() {
  static const XlsxLibrary Functions = [] {
    SharedLibrary Library("libxlsxwriter.so.4", "libxlsxwriter", "libxlsxwriter4");
    XlsxLibrary L;
    Library.Find("workbook_new_opt", L.WorkbookNewOpt);
    Library.Find("workbook_add_worksheet", L.WorkbookAddWorksheet);
    Library.Find("workbook_add_format", L.WorkbookAddFormat);
    Library.Find("workbook_close", L.WorkbookClose);
    Library.Find("lxw_workbook_free", L.WorkbookFree);
    Library.Find("lxw_strerror", L.Strerror);
    Library.Find("format_set_bold", L.FormatSetBold);
    Library.Find("format_set_num_format", L.FormatSetNumFormat);
    Library.Find("worksheet_write_string", L.WorksheetWriteString);
    Library.Find("worksheet_write_number", L.WorksheetWriteNumber);
    Library.Find("worksheet_freeze_panes", L.WorksheetFreezePanes);
    Library.Find("worksheet_set_landscape", L.WorksheetSetLandscape);
    Library.Find("worksheet_fit_to_pages", L.WorksheetFitToPages);
    Library.Find("worksheet_repeat_rows", L.WorksheetRepeatRows);
    Library.Find("worksheet_autofilter", L.WorksheetAutofilter);
    Library.Find("worksheet_set_column", L.WorksheetSetColumn);
    Library.Keep();
    return L;
  }();
  return Functions;
}

// The most characters a cell holds, and the rows a sheet holds.
constexpr size_t kCellCharacters = 32767;
constexpr int64_t kSheetRows = 1048576;
// Column widths, in characters: at least the header's, at most a readable line.
constexpr double kNarrowest = 6, kWidest = 50;

// The characters of well-formed UTF-8 Text.
size_t Characters(std::string_view Text) {
  return static_cast<size_t>(
      std::count_if(Text.begin(), Text.end(), [](char C) { return (C & 0xC0) != 0x80; }));
}

// Text cut after its Most-th character.
std::string_view FirstCharacters(std::string_view Text, size_t Most) {
  size_t At = 0;
  for (size_t Count = 0; At < Text.size() && Count < Most; ++Count) {
    const size_t Length = Utf8CharacterLength(Text, At);
    At += Length ? Length : 1;
  }
  return Text.substr(0, At);
}

class XlsxSheet : public SheetWriter {
 public:
  XlsxSheet(const std::string& File, const std::string& TemporaryFolder, const std::string& SheetName,
            ExportResult& Result)
      : Lib_(Xlsx()), File_(File), TemporaryFolder_(TemporaryFolder), Result_(Result) {
    lxw_workbook_options Options{};
    Options.constant_memory = LXW_TRUE;
    Options.tmpdir = TemporaryFolder_.empty() ? nullptr : TemporaryFolder_.data();
    Options.use_zip64 = LXW_TRUE;
    Book_ = Lib_.WorkbookNewOpt(File_.c_str(), &Options);
    if (!Book_) throw ExportError("cannot start the workbook " + File_ + ": out of memory");
    const std::string Name = SheetNameFor(SheetName);
    Sheet_ = Lib_.WorkbookAddWorksheet(Book_, Name.c_str());
    if (!Sheet_) Fail("cannot name the sheet '" + Name + "'");
    Bold_ = Lib_.WorkbookAddFormat(Book_);
    Lib_.FormatSetBold(Bold_);
    // Text columns are text for what the user types in them too, so a code
    // typed later keeps its leading zeros as well.
    Text_ = Lib_.WorkbookAddFormat(Book_);
    Lib_.FormatSetNumFormat(Text_, "@");
    for (size_t i = 0; i < kColumns; ++i) {
      const std::string Title = HeaderTitle(i);
      Widths_[i] = static_cast<double>(Title.size());
      Check(Lib_.WorksheetWriteString(Sheet_, 0, static_cast<lxw_col_t>(i), Title.c_str(), Bold_));
    }
    Lib_.WorksheetFreezePanes(Sheet_, 1, 0);
    // Printed, the 19 columns go across one landscape page, the header on every page.
    Lib_.WorksheetSetLandscape(Sheet_);
    Lib_.WorksheetFitToPages(Sheet_, 1, 0);
    Check(Lib_.WorksheetRepeatRows(Sheet_, 0, 0));
  }

  ~XlsxSheet() override {
    // An export that did not finish frees the workbook without writing it.
    if (Book_) Lib_.WorkbookFree(Book_);
  }

  void Row(const CellRow& Cells) override {
    if (Next_ >= kSheetRows)
      throw ExportError("the harvest has more rows than a sheet holds (" + std::to_string(kSheetRows - 1) +
                        " below its header); export it as CSV or JSON Lines instead");
    const auto Row = static_cast<lxw_row_t>(Next_++);
    for (size_t i = 0; i < kColumns; ++i) {
      const Cell& C = Cells[i];
      const auto Col = static_cast<lxw_col_t>(i);
      if (C.Type == Cell::Kind::Number) {
        Check(Lib_.WorksheetWriteNumber(Sheet_, Row, Col, static_cast<double>(C.Number), nullptr));
        Widths_[i] = std::max(Widths_[i], static_cast<double>(C.Text.size()));
        continue;
      }
      if (C.Text.empty()) continue;
      size_t Length = Characters(C.Text);
      const char* Value = C.Text.c_str();
      if (Length > kCellCharacters) {
        ++Result_.CutCells;
        Cut_.assign(FirstCharacters(C.Text, kCellCharacters));
        Value = Cut_.c_str();
        Length = kCellCharacters;
      }
      // Always a string cell, whatever it begins with: a page's text never
      // becomes a formula here.
      Check(Lib_.WorksheetWriteString(Sheet_, Row, Col, Value, Text_));
      Widths_[i] = std::max(Widths_[i], static_cast<double>(Length));
    }
  }

  void Finish() override {
    const auto LastRow = static_cast<lxw_row_t>(Next_ - 1);
    Check(Lib_.WorksheetAutofilter(Sheet_, 0, 0, LastRow, static_cast<lxw_col_t>(kColumns - 1)));
    for (size_t i = 0; i < kColumns; ++i) {
      // A little room for the autofilter's button beside the header.
      const double Width = std::clamp(Widths_[i] + 3, kNarrowest, kWidest);
      const auto Col = static_cast<lxw_col_t>(i);
      Check(Lib_.WorksheetSetColumn(Sheet_, Col, Col, Width, IsNumericField(i) ? nullptr : Text_));
    }
    lxw_workbook* Book = std::exchange(Book_, nullptr);
    if (const lxw_error Error = Lib_.WorkbookClose(Book); Error != LXW_NO_ERROR)
      throw ExportError("cannot write " + File_ + ": " + Lib_.Strerror(Error));
  }

 private:
  void Check(lxw_error Error) {
    if (Error != LXW_NO_ERROR) Fail(Lib_.Strerror(Error));
  }
  [[noreturn]] void Fail(const std::string& What) {
    throw ExportError("cannot write " + File_ + ": " + What);
  }

  // Looked up once for the sheet, not once for each cell.
  const XlsxLibrary& Lib_;
  std::string File_;
  std::string TemporaryFolder_;
  ExportResult& Result_;
  lxw_workbook* Book_ = nullptr;
  lxw_worksheet* Sheet_ = nullptr;
  lxw_format* Bold_ = nullptr;
  lxw_format* Text_ = nullptr;
  std::array<double, kColumns> Widths_{};
  int64_t Next_ = 1;
  std::string Cut_;
};

}  // namespace

std::unique_ptr<SheetWriter> MakeXlsxWriter(const std::string& File, const std::string& TemporaryFolder,
                                            const std::string& SheetName, ExportResult& Result) {
  return std::make_unique<XlsxSheet>(File, TemporaryFolder, SheetName, Result);
}

}  // namespace zelkor::exporting
