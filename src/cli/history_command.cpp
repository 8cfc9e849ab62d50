#include "cli/history_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/diff_command.h"
#include "cli/unattended.h"
#include "crawl/preflight.h"
#include "diff/harvest_diff.h"
#include "harvest/csv_row.h"
#include "history/history.h"
#include "output/output_file.h"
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

void Note(const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", kWho, Text.c_str());
}

// A harvest id as typed; HistoryUsageError saying what is expected otherwise.
int64_t ParseId(const std::string& Text) {
  int64_t id = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), id);
  if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || id < 1) {
    throw history::HistoryUsageError(
        "expected a harvest id, a whole number such as 3 (zelkor-cli history list "
        "shows them); got '" +
        WithControlPictures(Text) + "'");
  }
  return id;
}

std::string ListText(const std::vector<history::HarvestInfo>& List, const std::string& Format) {
  std::string out;
  if (Format == "json") {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const history::HarvestInfo& h : List) {
      array.push_back({{"id", h.Id},
                       {"started", history::FormatUtc(h.StartedAt)},
                       {"finished", history::FormatUtc(h.FinishedAt)},
                       {"rows", h.Rows},
                       {"skipped", h.Skipped},
                       {"failed_downloads", h.FailedDownloads},
                       {"subjects_url", h.SubjectsURL},
                       {"departments_url", h.DepartmentsURL},
                       {"csv_path", h.CsvPath},
                       {"csv_sha256", h.CsvSha256},
                       {"csv_size", h.CsvSize},
                       {"imported", h.Imported}});
    }
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  if (Format == "csv") {
    out = harvest::CsvRow({"id", "started", "finished", "rows", "skipped", "failed_downloads", "subjects_url",
                           "departments_url", "csv_path", "csv_sha256", "imported"});
    for (const history::HarvestInfo& h : List) {
      out += harvest::CsvRow({std::to_string(h.Id), history::FormatUtc(h.StartedAt),
                              history::FormatUtc(h.FinishedAt), std::to_string(h.Rows),
                              std::to_string(h.Skipped), std::to_string(h.FailedDownloads), h.SubjectsURL,
                              h.DepartmentsURL, h.CsvPath, h.CsvSha256, h.Imported ? "yes" : "no"});
    }
    return out;
  }
  // Columns as wide as their widest entry.
  size_t idWidth = 0, rowsWidth = 0, skippedWidth = 0;
  for (const history::HarvestInfo& h : List) {
    idWidth = std::max(idWidth, std::to_string(h.Id).size());
    rowsWidth = std::max(rowsWidth, std::to_string(h.Rows).size());
    skippedWidth = std::max(skippedWidth, std::to_string(h.Skipped).size());
  }
  auto pad = [](const std::string& Text, size_t Width) {
    return std::string(Width - Text.size(), ' ') + Text;
  };
  for (const history::HarvestInfo& h : List) {
    out += pad(std::to_string(h.Id), idWidth) + "  " + history::FormatUtc(h.FinishedAt) + "  " +
           pad(std::to_string(h.Rows), rowsWidth) + " rows  " + pad(std::to_string(h.Skipped), skippedWidth) +
           " skipped  " + (h.SubjectsURL.empty() ? "(no URL)" : h.SubjectsURL) +
           (h.Imported ? "  (imported from " + h.CsvPath + ")" : "") + "\n";
  }
  return out;
}

std::string TrendText(const std::vector<history::SubjectPoint>& Points, const std::string& Format) {
  std::string out;
  if (Format == "csv") out = harvest::CsvRow({"finished", "harvest", "sections", "students"});
  for (const history::SubjectPoint& p : Points) {
    if (Format == "csv") {
      out += harvest::CsvRow({history::FormatUtc(p.FinishedAt), std::to_string(p.HarvestId),
                              std::to_string(p.Sections), std::to_string(p.Students)});
    } else {
      out += history::FormatUtc(p.FinishedAt) + "  harvest " + std::to_string(p.HarvestId) + "  " +
             std::to_string(p.Sections) + (p.Sections == 1 ? " section  " : " sections  ") +
             std::to_string(p.Students) + " students" +
             (p.Uncounted ? "  (" + std::to_string(p.Uncounted) + " without a number)" : "") + "\n";
    }
  }
  return out;
}

std::string TrendText(const std::vector<history::FieldPoint>& Points, const std::string& Format) {
  std::string out;
  if (Format == "csv") out = harvest::CsvRow({"finished", "harvest", "held", "value"});
  for (const history::FieldPoint& p : Points) {
    if (Format == "csv") {
      out += harvest::CsvRow({history::FormatUtc(p.FinishedAt), std::to_string(p.HarvestId),
                              p.Value ? "yes" : "no", p.Value.value_or("")});
    } else {
      // Quoted as the status lines quote values, so that an empty value
      // differs from a section the harvest did not hold (nothing after the id).
      out += history::FormatUtc(p.FinishedAt) + "  harvest " + std::to_string(p.HarvestId) +
             (p.Value ? "  '" + *p.Value + "'" : "") + "\n";
    }
  }
  return out;
}

}  // namespace

std::string HistoryFile(const std::string& HistoryPath) {
  return HistoryPath.empty() ? history::DefaultHistoryPath() : HistoryPath;
}

int RunHistory(int argc, char** argv, int ClosedStreams) {
  CLI::App app(kDescription, kWho);
  app.require_subcommand(1);
  // --history-file before the command's name or after it, in its help too.
  std::string historyFile;
  const auto takesHistoryFile = [&historyFile](CLI::App& App) {
    App.add_option("--history-file", historyFile,
                   "the history's SQLite file (default: $XDG_DATA_HOME/zelkor/history.sqlite)")
        ->option_text("PATH");
  };
  takesHistoryFile(app);

  std::string listFormat = "text";
  CLI::App* list = app.add_subcommand("list",
                                      "one line per harvest: id, finished time (UTC), rows, skipped, "
                                      "subjects URL; oldest first");
  list->add_option("--format", listFormat, "text, csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->capture_default_str();

  std::string exportId, exportPath = "-";
  CLI::App* exporting = app.add_subcommand(
      "export", "write the CSV file of harvest ID, byte for byte as that harvest wrote it");
  exporting->add_option("ID", exportId, "the harvest's id (see history list)")->required();
  exporting->add_option("-o,--output", exportPath, "write to FILE instead of standard output")
      ->option_text("FILE");

  std::string oldId, newId;
  DiffReportOptions diffOptions;
  CLI::App* diffing = app.add_subcommand(
      "diff", "compare harvests ID1 and ID2 as zelkor-cli diff compares their two exported files");
  diffing->add_option("ID1", oldId, "the earlier harvest's id")->required();
  diffing->add_option("ID2", newId, "the later harvest's id")->required();
  AddDiffReportOptions(*diffing, diffOptions);

  std::string subject, section, fieldName = "students", trendFormat = "text";
  CLI::App* trend = app.add_subcommand("trend",
                                       "one line per harvest: a subject's sections and enrollment, or "
                                       "one field of one section");
  CLI::Option* subjectOption =
      trend
          ->add_option("--subject", subject,
                       "the subject's code (subjectcode), such as ENGL: its sections and "
                       "the sum of their students in each harvest")
          ->option_text("CODE");
  CLI::Option* sectionOption =
      trend
          ->add_option("--section", section,
                       "the section YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION, such as "
                       "2004/fall/ENGL/1010/A/001: its --field in each harvest, nothing where it was absent")
          ->option_text("KEY");
  subjectOption->excludes(sectionOption);
  trend->add_option("--field", fieldName, "the field --section follows; one of: " + FieldList())
      ->option_text("NAME")
      ->capture_default_str()
      ->needs(sectionOption);
  trend->add_option("--format", trendFormat, "text or csv")
      ->check(CLI::IsMember({"text", "csv"}))
      ->capture_default_str();

  std::string importPath, importAt, subjectsURL, departmentsURL;
  CLI::App* importing = app.add_subcommand(
      "import",
      "record an earlier harvest's CSV file as a harvest finished at TIME, so that the history can "
      "start from files you already have");
  importing->add_option("FILE", importPath, "the harvest's CSV file")->required();
  importing
      ->add_option(
          "--at", importAt,
          "when it was harvested: 2026-09-14, 2026-09-14T06:30 or 2026-09-14T06:30:00Z; UTC unless it "
          "ends in +HH:MM or -HH:MM")
      ->option_text("TIME")
      ->required();
  importing->add_option("--subjects", subjectsURL, "the subjects URL it was harvested from")
      ->option_text("URL");
  importing->add_option("--departments", departmentsURL, "the departments URL it was harvested from")
      ->option_text("URL");

  for (CLI::App* command : {list, exporting, diffing, trend, importing}) takesHistoryFile(*command);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Note(std::string(e.what()) + " (see zelkor-cli history --help)");
    return 2;
  }

  // Trouble in "history diff" is 2, as in "diff", where 1 means changes.
  const int failed = *diffing ? 2 : 1;
  const bool exportToStandardOutput = *exporting && NamesDescriptorOne(exportPath);
  if ((ClosedStreams & (1 << STDOUT_FILENO)) != 0 &&
      (*list || *diffing || *trend || exportToStandardOutput)) {
    // /dev/null stands in for it: whatever went there would be lost without a word.
    Note("standard output is closed; nothing was written");
    return failed;
  }
  try {
    const std::string path = HistoryFile(historyFile);
    using history::HistoryStore;
    if (*importing) {
      const std::optional<history::UnixTime> at = history::ParseUtc(importAt);
      if (!at) {
        throw history::HistoryUsageError(
            "--at: expected a time such as 2026-09-14, 2026-09-14T06:30 or 2026-09-14T06:30:00Z (UTC unless "
            "it "
            "ends in +HH:MM or -HH:MM); got '" +
            WithControlPictures(importAt) + "'");
      }
      for (const auto& [option, url] :
           {std::pair{"--subjects", &subjectsURL}, {"--departments", &departmentsURL}}) {
        if (url->empty()) continue;
        if (const auto problem = URLProblem(*url))
          throw history::HistoryUsageError(std::string(option) + ": " + *problem);
      }
      HistoryStore store(path, HistoryStore::OpenMode::Create);
      const int64_t id = store.ImportCsv(importPath, *at, subjectsURL, departmentsURL);
      const history::HarvestInfo info = store.Harvest(id);
      std::fprintf(stderr, "%s: %s recorded as harvest %lld (%lld rows, %s)\n", kWho,
                   WithControlPictures(importPath).c_str(), static_cast<long long>(id),
                   static_cast<long long>(info.Rows), history::FormatUtc(info.FinishedAt).c_str());
      return 0;
    }

    if (*trend && subject.empty() && section.empty())
      throw history::HistoryUsageError("trend: expected --subject CODE or --section KEY");
    std::optional<history::SectionKey> key;
    std::optional<size_t> field;
    if (*trend && !section.empty()) {
      key = history::ParseSectionKey(section);
      if (!key) {
        throw history::HistoryUsageError(
            "--section: expected YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION, six values "
            "separated by '/' as the harvest holds them, such as 2004/fall/ENGL/1010/A/001; got '" +
            WithControlPictures(section) + "'");
      }
      field = diff::FieldIndex(fieldName);
      if (!field)
        throw history::HistoryUsageError("--field: no field is called '" + WithControlPictures(fieldName) +
                                         "'; the fields are " + FieldList());
    }
    std::optional<std::vector<size_t>> diffKey;
    if (*diffing) {
      diffKey = DiffKey(diffOptions.KeyNames, std::string(kWho) + " diff");
      if (!diffKey) return 2;
    }

    const HistoryStore store(path, HistoryStore::OpenMode::MustExist);
    if (*list) {
      if (!WriteReport(ListText(store.ListHarvests(), listFormat))) {
        Note("cannot write the list");
        return 1;
      }
      return 0;
    }
    if (*exporting) {
      const int64_t id = ParseId(exportId);
      if (!exportToStandardOutput) {
        if (const auto file = HistoryFileAt(exportPath, path)) {
          throw history::HistoryUsageError("-o: " + WithControlPictures(exportPath) +
                                           (*file == path ? " is the history itself"
                                                          : " is " + WithControlPictures(*file) +
                                                                ", a side file of the history " +
                                                                WithControlPictures(path)));
        }
        // As a crawl's output: a read-only file is refused, not replaced.
        if (const auto problem = TOutputFile::CheckWritable(exportPath)) {
          Note("cannot write " + WithControlPictures(exportPath) + ": " + *problem);
          return 1;
        }
      }
      // A row at a time, whatever the harvest's size.
      const auto rows = [&](const PieceWriter& Write) { store.ExportCsv(id, Write); };
      if (exportToStandardOutput) {
        bool written = true;
        store.ExportCsv(id, [&written](std::string_view Row) {
          if (written) written = WriteReport(std::string(Row), "\r\n");
        });
        if (!written) {
          Note("cannot write the harvest to standard output");
          return 1;
        }
      } else if (const auto problem = WriteFileInPieces(exportPath, rows)) {
        Note("cannot write " + WithControlPictures(exportPath) + ": " + *problem);
        return 1;
      }
      return 0;
    }
    if (*diffing) {
      const int64_t first = ParseId(oldId), second = ParseId(newId);
      const history::StoredDiff stored = store.Compare(first, second, *diffKey);
      return ReportDiff(stored.Diff, "harvest " + std::to_string(first), "harvest " + std::to_string(second),
                        diffOptions, std::string(kWho) + " diff");
    }
    const std::string text = key ? TrendText(store.SectionTrend(*key, *field), trendFormat)
                                 : TrendText(store.SubjectTrend(subject), trendFormat);
    if (!WriteReport(text)) {
      Note("cannot write the trend");
      return 1;
    }
    return 0;
  } catch (const history::HistoryUsageError& e) {
    Note(e.what());
    return 2;
  } catch (const std::exception& e) {
    Note(e.what());
    return failed;
  }
}

}  // namespace zelkor::cli
