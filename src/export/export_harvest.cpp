/*
 * Drives an export from harvest rows to a finished file. Each row goes through Maker_ into Cells_,
 * then to the Writer_ chosen by format, whose output reaches File_ through WriteTo or, for a
 * workbook, a path on disk. The target is committed in Finish, so an exception before that unwinds
 * the HarvestExport without a commit. The three ExportHarvest functions differ in where rows come
 * from: a callback, a file or standard input, or pieces of bytes.
 */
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
#include "harvest/harvest_stream.h"
#include "sys/file_io.h"
#include "sys/target_file.h"
#include "sys/unique_fd.h"

namespace zelkor::exporting {

// A workbook for a target that cannot take one in place (standard output, a
// FIFO): made in the temporary folder, then copied there, and removed.
class AsideFile {
 public:
  // mkstemp writes the chosen name over the X's in Path_ and creates the file. Its descriptor
  // closes when the constructor ends, since later steps use the file by its path.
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

namespace {

// How many rows go by between two looks at the stop test.
constexpr int64_t kStopEvery = 256;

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

// Counts characters, not bytes, by taking each UTF-8 lead byte together with its continuation
// bytes, so the cut at 31 does not split one: "é" is two bytes but one step. Apostrophes are
// trimmed after the cut, since cutting can leave one at the end.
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

HarvestExport::HarvestExport(const ExportOptions& Options, const std::string& Path, StopTest Stop)
    : Options_(Options), Path_(Path), Stop_(std::move(Stop)), Maker_(Options.Encoding) {
  try {
    File_ = std::make_unique<TargetFile>(Path == "-" ? "/dev/stdout" : Path, Stop_);
  } catch (const std::system_error& Error) {
    // Opening a FIFO for writing without blocking gives ENXIO while it has no reader; with the
    // stop test true, that counts as a wait given up, not as a failure.
    if (Error.code().value() == ENXIO && Stop_ && Stop_()) throw ExportStopped();
    throw ExportError(Error.what());
  }
  if (Options.Form == Format::Xlsx) {
    // Unless the target is direct, the workbook is built straight in File_'s temporary file, and
    // Finish has nothing to copy.
    std::string Workbook = File_->TemporaryPath();
    if (File_->Direct()) {
      Aside_ = std::make_unique<AsideFile>();
      Workbook = Aside_->Path();
    }
    Writer_ = MakeXlsxWriter(Workbook, FolderOf(Workbook), Options.SheetName, Result_);
  } else {
    // The sink holds this, so the object must stay where it is; its deleted copy operations rule
    // out moves as well.
    ByteSink Sink = [this](std::string_view Bytes) { WriteTo(*File_, Bytes, Path_); };
    Writer_ = Options.Form == Format::Csv ? MakeCsvWriter(std::move(Sink), Options.FormulaGuard, Result_)
                                          : MakeJsonLinesWriter(std::move(Sink));
  }
}

// The writer goes before the file: a workbook not finished is freed, then its
// temporary file removed.
HarvestExport::~HarvestExport() {
  Writer_.reset();
}

void HarvestExport::Add(const harvest::HarvestRow& Row) {
  // Rows counts the rows already written, so the test runs before the first row, then after 256,
  // 512 and so on.
  if (Stop_ && Result_.Rows % kStopEvery == 0 && Stop_()) throw ExportStopped();
  Maker_.Make(Row, Cells_);
  Writer_->Row(Cells_);
  ++Result_.Rows;
}

ExportResult HarvestExport::Finish() {
  // A stop that came while the harvest was being read (a pipe that held the
  // last rows back) publishes nothing either.
  if (Stop_ && Stop_()) throw ExportStopped();
  // The order matters: the writer must end its output before the aside workbook is copied, and the
  // copy must be complete before Commit.
  Writer_->Finish();
  if (Aside_) CopyInto(*File_, Aside_->Path(), Path_);
  try {
    File_->Commit();
  } catch (const std::system_error& Error) {
    throw ExportError(Error.what());
  }
  return Result_;
}

ExportResult ExportHarvest(const RowSource& Next, const ExportOptions& Options, const std::string& Path,
                           const StopTest& Stop) {
  HarvestExport Export(Options, Path, Stop);
  harvest::HarvestRow Row;
  while (Next(Row)) Export.Add(Row);
  return Export.Finish();
}

ExportResult ExportHarvestFile(const std::string& HarvestPath, const ExportOptions& Options,
                               const std::string& Path, const StopTest& Stop) {
  const bool StandardInput = HarvestPath == "-";
  // Standard input is read, never closed.
  const UniqueFd File(StandardInput ? -1 : ::open(HarvestPath.c_str(), O_RDONLY | O_CLOEXEC));
  // Checked before the export is made, so a harvest that cannot be opened leaves the target
  // untouched.
  if (!StandardInput && !File.IsOpen()) throw std::runtime_error(HarvestPath + ": " + std::strerror(errno));
  // Read a block at a time and written a row at a time: memory holds a block
  // and a row, whatever the harvest's size.
  harvest::HarvestStream Stream(StandardInput ? STDIN_FILENO : File.Get());
  HarvestExport Export(Options, Path, Stop);
  harvest::HarvestRow Row;
  std::string_view Bytes;
  try {
    while (Stream.Next(Row, Bytes)) Export.Add(Row);
  } catch (const harvest::HarvestFormatError& Failure) {
    throw harvest::HarvestFormatError(HarvestPath + ": " + Failure.what());
  } catch (const std::system_error& Failure) {
    // ExportError and ExportStopped are not system_errors, so when Add raises them they pass both
    // handlers with their own messages.
    throw std::runtime_error(HarvestPath + ": " + std::strerror(Failure.code().value()));
  }
  return Export.Finish();
}

ExportResult ExportHarvestBytes(const ByteProducer& Produce, const ExportOptions& Options,
                                const std::string& Path, const StopTest& Stop) {
  HarvestExport Export(Options, Path, Stop);
  harvest::HarvestRow Row;
  // Counts on across pieces, so ParseRow gets a row's number in the whole harvest, not in its
  // piece.
  size_t Number = 0;
  Produce([&](std::string_view Rows) {
    for (size_t Pos = 0; Pos < Rows.size();) {
      // ParseRow must move Pos past the row it reads, as the loop has no step of its own.
      harvest::ParseRow(Rows, Pos, Row, ++Number);
      Export.Add(Row);
    }
  });
  return Export.Finish();
}

}  // namespace zelkor::exporting
