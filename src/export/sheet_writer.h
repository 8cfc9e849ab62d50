// The three writers behind ExportHarvest: each takes the header, then the
// rows' cells one at a time, and ends the file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export/export_cells.h"
#include "export/export_harvest.h"

namespace zelkor::exporting {

class SheetWriter {
 public:
  virtual ~SheetWriter() = default;
  virtual void Row(const CellRow& Cells) = 0;
  // Writes what is left; the file is whole afterwards.
  virtual void Finish() = 0;
};

// Where the text forms' bytes go, in pieces of some kilobytes; raises on failure.
using ByteSink = std::function<void(std::string_view Bytes)>;

// UTF-8 with a byte-order mark, a header row, RFC 4180 quoting, CR LF.
std::unique_ptr<SheetWriter> MakeCsvWriter(ByteSink Out, bool FormulaGuard, ExportResult& Result);
// One object per row, the field names as keys.
std::unique_ptr<SheetWriter> MakeJsonLinesWriter(ByteSink Out);
// A workbook at File, its sheet called SheetName; libxlsxwriter's temporary
// files go to TemporaryFolder.
std::unique_ptr<SheetWriter> MakeXlsxWriter(const std::string& File, const std::string& TemporaryFolder,
                                            const std::string& SheetName, ExportResult& Result);

// Gathers bytes and hands them to a sink in pieces.
class SinkBuffer {
 public:
  explicit SinkBuffer(ByteSink Out) : Out_(std::move(Out)) { Buffer_.reserve(kSize + 4096); }
  std::string& Bytes() { return Buffer_; }
  // Hands the bytes over once there are enough of them.
  void Spill() {
    if (Buffer_.size() >= kSize) Flush();
  }
  void Flush() {
    if (!Buffer_.empty()) Out_(Buffer_);
    Buffer_.clear();
  }

 private:
  static constexpr size_t kSize = 64 << 10;
  ByteSink Out_;
  std::string Buffer_;
};

}  // namespace zelkor::exporting
