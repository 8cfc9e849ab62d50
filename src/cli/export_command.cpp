/*
 * Turns a harvest's CSV into a workbook, a CSV file or JSON Lines, and maps whatever happens to an
 * exit status. RunExport parses the arguments, refuses to write over the harvest and hands
 * WriteExport a callback that reads the harvest file. WriteExport does not know where the rows
 * come from: it checks the output, fills in the options, runs the callback under a stop test
 * driven by signals, and turns its result or exception into notes and a status. CheckExport holds
 * the checks that must pass first, so that a bad request ends before a row is read.
 */
#include "cli/export_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "crawl/preflight.h"
#include "export/export_format.h"
#include "export/text_decoder.h"
#include "harvest/harvest_reader.h"
#include "output/output_file.h"
#include "sys/file_io.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

// Only RunExport passes this name on. CheckExport and WriteExport take theirs as Who, so that
// another command can report under its own.
constexpr const char* kWho = "zelkor-cli export";

constexpr const char* kDescription =
    "Writes a harvest for people: a workbook (XLSX), a UTF-8 CSV file or JSON Lines, with a header row of\n"
    "the 19 field names in record order (course ... callnumber). The harvest itself stays byte for byte\n"
    "as the crawl wrote it; the export is a separate file in which:\n"
    "  - text is UTF-8: bytes that are valid UTF-8 stay as they are, others are read as Windows-1252\n"
    "    (or as --encoding says); HTML character references (&amp; &#39; &#x2019; &eacute;) are decoded;\n"
    "  - students and year are numbers where they are digits; every other field is text, so codes keep\n"
    "    their leading zeros (001);\n"
    "  - no cell is ever a formula: the workbook's cells are text or numbers, and in the CSV file a cell\n"
    "    that begins with = + - @, a tab or a carriage return gets a ' before it, as a spreadsheet would\n"
    "    otherwise run it (a class page could carry =HYPERLINK(...) as its instructor).\n"
    "Exit status: 0 done, 1 the harvest cannot be read or is not one, or the export cannot be written\n"
    "(a read-only file, a missing folder, a full disk, standard output closed), 2 usage (no format, an\n"
    "unknown encoding, the output is the harvest itself), 130/143/129 stopped by a signal (nothing is\n"
    "left behind; an existing file stays as it was).";

// Goes to standard error because standard output may be carrying the export itself. Who and Text
// are arguments of the format, not part of it, so a % in a path prints as it is.
void Note(const std::string& Who, const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", Who.c_str(), Text.c_str());
}

// Built at the first call, which WriteExport makes only once its checks have passed; later calls
// get the same object until the process ends.
StopOnSignals& Signals() {
  static StopOnSignals Instance;
  return Instance;
}

// The shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM (15) gives
// 143. 0 means that no signal was recorded, and counts as a plain failure, 1.
int SignalStatus(int Signal) {
  return Signal == 0 ? 1 : 128 + Signal;
}

// The format Choices and OutputPath give, or nothing after saying why (usage).
std::optional<exporting::Format> ChosenFormat(const ExportChoices& Choices, const std::string& OutputPath,
                                              const std::string& Who) {
  // An explicit --format wins over the extension: -o out.csv --format jsonl writes JSON Lines into
  // out.csv.
  if (!Choices.Format.empty()) {
    const auto Chosen = exporting::FormatNamed(Choices.Format);
    if (!Chosen)
      Note(Who, "--format: expected xlsx, csv or jsonl; got '" + WithControlPictures(Choices.Format) + "'");
    return Chosen;
  }
  // Asked before the extension is looked at, since standard output has none to go by and the user
  // needs a different hint than for a file.
  if (NamesDescriptorOne(OutputPath)) {
    Note(Who, "--format: say which format standard output gets: csv or jsonl");
    return std::nullopt;
  }
  const auto Chosen = exporting::FormatOfPath(OutputPath);
  if (!Chosen) {
    Note(Who,
         "--format: " + WithControlPictures(OutputPath) +
             " does not end in .xlsx, .csv or .jsonl; say which format it gets with --format xlsx|csv|jsonl");
  }
  return Chosen;
}

}  // namespace

// The options are bound to the fields of Choices by reference and filled in during the parse, so
// Choices must outlive App's parsing.
void AddExportOptions(CLI::App& App, ExportChoices& Choices) {
  App.add_option("--encoding", Choices.Encoding,
                 "the harvest's encoding, an iconv name such as ISO-8859-2 (iconv --list); default: UTF-8 "
                 "where the bytes are valid UTF-8, else Windows-1252")
      ->option_text("NAME");
  App.add_flag(
      "--no-formula-guard", Choices.NoFormulaGuard,
      "CSV: write cells that begin with = + - @, a tab or a carriage return as they are, without the "
      "leading ' that keeps a spreadsheet from running them as formulas (for a program that reads "
      "the file, not for a spreadsheet)");
}

// Usage errors (2) are looked for before the state of the output (1), so a command line that is
// wrong in itself gets 2 even when its file could not be written either.
int CheckExport(const ExportChoices& Choices, const std::string& OutputPath, const std::string& Who,
                int ClosedStreams) {
  const std::optional<exporting::Format> Form = ChosenFormat(Choices, OutputPath, Who);
  if (!Form) return 2;
  const bool ToStandardOutput = NamesDescriptorOne(OutputPath);
  if (*Form == exporting::Format::Xlsx && ToStandardOutput) {
    Note(Who,
         "-o: a workbook is a binary file; name a file ending in .xlsx, or export csv or jsonl to "
         "standard output");
    return 2;
  }
  // The decoder is built only to see whether its constructor takes the encoding's name, and is
  // then dropped. Only UnknownEncoding is a usage error here; another exception passes to the
  // caller.
  try {
    exporting::TextDecoder Check(Choices.Encoding);
  } catch (const exporting::UnknownEncoding& e) {
    Note(Who, std::string("--encoding: ") + e.what());
    return 2;
  }
  // ClosedStreams has one bit per descriptor: standard output is 1, so its bit is 1 << 1 = 2. A
  // value of 4 would mean standard error alone and does not stop the export.
  if (ToStandardOutput && (ClosedStreams & (1 << STDOUT_FILENO)) != 0) {
    // /dev/null stands in for it: the export would be lost without a word.
    Note(Who, "standard output is closed; nothing was written");
    return 1;
  }
  if (!ToStandardOutput) {
    // As a crawl's output: a read-only file is refused, not replaced.
    if (const auto Problem = TOutputFile::CheckWritable(OutputPath)) {
      Note(Who, "cannot write " + WithControlPictures(OutputPath) + ": " + *Problem);
      return 1;
    }
  }
  return 0;
}

int WriteExport(const ExportRun& Run, const ExportChoices& Choices, const std::string& OutputPath,
                const std::string& SheetName, const std::string& Who, int ClosedStreams) {
  // Status 0 also means that ChosenFormat found a format for these same arguments, which is why
  // its result can be dereferenced below without a test.
  if (const int Status = CheckExport(Choices, OutputPath, Who, ClosedStreams)) return Status;
  exporting::ExportOptions Options;
  Options.Form = *ChosenFormat(Choices, OutputPath, Who);
  Options.Encoding = Choices.Encoding;
  Options.FormulaGuard = !Choices.NoFormulaGuard;
  Options.SheetName = SheetName;
  const bool ToStandardOutput = NamesDescriptorOne(OutputPath);
  StopOnSignals& Stop = Signals();
  try {
    // Whatever name standard output was given, Run sees it as "-", so it has one spelling to
    // handle. The lambda lets the export ask, as it goes, whether a signal has come.
    const exporting::ExportResult Result =
        Run(Options, ToStandardOutput ? "-" : OutputPath, [&Stop] { return Stop.StopRequested(); });
    if (Result.GuardedCells > 0) {
      Note(Who, Plural(Result.GuardedCells, "cell", "cells") +
                    " began as a formula does and got a leading ' so that a spreadsheet shows them as text "
                    "(--no-formula-guard writes them as they are)");
    }
    if (Result.CutCells > 0) {
      Note(Who, Plural(Result.CutCells, "cell was", "cells were") +
                    " cut to the 32,767 characters a spreadsheet cell holds (the harvest keeps them whole)");
    }
    Note(Who, Plural(Result.Rows, "row", "rows") + " written to " +
                  (ToStandardOutput ? std::string("standard output") : WithControlPictures(OutputPath)) +
                  " as " + exporting::FormatName(Options.Form));
    return 0;
  } catch (const exporting::ExportStopped&) {
    Note(Who, "stopped; nothing was exported" +
                  std::string(
                      ToStandardOutput ? "" : ", and " + WithControlPictures(OutputPath) + " is as it was"));
    // After Ctrl-C this gives 130. The handler stands ahead of the one for std::exception, so that
    // a stop is not reported as an ordinary failure with status 1.
    return SignalStatus(Stop.Received());
  } catch (const std::exception& e) {
    Note(Who, WithControlPictures(e.what()));
    return 1;
  }
}

int RunExport(int argc, char** argv, int ClosedStreams) {
  CLI::App app(kDescription, kWho);
  std::string harvestPath, outputPath;
  ExportChoices choices;
  app.add_option("HARVEST", harvestPath, "the harvest's CSV file (- for standard input)")->required();
  app.add_option("-o,--output", outputPath,
                 "the export; - for standard output (csv or jsonl). A file is written beside its target and "
                 "moved into place once complete")
      ->option_text("FILE")
      ->required();
  app.add_option(
         "--format", choices.Format,
         "xlsx: a workbook, one sheet named after the harvest, header frozen, with an autofilter; "
         "csv: UTF-8 with a byte-order mark, CR LF, RFC 4180 quoting; jsonl: one JSON object per row, "
         "the field names as keys. Default: from the extension of -o")
      ->option_text("xlsx|csv|jsonl")
      ->check(CLI::IsMember({"xlsx", "csv", "jsonl"}));
  AddExportOptions(app, choices);
  try {
    // In CLI11 a request for help is itself a ParseError, so CallForHelp has to be caught first;
    // otherwise --help would end as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    return ShowEarlyExit(EarlyExit{status, out.str() + err.str(), true}, ClosedStreams, kWho);
  } catch (const CLI::ParseError& e) {
    Note(kWho, std::string(e.what()) + " (see zelkor-cli export --help)");
    return 2;
  }
  // The finished export is moved over its target, which would destroy the harvest if both were one
  // file. The test is left out where either side is a standard stream, as there is no second file
  // to compare.
  if (harvestPath != "-" && !NamesDescriptorOne(outputPath) && SameFile(harvestPath, outputPath)) {
    Note(kWho,
         "-o: " + WithControlPictures(outputPath) + " is the harvest itself; the export goes beside it");
    return 2;
  }
  // WriteExport runs these checks again, but a failure has already returned from here, so its
  // message is printed once.
  if (const int Status = CheckExport(choices, outputPath, kWho, ClosedStreams)) return Status;

  // Holds harvestPath by reference, which is enough because the callback is used only inside this
  // function's WriteExport call.
  const ExportRun run = [&harvestPath](const exporting::ExportOptions& Options, const std::string& Path,
                                       const exporting::StopTest& Stop) {
    return exporting::ExportHarvestFile(harvestPath, Options, Path, Stop);
  };
  const std::string stem = harvestPath == "-" ? std::string() : NameOf(harvestPath);
  // The sheet's name loses only the last extension: in fall.2004.csv the last dot is at index 9,
  // which leaves fall.2004. Without a dot rfind gives npos and substr keeps the whole name.
  return WriteExport(run, choices, outputPath, stem.substr(0, stem.rfind('.')), kWho, ClosedStreams);
}

}  // namespace zelkor::cli
