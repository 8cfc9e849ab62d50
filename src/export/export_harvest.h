// Exports a harvest for people: a workbook (XLSX), a UTF-8 CSV file with a
// header row, or JSON Lines. The harvest itself stays as it is; the export is
// a separate file, made from its rows one at a time, so its memory does not
// grow with the harvest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "export/export_cells.h"
#include "export/export_format.h"
#include "harvest/harvest_row.h"

namespace zelkor {
class TargetFile;
}

namespace zelkor::exporting {

struct ExportOptions {
  Format Form = Format::Xlsx;
  // The harvest's encoding, an iconv name; empty: UTF-8, else Windows-1252.
  std::string Encoding;
  // CSV: a cell that begins as a formula does gets a "'" before it.
  bool FormulaGuard = true;
  // XLSX: the sheet's name, made fit for one ("harvest" when empty).
  std::string SheetName;
};

// What an export held.
struct ExportResult {
  int64_t Rows = 0;
  // CSV: cells given the "'" of the formula guard.
  int64_t GuardedCells = 0;
  // XLSX: cells cut to the 32,767 characters a spreadsheet cell holds.
  int64_t CutCells = 0;
};

// The next row of the harvest into Row; false at its end.
using RowSource = std::function<bool(harvest::HarvestRow& Row)>;
// True once the export should stop (a signal, a closed window).
using StopTest = std::function<bool()>;

// The export was stopped before its end; nothing was published.
class ExportStopped : public std::runtime_error {
 public:
  ExportStopped() : std::runtime_error("stopped") {}
};

// An export that could not be written; the message says why and names the file.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SheetWriter;
class AsideFile;

// One export under way, given the harvest's rows one at a time: for a
// harvest that arrives row by row (the history's), as for one read from a file.
class HarvestExport {
 public:
  // Opens Path as ExportHarvest says. Raises ExportError, ExportStopped (a
  // FIFO waited for until Stop) or UnknownEncoding.
  HarvestExport(const ExportOptions& Options, const std::string& Path, StopTest Stop = {});
  // An export not finished publishes nothing.
  ~HarvestExport();
  HarvestExport(const HarvestExport&) = delete;
  HarvestExport& operator=(const HarvestExport&) = delete;

  // Adds one row. Raises ExportStopped once Stop() is true (it is asked now
  // and then), ExportError when the export cannot be written.
  void Add(const harvest::HarvestRow& Row);
  // Ends the file and puts it in place.
  ExportResult Finish();

 private:
  ExportOptions Options_;
  std::string Path_;
  StopTest Stop_;
  ExportResult Result_;
  CellMaker Maker_;
  CellRow Cells_;
  std::unique_ptr<TargetFile> File_;
  std::unique_ptr<AsideFile> Aside_;
  std::unique_ptr<SheetWriter> Writer_;
};

// Writes the rows of Next to Path as Options say. A regular file (or a new
// one) is written beside its target and moved over it once complete and on
// the disk, so the target is the old file or the whole export, never a part;
// a symbolic link stays and the file it names is replaced. Standard output
// ("-" or "/dev/stdout"), a FIFO or a device is written directly (CSV and
// JSON Lines; a workbook is made aside first, as a ZIP archive cannot be
// written in one pass). Raises ExportError, ExportStopped, UnknownEncoding,
// or what Next raises (harvest::HarvestFormatError); nothing is published then.
ExportResult ExportHarvest(const RowSource& Next, const ExportOptions& Options, const std::string& Path,
                           const StopTest& Stop = {});

// The same for the harvest file at HarvestPath ("-" is standard input), read
// through the shared harvest reader; a file that cannot be read, or is not a
// harvest, raises std::runtime_error (harvest::HarvestFormatError) naming it.
ExportResult ExportHarvestFile(const std::string& HarvestPath, const ExportOptions& Options,
                               const std::string& Path, const StopTest& Stop = {});

// Hands the harvest's bytes to Write, in pieces of whole rows (with their CR LF).
using ByteProducer = std::function<void(const std::function<void(std::string_view Rows)>& Write)>;
// The same for a harvest that Produce hands over a piece at a time (the
// history's, as it reads it); what Produce raises, after the last piece too,
// leaves nothing published.
ExportResult ExportHarvestBytes(const ByteProducer& Produce, const ExportOptions& Options,
                                const std::string& Path, const StopTest& Stop = {});

// The title of field Index as the header row gives it: its name ("course").
std::string HeaderTitle(size_t Index);

// Name as a sheet may be called: at most 31 characters, none of []:*?/\, not
// beginning or ending with an apostrophe; "harvest" when nothing is left.
std::string SheetNameFor(const std::string& Name);

}  // namespace zelkor::exporting
