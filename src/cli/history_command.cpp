/*
 * Reads a "history ..." command line into a typed value and then runs it. ParseHistoryCommand lets
 * CLI11 fill a Words with raw text, and Checked turns that into the one command that was chosen,
 * or into an EarlyExit that holds a message and a status. Nothing is opened until both have
 * succeeded, so a malformed id, time or key cannot leave work half done. RunHistory then makes
 * sure that standard output can take the result, settles which history file is meant, and passes
 * the command to the function for its type, whose return value becomes the exit status.
 */
#include "cli/history_command.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/unattended.h"
#include "crawl/preflight.h"
#include "diff/harvest_diff.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

constexpr const char* kWho = "zelkor-cli history";

constexpr const char* kDescription =
    "Reads the history of harvests that crawls run with --history recorded, and imports earlier harvests\n"
    "into it. The history is an SQLite file, by default $XDG_DATA_HOME/zelkor/history.sqlite\n"
    "(~/.local/share/zelkor/history.sqlite).\n"
    "Exit status: 0 done, 1 the history or a file could not be read or written, 2 usage (an unknown id, a\n"
    "malformed time or key); history diff exits as diff does: 0 no change, 1 changes, 2 trouble.";

// Gives the message its prefix and line end but prints nothing: RunHistory hands the result to
// ShowEarlyExit, which keeps parsing free of side effects.
EarlyExit Usage(const std::string& Text) {
  return {kUsage, std::string(kWho) + ": " + Text + "\n"};
}

// A harvest id as typed; what is expected otherwise.
std::optional<int64_t> ParseId(const std::string& Text) {
  // from_chars takes no leading space or plus sign and reports overflow as an error, so a number
  // too big for int64_t is refused, not wrapped.
  int64_t id = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), id);
  // The end must be the end of the text, or "3x" would pass as 3. Ids start at 1, so "0" and "-3"
  // are refused too.
  if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || id < 1) return std::nullopt;
  return id;
}

// Used for each place that takes a harvest's id, so it names all the forms ParseRef accepts, not
// just the number.
std::string IdProblem(const std::string& Text) {
  return "expected a harvest id, a whole number such as 3 (zelkor-cli history list shows them), or last or "
         "last~N; got '" +
         WithControlPictures(Text) + "'";
}

// "3", "last" or "last~2"; nothing for anything else.
std::optional<HarvestRef> ParseRef(const std::string& Text) {
  // The same value that "last~0" gives. Id stays 0, which ParseId never returns, and Back being
  // set is what marks the reference as relative.
  if (Text == "last") return HarvestRef{0, 0};
  // With a start of 0, rfind can match only at the beginning, so this is a prefix test. "last~2"
  // leaves "2" to parse, and Back becomes 2.
  if (Text.rfind("last~", 0) == 0) {
    const std::string Count = Text.substr(5);
    int64_t back = 0;
    const auto [end, error] = std::from_chars(Count.data(), Count.data() + Count.size(), back);
    // "last~" without a number, "last~-1" and "last~2x" all end here. They are refused at once and
    // not tried as plain ids.
    if (Count.empty() || error != std::errc() || end != Count.data() + Count.size() || back < 0)
      return std::nullopt;
    return HarvestRef{0, back};
  }
  const std::optional<int64_t> id = ParseId(Text);
  if (!id) return std::nullopt;
  return HarvestRef{*id, std::nullopt};
}

// The raw words of each subcommand, before they are checked.
struct Words {
  // CLI11 writes straight into these members during the parse. One string takes --history-file
  // from before and after the subcommand's name.
  std::string HistoryFile;
  // The initial values here and below are the defaults for options left out; those registered with
  // capture_default_str are shown in the help as well.
  std::string ListFormat = "text";
  std::string ExportId, ExportPath = "-", ExportFormat = "harvest";
  ExportChoices Export;
  bool ListComplete = false;
  std::string OldId, NewId;
  bool DiffComplete = false;
  DiffReportOptions Diff;
  bool SubjectGiven = false;  // --subject, even an empty one
  std::vector<std::string> DeleteIds;
  bool DeleteYes = false;
  std::string Subject, Department, Section, FieldName = "students", TrendFormat = "text";
  bool Total = false;
  // Kept for the same reason as SubjectGiven: the string alone cannot tell an option that was left
  // out from one given an empty value.
  bool DepartmentGiven = false;
  std::string ListSubjects, DiffSubjects, TrendSubjects;
  std::string ImportPath, ImportAt, SubjectsURL, DepartmentsURL;
  bool ImportAgain = false;
  std::string MetadataFormat = "datasette";
};

// Each App converts to true if the parse met that subcommand. Exactly one is required, so the
// order of the tests does not matter, and import, which is not passed in, is what remains when
// none of them holds.
std::variant<HistoryCommand, EarlyExit> Checked(const Words& W, const CLI::App& List, const CLI::App& Export,
                                                const CLI::App& Diff, const CLI::App& Trend,
                                                const CLI::App& Delete, const CLI::App& Metadata) {
  HistoryCommand command;
  command.HistoryPath = W.HistoryFile;
  // Nothing is left to check for list, as the parser has already limited its format to the known
  // words.
  if (List) {
    command.What = HistoryListCommand{W.ListFormat, W.ListComplete, W.ListSubjects};
    return command;
  }
  if (Export) {
    const std::optional<HarvestRef> harvest = ParseRef(W.ExportId);
    if (!harvest) return Usage(IdProblem(W.ExportId));
    // The format travels beside the export choices and not inside them, because "harvest" is a
    // word that only this command knows.
    command.What = HistoryExportCommand{*harvest, W.ExportPath, W.ExportFormat, W.Export};
    return command;
  }
  if (Metadata) {
    command.What = HistoryMetadataCommand{W.MetadataFormat};
    return command;
  }
  if (Delete) {
    HistoryDeleteCommand deleting;
    // Every id is read before the command is returned, so "delete 3 x 5" is a usage error about x
    // and 3 is not deleted. The order typed and any repeats are kept.
    for (const std::string& text : W.DeleteIds) {
      const std::optional<HarvestRef> harvest = ParseRef(text);
      if (!harvest) return Usage(IdProblem(text));
      deleting.Harvests.push_back(*harvest);
    }
    deleting.Yes = W.DeleteYes;
    command.What = std::move(deleting);
    return command;
  }
  if (Diff) {
    HistoryDiffCommand diff;
    diff.Report = W.Diff;
    // Field names become indexes in the order given. The first unknown name ends the command, and
    // that happens before the two ids are looked at.
    for (const std::string& name : W.Diff.KeyNames) {
      const std::optional<size_t> field = diff::FieldIndex(name);
      if (!field)
        return EarlyExit{kUsage, std::string(kWho) + " diff: --key: no field is called '" + name +
                                     "'; the fields are " + FieldList() + "\n"};
      diff.Key.push_back(*field);
    }
    // Runs after the loop, so the default key applies only when no --key was given and is never
    // mixed with named fields.
    if (diff.Key.empty()) diff.Key = diff::DefaultKey();
    // Both are read first, then reported in turn: if both ids are malformed, the message is about
    // the first.
    const std::optional<HarvestRef> first = ParseRef(W.OldId), second = ParseRef(W.NewId);
    if (!first) return Usage(IdProblem(W.OldId));
    if (!second) return Usage(IdProblem(W.NewId));
    diff.Old = *first;
    diff.New = *second;
    diff.Complete = W.DiffComplete;
    diff.SubjectsURL = W.DiffSubjects;
    command.What = std::move(diff);
    return command;
  }
  if (Trend) {
    HistoryTrendCommand trend;
    trend.Format = W.TrendFormat;
    // Set ahead of the branches because the choice of bulletin applies to a section's trend as
    // much as to a sum over a code.
    trend.Scope.SubjectsURL = W.TrendSubjects;
    // An empty --section counts as not given and is refused here, while an empty --subject or
    // --department passes, since those two are judged by their presence.
    if (!W.SubjectGiven && !W.DepartmentGiven && !W.Total && W.Section.empty())
      return Usage("trend: expected --subject CODE, --department CODE, --total or --section KEY");
    // The parser lets only one of the four scopes through, so the order of these branches never
    // decides between two of them.
    if (W.DepartmentGiven) {
      trend.Scope.What = history::TrendScope::Kind::kDepartment;
      trend.Scope.Code = W.Department;
    } else if (W.Total) {
      trend.Scope.What = history::TrendScope::Kind::kBulletin;
    } else if (!W.SubjectGiven) {
      // Reached only with a Section that is not empty, as the test above has returned for the case
      // where nothing was given. Section being set is what marks the trend as following one field
      // and not a sum.
      trend.Section = history::ParseSectionKey(W.Section);
      if (!trend.Section) {
        return Usage(
            "--section: expected YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION, six values "
            "separated by '/' as the harvest holds them, such as 2004/fall/ENGL/1010/A/001 (a '/' or '\\' "
            "inside a value written \\/ or \\\\); got '" +
            WithControlPictures(W.Section) + "'");
      }
      // The default, "students", goes through the same lookup as a typed name, so Field is an
      // index in either case.
      const std::optional<size_t> field = diff::FieldIndex(W.FieldName);
      if (!field)
        return Usage("--field: no field is called '" + WithControlPictures(W.FieldName) +
                     "'; the fields are " + FieldList());
      trend.Field = *field;
    } else {
      trend.Scope.What = history::TrendScope::Kind::kSubject;
      trend.Scope.Code = W.Subject;
    }
    command.What = std::move(trend);
    return command;
  }
  // No flag is tested for import: the parser demands one subcommand, and the other six have
  // returned by now.
  HistoryImportCommand import;
  import.File = W.ImportPath;
  // The text is turned into a time here so that a malformed one is a usage error before the file
  // or the history is touched.
  const std::optional<history::UnixTime> at = history::ParseUtc(W.ImportAt);
  if (!at) {
    return Usage(
        "--at: expected a time such as 2026-09-14, 2026-09-14T06:30 or 2026-09-14T06:30:00Z (UTC unless it "
        "ends "
        "in +HH:MM or -HH:MM); got '" +
        WithControlPictures(W.ImportAt) + "'");
  }
  import.At = *at;
  // Both URLs are optional, so an empty one is skipped and stays empty in the command. The
  // option's name is carried along to say in the message which of the two is wrong.
  for (const auto& [option, url] :
       {std::pair{"--subjects", &W.SubjectsURL}, {"--departments", &W.DepartmentsURL}}) {
    if (url->empty()) continue;
    if (const auto problem = URLProblem(*url)) return Usage(std::string(option) + ": " + *problem);
  }
  import.SubjectsURL = W.SubjectsURL;
  import.DepartmentsURL = W.DepartmentsURL;
  import.Again = W.ImportAgain;
  command.What = std::move(import);
  return command;
}

}  // namespace

// The default is worked out only when no file was named, so --history-file also works where no
// default can be found.
std::string HistoryFile(const std::string& HistoryPath) {
  if (!HistoryPath.empty()) return HistoryPath;
  try {
    return history::DefaultHistoryPath();
  } catch (const history::NoDefaultHistoryError& e) {
    // Adds the way out to the message and changes the type to runtime_error, which RunHistory
    // catches as a std::exception and prints. Other exceptions pass through as they are.
    throw std::runtime_error(std::string(e.what()) + "; name a file with --history-file");
  }
}

std::variant<HistoryCommand, EarlyExit> ParseHistoryCommand(int argc, const char* const* argv) {
  // Declared before the App, whose options hold references to its members, and read by Checked
  // once the parse has filled it.
  Words w;
  CLI::App app(kDescription, kWho);
  // Exactly one subcommand, neither none nor two. Checked relies on this when it takes import as
  // the remaining case.
  app.require_subcommand(1);
  // --history-file before the command's name or after it, in its help too.
  const auto takesHistoryFile = [&w](CLI::App& App) {
    App.add_option("--history-file", w.HistoryFile,
                   "the history's SQLite file (default: $XDG_DATA_HOME/zelkor/history.sqlite)")
        ->option_text("PATH");
  };
  takesHistoryFile(app);
  // --subjects of list and trend: only one bulletin's harvests.
  const auto takesSubjects = [](CLI::App& App, std::string& URL) {
    App.add_option(
           "--subjects", URL,
           "only the harvests of the bulletin whose subject index is URL (a history may hold several)")
        ->option_text("URL");
  };

  CLI::App* list = app.add_subcommand("list",
                                      "one line per harvest: id, finished time (UTC), rows, skipped, "
                                      "subjects URL; oldest first");
  list->add_option("--format", w.ListFormat, "text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();
  list->add_flag("--complete", w.ListComplete,
                 "only the harvests that ran whole: no class skipped, no download failed");
  takesSubjects(*list, w.ListSubjects);

  CLI::App* exporting = app.add_subcommand(
      "export",
      "write the CSV file of harvest ID, byte for byte as that harvest wrote it, or (--format) an export "
      "for spreadsheets as zelkor-cli export writes one");
  exporting->add_option("ID", w.ExportId, "the harvest's id (see history list), or last or last~N")
      ->required();
  exporting->add_option("-o,--output", w.ExportPath, "write to FILE instead of standard output")
      ->option_text("FILE");
  // Bound to ExportFormat and not to the Format inside w.Export, since AddExportOptions registers
  // only the encoding and the formula guard.
  exporting
      ->add_option(
          "--format", w.ExportFormat,
          "harvest: the CSV file byte for byte; xlsx, csv or jsonl: decoded, typed and with a header "
          "row, as zelkor-cli export writes them (see zelkor-cli export --help)")
      ->check(CLI::IsMember({"harvest", "xlsx", "csv", "jsonl"}))
      ->capture_default_str();
  AddExportOptions(*exporting, w.Export);

  CLI::App* diffing = app.add_subcommand(
      "diff", "compare harvests ID1 and ID2 as zelkor-cli diff compares their two exported files");
  diffing
      ->add_option("ID1", w.OldId, "the earlier harvest's id, or last~N: the Nth harvest before the latest")
      ->required();
  diffing->add_option("ID2", w.NewId, "the later harvest's id, or last: the latest harvest")->required();
  AddDiffReportOptions(*diffing, w.Diff);
  diffing->add_flag("--complete", w.DiffComplete,
                    "last and last~N count only the harvests that ran whole (no class skipped, no download "
                    "failed)");
  diffing
      ->add_option("--subjects", w.DiffSubjects,
                   "last and last~N count only the harvests of the bulletin whose subject index is URL, and "
                   "an id of another bulletin's harvest is refused")
      ->option_text("URL");

  CLI::App* trend = app.add_subcommand("trend",
                                       "one line per harvest: a subject's sections and enrollment, or "
                                       "one field of one section");
  // --subject and --department: the sections of one code and the sum of their students.
  const auto codeOption = [trend](const std::string& Name, std::string& Code, const std::string& What) {
    // The Option is returned so that it can be put among the scopes that exclude each other and be
    // counted after the parse.
    return trend
        ->add_option(Name, Code, What + ": its sections and the sum of their students in each harvest")
        ->option_text("CODE");
  };
  CLI::Option* subjectOption =
      codeOption("--subject", w.Subject, "the subject's code (subjectcode), such as ENGL");
  CLI::Option* sectionOption =
      trend
          ->add_option("--section", w.Section,
                       "the section YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION, such as "
                       "2004/fall/ENGL/1010/A/001: its --field in each harvest, nothing where it was absent; "
                       "a '/' inside a value is written \\/, a '\\' is written \\\\")
          ->option_text("KEY");
  CLI::Option* departmentOption =
      codeOption("--department", w.Department, "the department's code (departmentcode), such as LIFE");
  CLI::Option* totalOption =
      trend->add_flag("--total", w.Total, "every section of the bulletin and the sum of their students");
  const std::vector<CLI::Option*> scopes = {subjectOption, departmentOption, totalOption, sectionOption};
  // Declares each of the four scopes incompatible with the other three, so --subject ENGL --total
  // is a parse error and Checked sees one scope at most.
  for (CLI::Option* one : scopes)
    for (CLI::Option* other : scopes)
      if (one != other) one->excludes(other);
  // The needs() at the end makes --field without --section a usage error, because the other scopes
  // follow no single field and would ignore it.
  trend->add_option("--field", w.FieldName, "the field --section follows; one of: " + FieldList())
      ->option_text("NAME")
      ->capture_default_str()
      ->needs(sectionOption);
  takesSubjects(*trend, w.TrendSubjects);
  trend->add_option("--format", w.TrendFormat, "text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();

  CLI::App* importing = app.add_subcommand(
      "import",
      "record an earlier harvest's CSV file as a harvest finished at TIME, so that the history can "
      "start from files you already have");
  importing->add_option("FILE", w.ImportPath, "the harvest's CSV file")->required();
  importing
      ->add_option(
          "--at", w.ImportAt,
          "when it was harvested: 2026-09-14, 2026-09-14T06:30 or 2026-09-14T06:30:00Z; UTC unless it "
          "ends in +HH:MM or -HH:MM")
      ->option_text("TIME")
      ->required();
  importing->add_option("--subjects", w.SubjectsURL, "the subjects URL it was harvested from")
      ->option_text("URL");
  importing->add_option("--departments", w.DepartmentsURL, "the departments URL it was harvested from")
      ->option_text("URL");
  importing->add_flag("--again", w.ImportAgain,
                      "import it even when a harvest holds the same file at the same time already");

  CLI::App* deleting = app.add_subcommand(
      "delete", "remove harvests from the history, with what only they held; asks first on a terminal");
  // Bound to a vector, so one command can name several harvests; required() asks for at least one.
  deleting->add_option("ID", w.DeleteIds, "the harvests' ids (see history list), or last or last~N")
      ->required();
  deleting->add_flag("-y,--yes", w.DeleteYes, "delete without asking (for scripts)");

  CLI::App* metadata = app.add_subcommand(
      "metadata",
      "print what the history's tables, views and columns hold, as Datasette's metadata.json (datasette "
      "history.sqlite -m metadata.json) or as Markdown, and the example queries; reads no history");
  metadata->add_option("--format", w.MetadataFormat, "datasette or markdown")
      ->check(CLI::IsMember({"datasette", "markdown"}))
      ->capture_default_str();

  // A CLI11 subcommand does not take its parent's options by default, so each gets its own
  // --history-file, all bound to the same string. A new subcommand has to be added to this list
  // too.
  for (CLI::App* command : {list, exporting, diffing, trend, importing, deleting, metadata})
    takesHistoryFile(*command);

  try {
    // Both requests for help are ParseErrors in CLI11 and must be caught before the general
    // handler, or they would come out as usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    return EarlyExit{status, out.str() + err.str(), true};
  } catch (const CLI::CallForAllHelp& e) {
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    return EarlyExit{status, out.str() + err.str(), true};
  } catch (const CLI::ParseError& e) {
    return Usage(std::string(e.what()) + " (see zelkor-cli history --help)");
  }
  // The counts exist only after the parse. They tell --subject "" from no --subject at all, which
  // the empty string in w.Subject cannot.
  w.SubjectGiven = subjectOption->count() > 0;
  w.DepartmentGiven = departmentOption->count() > 0;
  return Checked(w, *list, *exporting, *diffing, *trend, *deleting, *metadata);
}

int RunHistory(int argc, char** argv, int ClosedStreams) {
  // A history grown past the limit on file size (ulimit -f) is a failed
  // write that says so, not a process killed half-way.
  (void)signal(SIGXFSZ, SIG_IGN);
  // The result is either a command or an exit already decided, such as help or a usage error. The
  // second is dealt with first, so the std::get below always finds a command.
  const std::variant<HistoryCommand, EarlyExit> parsed = ParseHistoryCommand(argc, argv);
  if (const auto* early = std::get_if<EarlyExit>(&parsed)) return ShowEarlyExit(*early, ClosedStreams, kWho);
  const HistoryCommand& command = std::get<HistoryCommand>(parsed);
  // Trouble in "history diff" is 2, as in "diff", where 1 means changes.
  const bool diffing = std::holds_alternative<HistoryDiffCommand>(command.What);
  const int failed = diffing ? 2 : 1;
  const auto* exporting = std::get_if<HistoryExportCommand>(&command.What);
  // Import and delete are let through with a closed standard output, and so is an export to a
  // file. List, diff, trend, metadata and an export to "-" are not, as their result would go
  // there.
  const bool writesStandardOutput = !std::holds_alternative<HistoryImportCommand>(command.What) &&
                                    !std::holds_alternative<HistoryDeleteCommand>(command.What) &&
                                    (!exporting || NamesDescriptorOne(exporting->Output));
  // Tests the bit 1 << 1 = 2, so a value of 3 (standard input and output closed) stops the command
  // and 4 (standard error alone) does not. This comes before the history's path is even worked
  // out.
  if ((ClosedStreams & (1 << STDOUT_FILENO)) != 0 && writesStandardOutput) {
    // /dev/null stands in for it: whatever went there would be lost without a word.
    std::fprintf(stderr, "%s: standard output is closed; nothing was written\n", kWho);
    return failed;
  }
  std::string path;
  try {
    path = HistoryFile(command.HistoryPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kWho, e.what());
    return failed;
  }
  // Picks the function by the command's type at compile time. A type added to the variant needs
  // its own branch: without one the lambda would return void for it, and std::visit, which needs
  // one return type for all alternatives, would not compile.
  return std::visit(
      [&path](const auto& What) {
        using T = std::decay_t<decltype(What)>;
        if constexpr (std::is_same_v<T, HistoryListCommand>) return RunHistoryList(path, What);
        if constexpr (std::is_same_v<T, HistoryExportCommand>) return RunHistoryExport(path, What);
        if constexpr (std::is_same_v<T, HistoryDiffCommand>) return RunHistoryDiff(path, What);
        if constexpr (std::is_same_v<T, HistoryTrendCommand>) return RunHistoryTrend(path, What);
        if constexpr (std::is_same_v<T, HistoryImportCommand>) return RunHistoryImport(path, What);
        if constexpr (std::is_same_v<T, HistoryDeleteCommand>) return RunHistoryDelete(path, What);
        if constexpr (std::is_same_v<T, HistoryMetadataCommand>) return RunHistoryMetadata(path, What);
      },
      command.What);
}

}  // namespace zelkor::cli
