#include "export/export_harvest.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "diff/harvest_diff.h"
#include "export/export_cells.h"
#include "export/sheet_writer.h"
#include "harvest/harvest_reader.h"
#include "sys/file_io.h"
#include "sys/target_file.h"
#include "sys/unique_fd.h"

namespace zelkor::exporting {

namespace {

// How many rows go by between two looks at the stop test.
constexpr int64_t kStopEvery = 256;

// A workbook for a target that cannot take one in place (standard output, a
// FIFO): made in the temporary folder, then copied there, and removed.
class AsideFile {
 public:
  AsideFile() {
    const char* Folder = std::getenv("TMPDIR");
    Path_ = std::string(Folder && *Folder ? Folder : "/tmp") + "/zelkor-export-XXXXXX";
    UniqueFd File(::mkstemp(Path_.data()));
    if (!File.IsOpen())
      throw ExportError("cannot make a temporary file in " + FolderOf(Path_) + ": " + std::strerror(errno));
  }
  ~AsideFile() { (void)::unlink(Path_.c_str()); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

void WriteTo(TargetFile& File, std::string_view Bytes, const std::string& Path) {
  switch (File.Write(Bytes)) {
    case WriteEnd::Done:
      return;
    case WriteEnd::GaveUp:
      throw ExportStopped();
    case WriteEnd::Failed:
      throw ExportError("cannot write " + Path + ": " + std::strerror(errno));
  }
}

void CopyInto(TargetFile& File, const std::string& From, const std::string& Path) {
  const UniqueFd In = OpenFile(From, O_RDONLY | O_CLOEXEC);
  if (!In.IsOpen()) throw ExportError("cannot read " + From + ": " + std::strerror(errno));
  std::string Chunk;
  for (;;) {
    Chunk.clear();
    if (const int Error = TryReadUpTo(In.Get(), Chunk, 64 << 10))
      throw ExportError("cannot read " + From + ": " + std::strerror(Error));
    if (Chunk.empty()) return;
    WriteTo(File, Chunk, Path);
  }
}

}  // namespace

std::string HeaderTitle(size_t Index) {
  return std::string(diff::FieldName(Index));
}

std::string SheetNameFor(const std::string& Name) {
  std::string Fit;
  size_t Count = 0;
  for (size_t At = 0; At < Name.size() && Count < 31;) {
    const unsigned char C = static_cast<unsigned char>(Name[At]);
    size_t Length = 1;
    while (At + Length < Name.size() && (static_cast<unsigned char>(Name[At + Length]) & 0xC0) == 0x80)
      ++Length;
    if (C < 0x20 || std::strchr("[]:*?/\\", C) != nullptr) {
      Fit += '_';
    } else {
      Fit.append(Name, At, Length);
    }
    At += Length;
    ++Count;
  }
  while (!Fit.empty() && Fit.front() == '\'') Fit.erase(0, 1);
  while (!Fit.empty() && Fit.back() == '\'') Fit.pop_back();
  // "History" is a name a spreadsheet keeps for itself.
  if (Fit.empty() || Fit == "History" || Fit == "history") return "harvest";
  return Fit;
}

ExportResult ExportHarvest(const RowSource& Next, const ExportOptions& Options, const std::string& Path,
                           const StopTest& Stop) {
  CellMaker Maker(Options.Encoding);
  const std::string Target = Path == "-" ? "/dev/stdout" : Path;
  std::optional<TargetFile> File;
  try {
    File.emplace(Target, Stop);
  } catch (const std::system_error& Error) {
    if (Error.code().value() == ENXIO && Stop && Stop()) throw ExportStopped();
    throw ExportError(Error.what());
  }

  ExportResult Result;
  std::unique_ptr<SheetWriter> Writer;
  std::unique_ptr<AsideFile> Aside;
  if (Options.Form == Format::Xlsx) {
    std::string Workbook = File->TemporaryPath();
    if (File->Direct()) {
      Aside = std::make_unique<AsideFile>();
      Workbook = Aside->Path();
    }
    Writer = MakeXlsxWriter(Workbook, FolderOf(Workbook), Options.SheetName, Result);
  } else {
    ByteSink Sink = [&File, &Path](std::string_view Bytes) { WriteTo(*File, Bytes, Path); };
    Writer = Options.Form == Format::Csv ? MakeCsvWriter(std::move(Sink), Options.FormulaGuard, Result)
                                         : MakeJsonLinesWriter(std::move(Sink));
  }

  harvest::HarvestRow Row;
  CellRow Cells;
  while (Next(Row)) {
    if (Stop && Result.Rows % kStopEvery == 0 && Stop()) throw ExportStopped();
    Maker.Make(Row, Cells);
    Writer->Row(Cells);
    ++Result.Rows;
  }
  Writer->Finish();
  if (Aside) CopyInto(*File, Aside->Path(), Path);
  try {
    File->Commit();
  } catch (const std::system_error& Error) {
    throw ExportError(Error.what());
  }
  return Result;
}

ExportResult ExportHarvestFile(const std::string& HarvestPath, const ExportOptions& Options,
                               const std::string& Path, const StopTest& Stop) {
  std::vector<harvest::HarvestRow> Rows = harvest::ReadHarvest(HarvestPath);
  size_t Next = 0;
  const RowSource Source = [&Rows, &Next](harvest::HarvestRow& Row) {
    if (Next == Rows.size()) return false;
    Row = std::move(Rows[Next++]);
    return true;
  };
  return ExportHarvest(Source, Options, Path, Stop);
}

}  // namespace zelkor::exporting
