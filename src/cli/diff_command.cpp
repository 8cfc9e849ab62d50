#include "cli/diff_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "diff/diff_report.h"
#include "diff/harvest_diff.h"
#include "diff/harvest_reader.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

constexpr const char* kDescription =
    "Compares two harvests and reports the sections added, removed and changed, field by field.\n"
    "A section is known by its key: by default the six fields of the class page's section key\n"
    "(year, semester, subjectcode, coursecode, divisionscode, classsection).\n"
    "Exit status: 0 no change, 1 changes, 2 trouble.";

std::string FieldList() {
  std::string names;
  for (size_t i = 0; i < diff::kFieldCount; ++i) names.append(i ? ", " : "").append(diff::FieldName(i));
  return names;
}

void Note(const std::string& Text) {
  std::fprintf(stderr, "zelkor-cli diff: %s\n", Text.c_str());
}

void NoteDuplicates(const std::string& File, size_t Keys, size_t Rows) {
  if (Keys == 0) return;
  Note("note: in " + File + ", " + std::to_string(Rows) + " rows share " + std::to_string(Keys) +
       (Keys == 1 ? " key" : " keys") +
       "; rows sharing a key are paired identical ones first, then in file order");
}

// A terminal gets the report with a page's control bytes shown as symbols, as
// the crawl's status lines are, so a harvest cannot retitle or clear it; a
// file or a pipe gets every byte.
bool WriteAll(const std::string& Text) {
  const std::string Shown = isatty(STDOUT_FILENO) == 1 ? WithControlPictures(Text, "\n") : Text;
  return std::fwrite(Shown.data(), 1, Shown.size(), stdout) == Shown.size() && std::fflush(stdout) == 0;
}

}  // namespace

int RunDiff(int argc, char** argv) {
  CLI::App app(kDescription, "zelkor-cli diff");
  std::string oldPath, newPath, format = "human";
  std::vector<std::string> keyNames;
  app.add_option("OLD", oldPath, "the earlier harvest (- for standard input)")->required();
  app.add_option("NEW", newPath, "the later harvest (- for standard input)")->required();
  app.add_option("--key", keyNames, "fields that identify a section, comma-separated; one of: " + FieldList())
      ->delimiter(',');
  app.add_option("--format", format, "human: a summary; csv: one row per change (key,field,old,new)")
      ->check(CLI::IsMember({"human", "csv"}))
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Note(std::string(e.what()) + " (see zelkor-cli diff --help)");
    return 2;
  }
  if (oldPath == "-" && newPath == "-") {
    Note("only one of OLD and NEW can be standard input");
    return 2;
  }

  std::vector<size_t> key = diff::DefaultKey();
  if (!keyNames.empty()) {
    key.clear();
    for (const std::string& name : keyNames) {
      const std::optional<size_t> field = diff::FieldIndex(name);
      if (!field) {
        Note("--key: no field is called '" + name + "'; the fields are " + FieldList());
        return 2;
      }
      key.push_back(*field);
    }
  }

  try {
    const std::vector<diff::HarvestRow> oldRows = diff::ReadHarvest(oldPath);
    const std::vector<diff::HarvestRow> newRows = diff::ReadHarvest(newPath);
    const diff::HarvestDiff result = diff::CompareHarvests(oldRows, newRows, key);
    NoteDuplicates(oldPath, result.OldDuplicateKeys, result.OldDuplicateRows);
    NoteDuplicates(newPath, result.NewDuplicateKeys, result.NewDuplicateRows);
    const std::string report =
        format == "csv" ? diff::CsvReport(result) : diff::SummaryReport(result, oldPath, newPath);
    if (!WriteAll(report)) {
      Note("cannot write the report");
      return 2;
    }
    return result.Changes.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    Note(e.what());
    return 2;
  }
}

}  // namespace zelkor::cli
