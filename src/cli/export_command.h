// zelkor-cli export: a harvest as a workbook, a UTF-8 CSV file with a header,
// or JSON Lines, for people and their spreadsheets. The harvest stays as it is.
#pragma once

#include <functional>
#include <string>

#include "export/export_harvest.h"

namespace CLI {
class App;
}

namespace zelkor::cli {

// What "export" and "history export --format" share: the form and how the
// text is read.
struct ExportChoices {
  std::string Format;  // "xlsx", "csv", "jsonl"; empty: from the output's extension
  std::string Encoding;
  bool NoFormulaGuard = false;
};

// Adds --encoding and --no-formula-guard to App.
void AddExportOptions(CLI::App& App, ExportChoices& Choices);

// Runs an export with the options, to the path, under the stop test given.
using ExportRun = std::function<exporting::ExportResult(
    const exporting::ExportOptions& Options, const std::string& Path, const exporting::StopTest& Stop)>;

// Has Run write the export to OutputPath ("-" or any name of standard output:
// standard output) as Choices say, with the sheet called SheetName; messages
// on standard error under Who. The output's checks come first: a format that
// neither --format nor the extension gives, a workbook for standard output or
// an unknown encoding is a usage error (2); a read-only file, a missing folder
// or a closed standard output (ClosedStreams) fails (1) before Next is asked
// for a row. Returns 0, 1 (the harvest cannot be read or is not one, or the
// export cannot be written), 2, or 128 + the signal that stopped it.
int WriteExport(const ExportRun& Run, const ExportChoices& Choices, const std::string& OutputPath,
                const std::string& SheetName, const std::string& Who, int ClosedStreams);

// The same checks alone, before the rows are looked for: the exit status, or 0.
int CheckExport(const ExportChoices& Choices, const std::string& OutputPath, const std::string& Who,
                int ClosedStreams);

// Runs "export HARVEST.csv -o OUT [--format xlsx|csv|jsonl] [--encoding NAME]
// [--no-formula-guard]"; argv[0] is "export". The exit status as WriteExport's,
// and 2 when OUT is the harvest itself.
int RunExport(int argc, char** argv, int ClosedStreams = 0);

}  // namespace zelkor::cli
