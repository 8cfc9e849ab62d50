// The history subcommands, each run from its parsed value.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "cli/diff_command.h"
#include "cli/history_command.h"
#include "cli/report.h"
#include "cli/unattended.h"
#include "crawl/preflight.h"
#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"
#include "history/descriptions.h"
#include "history/history.h"
#include "output/output_file.h"
#include "sys/target_file.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

// Prefix of the messages on standard error. ExportStored and RunHistoryDiff append " export" and "
// diff" to it, so those messages name the subcommand too.
constexpr const char* kWho = "zelkor-cli history";

// Messages go to standard error, which keeps standard output for the report or the rows alone.
// Text is passed as an argument, not as the format, so a percent sign in a path is printed as it
// is.
void Note(const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", kWho, Text.c_str());
}

// Runs Body, turning what it raises into the exit status: 2 for a usage
// error (an unknown id, a history that is not there), Failed for the rest.
template <typename Function>
int Guarded(int Failed, Function&& Body) {
  // Handlers are tried from top to bottom, so std::exception has to stay last. Placed first, it
  // would take the history errors derived from it, and a usage error would return Failed without
  // its hint.
  try {
    // A status that Body returns passes through unchanged; Failed counts for exceptions alone.
    return Body();
  } catch (const history::NoHistoryError& e) {
    // The history layer says what happened; the companion says what to do.
    Note(std::string(e.what()) + " (record a crawl with --history, or zelkor-cli history import a harvest)");
    return kUsage;
  } catch (const history::NoSuchHarvestError& e) {
    Note(std::string(e.what()) + " (zelkor-cli history list shows the ids)");
    return kUsage;
  } catch (const history::HistoryUsageError& e) {
    Note(e.what());
    return kUsage;
  } catch (const std::exception& e) {
    Note(e.what());
    return Failed;
  }
}

// A report as indented JSON, bytes that are not UTF-8 replaced.
std::string JsonText(const nlohmann::ordered_json& Report) {
  // Without the replace handler, dump throws on a byte that is not UTF-8, and one odd path or
  // field value would cost the whole report. With it, a lone byte 0xE9 comes out as U+FFFD. The
  // false argument leaves valid non-ASCII text unescaped.
  return Report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Formats other than "json" and "csv" give the aligned text. An empty List is no error: JSON gives
// an empty array, CSV its header row alone and text an empty string.
std::string ListText(const std::vector<history::HarvestInfo>& List, const std::string& Format) {
  std::string out;
  if (Format == "json") {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const history::HarvestInfo& h : List) {
      // ordered_json keeps the keys in the order written here. Counts stay numbers and the two
      // flags booleans, where the CSV form turns them into text and "yes" or "no".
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
                       {"imported", h.Imported},
                       {"complete", history::IsComplete(h)}});
    }
    return JsonText(array);
  }
  if (Format == "csv") {
    // The names must stay in the order of the values in the loop below, since nothing else ties a
    // column to its header. csv_size is given in the JSON form but has no column here.
    out = harvest::CsvRow({"id", "started", "finished", "rows", "skipped", "failed_downloads", "subjects_url",
                           "departments_url", "csv_path", "csv_sha256", "imported", "complete"});
    for (const history::HarvestInfo& h : List) {
      out += harvest::CsvRow({std::to_string(h.Id), history::FormatUtc(h.StartedAt),
                              history::FormatUtc(h.FinishedAt), std::to_string(h.Rows),
                              std::to_string(h.Skipped), std::to_string(h.FailedDownloads), h.SubjectsURL,
                              h.DepartmentsURL, h.CsvPath, h.CsvSha256, h.Imported ? "yes" : "no",
                              history::IsComplete(h) ? "yes" : "no"});
    }
    return out;
  }
  // Columns as wide as their widest entry.
  size_t idWidth = 0, rowsWidth = 0, skippedWidth = 0;
  // A first pass finds the widths, because the first line can be padded only once the longest
  // entry is known. With the ids 9 and 120, idWidth is 3 and the 9 gets two spaces before it.
  for (const history::HarvestInfo& h : List) {
    idWidth = std::max(idWidth, std::to_string(h.Id).size());
    rowsWidth = std::max(rowsWidth, std::to_string(h.Rows).size());
    skippedWidth = std::max(skippedWidth, std::to_string(h.Skipped).size());
  }
  // Aligns to the right. Width must be at least Text.size(), as the subtraction is unsigned and
  // would wrap round to a huge count. The widths come from the same list that is printed, so this
  // holds.
  auto pad = [](const std::string& Text, size_t Width) {
    return std::string(Width - Text.size(), ' ') + Text;
  };
  for (const history::HarvestInfo& h : List) {
    // " row   " and " rows  " are both seven characters long, so the columns after them stay
    // aligned when a harvest has a single row. The parts that vary freely in length, the URL and
    // the notes on import and completeness, come last for the same reason.
    out +=
        pad(std::to_string(h.Id), idWidth) + "  " + history::FormatUtc(h.FinishedAt) + "  " +
        pad(std::to_string(h.Rows), rowsWidth) + (h.Rows == 1 ? " row   " : " rows  ") +
        pad(std::to_string(h.Skipped), skippedWidth) + " skipped  " +
        (h.SubjectsURL.empty() ? "(no URL)" : h.SubjectsURL) +
        (h.Imported ? "  (imported from " + h.CsvPath + ")" : "") +
        (history::IsComplete(h) ? ""
                                : "  (incomplete: " + Plural(h.Skipped, "class", "classes") + " skipped, " +
                                      Plural(h.FailedDownloads, "download", "downloads") + " failed)") +
        "\n";
  }
  return out;
}

// Serves the enrollment trend; the overload below serves one section's. The count of sections
// without a number is in the JSON and text forms, while the CSV has no column for it.
std::string TrendText(const std::vector<history::TrendPoint>& Points, const std::string& Format) {
  if (Format == "json") {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const history::TrendPoint& p : Points)
      array.push_back({{"harvest", p.HarvestId},
                       {"finished", history::FormatUtc(p.FinishedAt)},
                       {"sections", p.Sections},
                       {"students", p.Students},
                       {"uncounted", p.Uncounted}});
    return JsonText(array);
  }
  std::string out;
  // Written before the loop, so a trend without points still gives a CSV with its header.
  if (Format == "csv") out = harvest::CsvRow({"finished", "harvest", "sections", "students"});
  for (const history::TrendPoint& p : Points) {
    if (Format == "csv") {
      out += harvest::CsvRow({history::FormatUtc(p.FinishedAt), std::to_string(p.HarvestId),
                              std::to_string(p.Sections), std::to_string(p.Students)});
    } else {
      // The note in parentheses appears only when Uncounted is not zero. It tells the reader that
      // the student total leaves some sections out.
      out += history::FormatUtc(p.FinishedAt) + "  harvest " + std::to_string(p.HarvestId) + "  " +
             std::to_string(p.Sections) + (p.Sections == 1 ? " section  " : " sections  ") +
             std::to_string(p.Students) + " students" +
             (p.Uncounted ? "  (" + std::to_string(p.Uncounted) + " without a number)" : "") + "\n";
    }
  }
  return out;
}

// Each form must keep two cases apart: a section that was held with an empty value, and one that
// the harvest did not hold at all (Value is unset).
std::string TrendText(const std::vector<history::FieldPoint>& Points, const std::string& Format) {
  if (Format == "json") {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // An unset Value becomes JSON null, which is what a default-constructed ordered_json is,
    // beside "held": false. An empty value is "" with "held": true. Both branches of the
    // conditional are wrapped in ordered_json because they must have one type.
    for (const history::FieldPoint& p : Points)
      array.push_back({{"harvest", p.HarvestId},
                       {"finished", history::FormatUtc(p.FinishedAt)},
                       {"held", p.Value.has_value()},
                       {"value", p.Value ? nlohmann::ordered_json(*p.Value) : nlohmann::ordered_json()}});
    return JsonText(array);
  }
  std::string out;
  if (Format == "csv") out = harvest::CsvRow({"finished", "harvest", "held", "value"});
  for (const history::FieldPoint& p : Points) {
    // In CSV an unset Value and an empty one both leave the last cell empty, so the "held" column
    // alone tells them apart: "no" for the first, "yes" for the second.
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

// Harvest Id as zelkor-cli export writes a harvest file, its sheet
// named after the day it finished.
int ExportStored(const history::HistoryStore& Store, const HistoryExportCommand& Command, int64_t Id) {
  ExportChoices choices = Command.Choices;
  // The format is kept in Command beside the choices, so it is put into a copy of them before
  // CheckExport and WriteExport read it.
  choices.Format = Command.Format;
  const std::string who = std::string(kWho) + " export";
  // Closed standard output was refused before the command ran.
  if (const int status = CheckExport(choices, Command.Output, who, 0)) return status;
  // Read for the finish time, from which the sheet's name is made below.
  const history::HarvestInfo info = Store.Harvest(Id);
  // ExportHarvestBytes is handed a producer rather than a file: called with a Write function, it
  // has the store push the recorded bytes into it. The captures are references, which is sound
  // because WriteExport runs this before the function returns.
  const ExportRun run = [&](const exporting::ExportOptions& Options, const std::string& Path,
                            const exporting::StopTest& Stop) {
    // The bytes as recorded, a row at a time, their SHA-256 checked at the end.
    return exporting::ExportHarvestBytes([&](const auto& Write) { Store.ExportCsv(Id, Write); }, Options,
                                         Path, Stop);
  };
  // The first ten characters of the time are its day, so harvest 12 gives a name like "2025-09-01
  // (harvest 12)". The id keeps two harvests of one day apart.
  return WriteExport(
      run, choices, Command.Output,
      history::FormatUtc(info.FinishedAt).substr(0, 10) + " (harvest " + std::to_string(Id) + ")", who, 0);
}

// The harvests Store holds, in the order of the list: only the complete ones
// when CompleteOnly, only those of the bulletin whose subject index is
// SubjectsURL unless it is empty.
std::vector<history::HarvestInfo> Listed(const history::HistoryStore& Store, bool CompleteOnly,
                                         const std::string& SubjectsURL) {
  // Both filters remove entries in place and keep the order of the rest, which Resolve needs to
  // count back from the end.
  std::vector<history::HarvestInfo> list = Store.ListHarvests();
  if (CompleteOnly)
    std::erase_if(list, [](const history::HarvestInfo& h) { return !history::IsComplete(h); });
  // The URLs are compared as exact text: one that differs by a final slash is another bulletin.
  // Harvests recorded without a URL drop out as soon as a filter is given.
  if (!SubjectsURL.empty())
    std::erase_if(list, [&](const history::HarvestInfo& h) { return h.SubjectsURL != SubjectsURL; });
  return list;
}

// The id Ref names: an id as it is, "last~N" the Nth harvest before the
// latest (of the complete ones when CompleteOnly, of the bulletin whose
// subject index is SubjectsURL unless it is empty), in the order of the list.
// An id of another bulletin's harvest is a usage error.
int64_t Resolve(const history::HistoryStore& Store, const HarvestRef& Ref, bool CompleteOnly,
                const std::string& SubjectsURL = {}) {
  // Back is unset when an id was given. CompleteOnly has no effect on such an id: an incomplete
  // harvest named outright is accepted. Without SubjectsURL the id is returned without a look in
  // the store, so an unknown one shows up in the caller's next call that uses it.
  if (!Ref.Back) {
    if (!SubjectsURL.empty() && Store.Harvest(Ref.Id).SubjectsURL != SubjectsURL)
      throw history::HistoryUsageError("harvest " + std::to_string(Ref.Id) + " is not of the bulletin " +
                                       WithControlPictures(SubjectsURL) + " (--subjects)");
    return Ref.Id;
  }
  const std::vector<history::HarvestInfo> list = Listed(Store, CompleteOnly, SubjectsURL);
  // Worded as on the command line: 0 steps back is "last", 2 steps "last~2".
  const std::string name = *Ref.Back == 0 ? "last" : "last~" + std::to_string(*Ref.Back);
  // Must come before the index is computed, as the unsigned subtraction below would wrap. With
  // three harvests last~2 is the oldest and last~3 is refused; with none, even "last" is refused.
  // The count in the message is that of the filtered list, not of the whole history.
  if (*Ref.Back >= static_cast<int64_t>(list.size()))
    throw history::HistoryUsageError("there is no harvest " + name + ": " + Store.Path() + " holds " +
                                     Plural(static_cast<int64_t>(list.size()),
                                            CompleteOnly ? "complete harvest" : "harvest",
                                            CompleteOnly ? "complete harvests" : "harvests"));
  // The end of the list counts as the latest: of three harvests, last is index 2 and last~2 is 3 -
  // 1 - 2 = 0.
  return list[list.size() - 1 - static_cast<size_t>(*Ref.Back)].Id;
}

}  // namespace

// A list that comes out empty, because of the filters or because nothing is recorded, still ends
// with kHarvested. Only an exception or a failed write changes the status.
int RunHistoryList(const std::string& HistoryPath, const HistoryListCommand& Command) {
  return Guarded(kFailed, [&] {
    const history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::ReadOnly);
    const std::vector<history::HarvestInfo> list = Listed(store, Command.Complete, Command.SubjectsURL);
    // The text is built whole before any of it is written, so an error while reading the store
    // leaves standard output empty.
    if (!WriteReport(ListText(list, Command.Format))) {
      Note("cannot write the list");
      return kFailed;
    }
    return kHarvested;
  });
}

// Resolves the harvest, refuses an unsuitable output, then takes one of three ways: another format
// through ExportStored, the recorded bytes to standard output, or the same bytes to a file that is
// replaced at the end.
int RunHistoryExport(const std::string& HistoryPath, const HistoryExportCommand& Command) {
  return Guarded(kFailed, [&] {
    const std::string& output = Command.Output;
    const bool toStandardOutput = NamesDescriptorOne(output);
    const history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::ReadOnly);
    // CompleteOnly is false, so "last" may name an incomplete harvest here, unlike a diff asked to
    // use complete ones.
    const int64_t id = Resolve(store, Command.Harvest, false);
    if (!toStandardOutput) {
      // Writing the rows there would replace the database, or a file that belongs to it, with CSV
      // while the store is being read. The message tells the two cases apart because a side file's
      // name may not be one the user knows.
      if (const auto file = HistoryFileAt(output, HistoryPath)) {
        throw history::HistoryUsageError("-o: " + WithControlPictures(output) +
                                         (*file == HistoryPath ? " is the history itself"
                                                               : " is " + WithControlPictures(*file) +
                                                                     ", a side file of the history " +
                                                                     WithControlPictures(HistoryPath)));
      }
      // As a crawl's output: a read-only file is refused, not replaced.
      if (const auto problem = TOutputFile::CheckWritable(output)) {
        Note("cannot write " + WithControlPictures(output) + ": " + *problem);
        return kFailed;
      }
    }
    // Placed after the two checks, so that they cover the other formats as well. What follows
    // handles the recorded bytes alone.
    if (Command.Format != "harvest") return ExportStored(store, Command, id);
    // A row at a time, whatever the harvest's size.
    if (toStandardOutput) {
      // The callback returns nothing, so it cannot stop ExportCsv. After the first failed write
      // this flag makes it skip the remaining rows, and the failure is reported once at the end.
      // Rows written before that have already gone out and cannot be taken back.
      bool written = true;
      store.ExportCsv(id, [&written](std::string_view Row) {
        if (written) written = WriteReport(std::string(Row), "\r\n");
      });
      if (!written) {
        Note("cannot write the harvest to standard output");
        return kFailed;
      }
      return kHarvested;
    }
    // Collects a failure from any stage, be it opening, writing or committing, so that one message
    // below serves them all.
    std::optional<std::string> problem;
    try {
      // Local to the try block, so it is gone before the outcome is reported.
      TargetFile file(output);
      // A harvest that does not come back whole throws before Commit: the file stays as it was.
      store.ExportCsv(id, [&](std::string_view Row) {
        // errno is turned into text at once, before another call can change it. Once a problem is
        // set, later rows are skipped, which keeps the first cause as the one reported.
        if (!problem && file.Write(Row) != WriteEnd::Done) problem = std::strerror(errno);
      });
      // Skipped after a failed write, so an incomplete harvest never takes the place of the
      // target.
      if (!problem) file.Commit();
    } catch (const std::system_error& e) {
      // Takes the system's text for the code alone, so this message reads like the one from a
      // failed write. Exceptions that are not system errors pass on to Guarded.
      problem = std::strerror(e.code().value());
    }
    if (problem) {
      Note("cannot write " + WithControlPictures(output) + ": " + *problem);
      return kFailed;
    }
    return kHarvested;
  });
}

int RunHistoryDiff(const std::string& HistoryPath, const HistoryDiffCommand& Command) {
  // Trouble is 2, as in "diff", where 1 means changes.
  return Guarded(kUsage, [&] {
    const history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::ReadOnly);
    // Both references are resolved with the same filters in the same store, so last~1 and last are
    // neighbours in one list.
    const int64_t oldId = Resolve(store, Command.Old, Command.Complete, Command.SubjectsURL);
    const int64_t newId = Resolve(store, Command.New, Command.Complete, Command.SubjectsURL);
    const history::StoredDiff stored = store.Compare(oldId, newId, Command.Key);
    // The labels carry the resolved ids, so the report stays clear after "last" has come to mean
    // another harvest. The status is ReportDiff's own and passes through Guarded.
    return ReportDiff(stored.Diff, "harvest " + std::to_string(oldId), "harvest " + std::to_string(newId),
                      Command.Report, std::string(kWho) + " diff");
  });
}

int RunHistoryTrend(const std::string& HistoryPath, const HistoryTrendCommand& Command) {
  return Guarded(kFailed, [&] {
    const history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::ReadOnly);
    // The element type of the returned vector picks the TrendText overload. For one section only
    // the scope's SubjectsURL is used, together with Field; otherwise the whole scope goes to the
    // store.
    const std::string text =
        Command.Section
            ? TrendText(store.SectionTrend(*Command.Section, Command.Field, Command.Scope.SubjectsURL),
                        Command.Format)
            : TrendText(store.EnrollmentTrend(Command.Scope), Command.Format);
    if (!WriteReport(text)) {
      Note("cannot write the trend");
      return kFailed;
    }
    return kHarvested;
  });
}

int RunHistoryImport(const std::string& HistoryPath, const HistoryImportCommand& Command) {
  return Guarded(kFailed, [&] {
    // Create, unlike the other subcommands: importing a harvest can be what starts a history.
    history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::Create);
    int64_t id = 0;
    try {
      id = store.ImportCsv(Command.File, Command.At, Command.SubjectsURL, Command.DepartmentsURL,
                           Command.Again);
    } catch (const history::DuplicateHarvestError& e) {
      // Thrown again as a usage error, so that Guarded returns kUsage and the message names the
      // option that gets past it. The new exception leaves this try block and reaches Guarded's
      // handlers.
      throw history::HistoryUsageError(std::string(e.what()) + " (--again imports it once more)");
    }
    // Read back from the store, so the message reports the row count and time that were recorded,
    // not what was asked for.
    const history::HarvestInfo info = store.Harvest(id);
    Note(WithControlPictures(Command.File) + " recorded as harvest " + std::to_string(id) + " (" +
         Plural(info.Rows, "row", "rows") + ", " + history::FormatUtc(info.FinishedAt) + ")");
    return kHarvested;
  });
}

// Works in three steps: fix the ids, ask, delete by id. References such as "last" are not resolved
// again after the question, since a crawl recorded in between would shift them onto another
// harvest.
int RunHistoryDelete(const std::string& HistoryPath, const HistoryDeleteCommand& Command) {
  return Guarded(kFailed, [&] {
    // What the ids name, read first: "last" is the harvest shown, whatever is recorded meanwhile.
    std::vector<history::HarvestInfo> chosen;
    {
      // The inner block closes this read-only store before the question, so it is not held open
      // while the user thinks, nor when the store is opened again for the deletion.
      const history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::ReadOnly);
      for (const HarvestRef& ref : Command.Harvests) {
        const history::HarvestInfo info = store.Harvest(Resolve(store, ref, false));
        // One harvest can be named twice: where 5 is the latest, "5 last" chooses it once. The
        // question and the count would otherwise be wrong. The order given on the command line is
        // kept.
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&info](const history::HarvestInfo& h) { return h.Id == info.Id; }))
          chosen.push_back(info);
      }
    }
    const std::string what = Plural(static_cast<int64_t>(chosen.size()), "harvest", "harvests");
    if (!Command.Yes) {
      // Both ends are needed: the question goes to standard error and the answer comes from
      // standard input. Without this test, a script's piped input could be taken for an answer.
      if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1)
        throw history::HistoryUsageError(
            "delete: there is no terminal to ask on; give --yes to delete without being asked");
      std::string question;
      for (const history::HarvestInfo& h : chosen)
        question += "  harvest " + std::to_string(h.Id) + "  " + history::FormatUtc(h.FinishedAt) + "  " +
                    Plural(h.Rows, "row", "rows") + "  " +
                    (h.SubjectsURL.empty() ? "(no URL)" : h.SubjectsURL) + "\n";
      question += "Delete " + what + " from " + HistoryPath + "? This cannot be undone. [y/N] ";
      // The URLs and the path are shown with their control characters made visible, so that they
      // cannot alter on the terminal the question being answered.
      std::fputs(WithControlPictures(question, "\n").c_str(), stderr);
      std::fflush(stderr);
      char answer[64] = {};
      // Only "y", "Y" and "yes", each ended by Enter, count as consent. An empty line, "Yes", end
      // of input (fgets returns null) or a longer text all mean no.
      const bool yes = std::fgets(answer, sizeof answer, stdin) &&
                       (std::string_view(answer) == "y\n" || std::string_view(answer) == "yes\n" ||
                        std::string_view(answer) == "Y\n");
      if (!yes) {
        Note("nothing was deleted");
        // A refusal is not success: a caller can tell from the status that the harvests are still
        // there.
        return kFailed;
      }
    }
    std::vector<int64_t> ids;
    for (const history::HarvestInfo& h : chosen) ids.push_back(h.Id);
    // Opened for writing only after consent. MustExist keeps a history that vanished during the
    // question from being created anew and empty.
    history::HistoryStore store(HistoryPath, history::HistoryStore::OpenMode::MustExist);
    const history::HistoryStore::Deleted deleted = store.DeleteHarvests(ids);
    Note("deleted " + what + " from " + WithControlPictures(HistoryPath) + ", with " +
         Plural(deleted.Versions, "version of a section", "versions of sections") +
         " that no harvest left held");
    return kHarvested;
  });
}

// Does not open the history, so it works before one exists; HistoryPath serves for its name alone.
int RunHistoryMetadata(const std::string& HistoryPath, const HistoryMetadataCommand& Command) {
  // Datasette names a database by its file's name without the extension.
  std::string name = std::filesystem::path(HistoryPath).stem().string();
  // The stem is empty for an empty path or one that ends in a slash. A path like data/fall.sqlite
  // gives "fall".
  if (name.empty()) name = "history";
  const std::string text =
      Command.Format == "markdown" ? history::ReferenceMarkdown() : history::DatasetteMetadata(name);
  if (!WriteReport(text)) {
    Note("cannot write the metadata");
    return kFailed;
  }
  return kHarvested;
}

}  // namespace zelkor::cli
