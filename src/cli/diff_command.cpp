/*
 * Runs the diff subcommand: parse the arguments, resolve the key fields, read both harvests,
 * compare them and print the report. Checks that need no file come first, so a usage mistake ends
 * the run before any reading. The report goes to standard output and notes go to standard error,
 * which keeps CSV output clean for a pipe. The option, key and report steps are separate functions
 * around DiffReportOptions, so another command can reuse them.
 */
#include "cli/diff_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "diff/diff_report.h"
#include "diff/harvest_diff.h"
#include "harvest/harvest_reader.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

constexpr const char* kDescription =
    "Compares two harvests and reports the sections added, removed and changed, field by field.\n"
    "A section is known by its key: by default the six fields of the class page's section key\n"
    "(year, semester, subjectcode, coursecode, divisionscode, classsection).\n"
    "Exit status: 0 no change, 1 changes, 2 trouble.";

void Note(const std::string& Who, const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", Who.c_str(), Text.c_str());
}

// With Keys 1 and Rows 3 the note says "3 rows share 1 key"; without duplicates nothing is
// printed.
void NoteDuplicates(const std::string& Who, const std::string& File, size_t Keys, size_t Rows) {
  if (Keys == 0) return;
  Note(Who, "note: in " + File + ", " + std::to_string(Rows) + " rows share " + std::to_string(Keys) +
                (Keys == 1 ? " key" : " keys") +
                "; rows sharing a key are paired identical ones first, then in file order");
}

}  // namespace

std::string FieldList() {
  std::string names;
  for (size_t i = 0; i < harvest::kFieldCount; ++i) names.append(i ? ", " : "").append(diff::FieldName(i));
  return names;
}

bool WriteReport(const std::string& Text, std::string_view Keep) {
  const std::string Shown = isatty(STDOUT_FILENO) == 1 ? WithControlPictures(Text, Keep) : Text;
  // Success needs the flush too: stdio buffers, so a full disk may show only there. Writing by
  // size keeps zero bytes in the text from cutting it short.
  return std::fwrite(Shown.data(), 1, Shown.size(), stdout) == Shown.size() && std::fflush(stdout) == 0;
}

// CLI11 keeps references to the fields of Options, so Options must live until the parse is over.
void AddDiffReportOptions(CLI::App& App, DiffReportOptions& Options) {
  App.add_option("--key", Options.KeyNames,
                 "fields that identify a section, comma-separated; one of: " + FieldList())
      ->delimiter(',');
  App.add_option("--format", Options.Format,
                 "human (or text): a summary; csv: one row per change (key,field,old,new)")
      ->check(CLI::IsMember({"human", "text", "csv"}))
      ->capture_default_str();
  App.add_flag("-q,--quiet", Options.Quiet, "print nothing when nothing changed");
}

// The indexes keep the order of the names, and a name given twice is kept twice. The first unknown
// name ends the search, so one message is printed even if several are wrong.
std::optional<std::vector<size_t>> DiffKey(const std::vector<std::string>& KeyNames, const std::string& Who) {
  if (KeyNames.empty()) return diff::DefaultKey();
  std::vector<size_t> key;
  for (const std::string& name : KeyNames) {
    const std::optional<size_t> field = diff::FieldIndex(name);
    if (!field) {
      Note(Who, "--key: no field is called '" + name + "'; the fields are " + FieldList());
      return std::nullopt;
    }
    key.push_back(*field);
  }
  return key;
}

int ReportDiff(const std::vector<harvest::HarvestRow>& Old, const std::vector<harvest::HarvestRow>& New,
               const std::string& OldName, const std::string& NewName, const std::vector<size_t>& Key,
               const DiffReportOptions& Options, const std::string& Who) {
  return ReportDiff(diff::CompareHarvests(Old, New, Key), OldName, NewName, Options, Who);
}

int ReportDiff(const diff::HarvestDiff& Result, const std::string& OldName, const std::string& NewName,
               const DiffReportOptions& Options, const std::string& Who) {
  // Quiet also drops the duplicate notes, but only when nothing changed; with one change or more,
  // -q makes no difference.
  if (Options.Quiet && Result.Changes.empty()) return 0;
  NoteDuplicates(Who, OldName, Result.OldDuplicateKeys, Result.OldDuplicateRows);
  NoteDuplicates(Who, NewName, Result.NewDuplicateKeys, Result.NewDuplicateRows);
  // Any format but csv gets the summary, which covers both human and text; the check on --format
  // refuses other words during the parse.
  const std::string report =
      Options.Format == "csv" ? diff::CsvReport(Result) : diff::SummaryReport(Result, OldName, NewName);
  // A failed write returns 2 even when there were changes, so a caller does not take a lost report
  // for a plain 1.
  if (!WriteReport(report)) {
    Note(Who, "cannot write the report");
    return 2;
  }
  return Result.Changes.empty() ? 0 : 1;
}

int RunDiff(int argc, char** argv, int ClosedStreams) {
  const std::string who = "zelkor-cli diff";
  CLI::App app(kDescription, who);
  std::string oldPath, newPath;
  DiffReportOptions options;
  app.add_option("OLD", oldPath, "the earlier harvest (- for standard input)")->required();
  app.add_option("NEW", newPath, "the later harvest (- for standard input)")->required();
  AddDiffReportOptions(app, options);
  try {
    // CallForHelp derives from ParseError, so its handler has to come first, or a request for help
    // would end as a usage error with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The streams catch what CLI11 would print itself, so that ShowEarlyExit gets the text
    // together with the closed streams.
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    return ShowEarlyExit(EarlyExit{status, out.str() + err.str(), true}, ClosedStreams, who, 2);
  } catch (const CLI::ParseError& e) {
    Note(who, std::string(e.what()) + " (see zelkor-cli diff --help)");
    return 2;
  }
  // One stream cannot be read twice: the second harvest would find it already used up.
  if (oldPath == "-" && newPath == "-") {
    Note(who, "only one of OLD and NEW can be standard input");
    return 2;
  }
  const std::optional<std::vector<size_t>> key = DiffKey(options.KeyNames, who);
  if (!key) return 2;
  // ClosedStreams has one bit per descriptor. Standard output is 1, so its mask is 2: a value of 3
  // (input and output) stops here, 4 (standard error alone) does not. The test applies with -q
  // too.
  if ((ClosedStreams & (1 << STDOUT_FILENO)) != 0) {
    // /dev/null stands in for it: a report there would be lost, and the status alone misleads.
    Note(who, "standard output is closed; nothing was compared");
    return 2;
  }

  try {
    // Both harvests are held in memory whole for the comparison. The try also covers comparing and
    // reporting, so a standard exception from any of these steps becomes a note and status 2, not
    // the 1 that means changes.
    const std::vector<harvest::HarvestRow> oldRows = harvest::ReadHarvest(oldPath);
    const std::vector<harvest::HarvestRow> newRows = harvest::ReadHarvest(newPath);
    return ReportDiff(oldRows, newRows, oldPath, newPath, *key, options, who);
  } catch (const std::exception& e) {
    Note(who, e.what());
    return 2;
  }
}

}  // namespace zelkor::cli
