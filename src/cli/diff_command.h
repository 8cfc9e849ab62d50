// zelkor-cli diff: compares two harvests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/harvest_diff.h"
#include "harvest/harvest_reader.h"

namespace CLI {
class App;
}

namespace zelkor::cli {

// What "diff" and "history diff" share: the key, the report's form and -q.
struct DiffReportOptions {
  std::vector<std::string> KeyNames;  // as given to --key; empty: the default key
  std::string Format = "human";       // "human" (or "text") or "csv"
  bool Quiet = false;                 // print nothing when nothing changed
};

// Adds --key, --format and -q to App.
void AddDiffReportOptions(CLI::App& App, DiffReportOptions& Options);

// The harvest's field names, comma-separated, for help texts and errors.
std::string FieldList();

// Writes a report to standard output, whole. A terminal gets a page's control
// bytes (all but those in Keep) shown as symbols, as the crawl's status lines
// are, so a harvest cannot retitle or clear it; a file or a pipe gets every
// byte.
bool WriteReport(const std::string& Text, std::string_view Keep = "\n");

// The field indexes of KeyNames (the default key when empty); nothing when a
// name is no field, after telling so on standard error under Who.
std::optional<std::vector<size_t>> DiffKey(const std::vector<std::string>& KeyNames, const std::string& Who);

// Compares Old with New and prints the report under the names OldName and
// NewName; notes and trouble go to standard error under Who ("zelkor-cli
// diff"). Returns 0 when nothing changed, 1 when something did, 2 when the
// report could not be written.
int ReportDiff(const std::vector<harvest::HarvestRow>& Old, const std::vector<harvest::HarvestRow>& New,
               const std::string& OldName, const std::string& NewName, const std::vector<size_t>& Key,
               const DiffReportOptions& Options, const std::string& Who);

// The same for a comparison already made.
int ReportDiff(const diff::HarvestDiff& Result, const std::string& OldName, const std::string& NewName,
               const DiffReportOptions& Options, const std::string& Who);

// Runs "diff OLD.csv NEW.csv [--key FIELD,...] [--format human|csv] [-q]"; argv[0]
// is "diff". Returns like diff(1): 0 when the harvests hold the same
// sections, 1 when they differ, 2 on trouble (usage, a file that cannot be
// read or is not a harvest, a closed standard output: ClosedStreams is what
// OpenClosedStandardStreams returned).
int RunDiff(int argc, char** argv, int ClosedStreams = 0);

}  // namespace zelkor::cli
