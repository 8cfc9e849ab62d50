// zelkor-cli history: reading the history of harvests, importing earlier
// harvests into it. Each
// subcommand is its options, read into a value before anything runs, and a
// function that runs them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/diff_command.h"
#include "cli/export_command.h"
#include "cli/options.h"
#include "history/history.h"

namespace zelkor::cli {

// A harvest as the command line names it: its id, or "last" or "last~N",
// the latest harvest (of those chosen) or the Nth before it.
struct HarvestRef {
  int64_t Id = 0;               // when Back is nothing
  std::optional<int64_t> Back;  // last~Back
  bool operator==(const HarvestRef&) const = default;
};

// history list [--format text|csv|json] [--complete] [--subjects URL]
struct HistoryListCommand {
  std::string Format = "text";
  bool Complete = false;    // only the harvests that ran whole
  std::string SubjectsURL;  // only this bulletin's harvests; empty: every one
};

// history export ID [-o FILE] [--format harvest|xlsx|csv|jsonl] [--encoding NAME] [--no-formula-guard]
struct HistoryExportCommand {
  HarvestRef Harvest;
  std::string Output = "-";
  // "harvest": the bytes as recorded; otherwise what zelkor-cli export writes.
  std::string Format = "harvest";
  ExportChoices Choices{};
};

// history diff ID1 ID2 [--key ...] [--format ...] [-q] [--complete] [--subjects URL]
struct HistoryDiffCommand {
  HarvestRef Old;
  HarvestRef New;
  // "last" and "last~N" count only the harvests that ran whole.
  bool Complete = false;
  // "last" and "last~N" count only this bulletin's harvests, and an id of
  // another bulletin's is refused; empty: every harvest.
  std::string SubjectsURL;
  DiffReportOptions Report;
  std::vector<size_t> Key;  // the field indexes Report.KeyNames names
};

// history trend --subject CODE | --department CODE | --total | --section KEY [--field NAME]
//               [--subjects URL] [--format text|csv|json]
struct HistoryTrendCommand {
  // What the enrollment counts when no Section, and (both) which bulletin's harvests.
  history::TrendScope Scope;
  std::optional<history::SectionKey> Section;
  size_t Field = 0;  // what Section follows
  std::string Format = "text";
};

// history import FILE --at TIME [--subjects URL] [--departments URL] [--again]
struct HistoryImportCommand {
  std::string File;
  history::UnixTime At = 0;
  std::string SubjectsURL;
  std::string DepartmentsURL;
  // Import a file that a harvest of the same time holds already.
  bool Again = false;
};

// history delete ID... [--yes]
struct HistoryDeleteCommand {
  std::vector<HarvestRef> Harvests;
  // Delete without asking; otherwise asked on the terminal, and refused
  // without one.
  bool Yes = false;
};

// history metadata [--format datasette|markdown]: what the history's tables,
// views and columns hold, for Datasette (metadata.json) or as Markdown.
struct HistoryMetadataCommand {
  std::string Format = "datasette";
};

// One history command line, read.
struct HistoryCommand {
  // --history-file; empty: the default history.
  std::string HistoryPath;
  std::variant<HistoryListCommand, HistoryExportCommand, HistoryDiffCommand, HistoryTrendCommand,
               HistoryImportCommand, HistoryDeleteCommand, HistoryMetadataCommand>
      What;
};

// Reads "history ..." (argv[0] is "history") into a command, or into what to
// print and the status to exit with (help: 0; a usage error: 2). No side
// effects: nothing is opened.
std::variant<HistoryCommand, EarlyExit> ParseHistoryCommand(int argc, const char* const* argv);

// Each subcommand run against the history at HistoryPath (as HistoryFile
// gives it). They print what they read to standard output and their notes to
// standard error, and return the exit status RunHistory describes.
int RunHistoryList(const std::string& HistoryPath, const HistoryListCommand& Command);
int RunHistoryExport(const std::string& HistoryPath, const HistoryExportCommand& Command);
int RunHistoryDiff(const std::string& HistoryPath, const HistoryDiffCommand& Command);
int RunHistoryTrend(const std::string& HistoryPath, const HistoryTrendCommand& Command);
int RunHistoryImport(const std::string& HistoryPath, const HistoryImportCommand& Command);
int RunHistoryDelete(const std::string& HistoryPath, const HistoryDeleteCommand& Command);
// Needs no database: the history's file name names the database in Datasette's form.
int RunHistoryMetadata(const std::string& HistoryPath, const HistoryMetadataCommand& Command);

// Runs "history list|export|diff|trend|import|delete ..."; argv[0] is "history".
// Returns 0 on success; 2 for a usage error, an unknown harvest id, a
// malformed time or key, or a history that does not exist; 1 when the history
// or a file cannot be read or written. "history diff" returns as "diff" does:
// 0 no change, 1 changes, 2 trouble. ClosedStreams is what
// OpenClosedStandardStreams returned: a command that writes to a closed
// standard output fails (1; "history diff": 2) before it does anything.
int RunHistory(int argc, char** argv, int ClosedStreams = 0);

// The history file the options name: HistoryPath, or the default when empty.
std::string HistoryFile(const std::string& HistoryPath);

}  // namespace zelkor::cli
