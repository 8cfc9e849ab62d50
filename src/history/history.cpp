/*
 * Turns the history's outside forms into C++ values and back: UTC seconds and their text, a
 * slash-separated section key and its six values, a result row and a HarvestInfo. The two parsers
 * walk their text once and answer nothing when it is malformed, whereas the default path and the
 * field tables throw. The tables are indexed by field number, so their order has to agree with the
 * one diff uses. Apart from the column names, filled at first use, no state lasts between calls.
 */
#include "history/history.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diff/harvest_diff.h"
#include "history/store_impl.h"

namespace zelkor::history {

namespace {

int DaysFromCivil(int Year, unsigned Month, unsigned Day) {
  const std::chrono::sys_days Days{std::chrono::year(Year) / std::chrono::month(Month) /
                                   std::chrono::day(Day)};
  return Days.time_since_epoch().count();
}

}  // namespace

// The base is built before File_, so the message copies File before the move empties it; the base
// class always comes first, whatever order is written here.
HistoryError::HistoryError(std::string File, const std::string& What)
    : std::runtime_error(File + ": " + What), File_(std::move(File)) {}

DuplicateHarvestError::DuplicateHarvestError(const std::string& File, int64_t Id)
    : HistoryUsageError(File + ": harvest " + std::to_string(Id) +
                        " holds the same file (the same SHA-256) at the same time; it is not imported twice"),
      Id_(Id) {}

bool IsComplete(const HarvestInfo& Info) {
  return Info.Skipped == 0 && Info.FailedDownloads == 0;
}

std::string DefaultHistoryPath() {
  const char* Data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is passed over and HOME is tried. HOME itself need only be
  // non-empty.
  if (Data && Data[0] == '/') return std::string(Data) + "/zelkor/history.sqlite";
  const char* Home = std::getenv("HOME");
  if (Home && Home[0] != '\0') return std::string(Home) + "/.local/share/zelkor/history.sqlite";
  // No path exists yet to name in the error, so the bare file name stands in for it.
  throw NoDefaultHistoryError("history.sqlite",
                              "neither XDG_DATA_HOME nor HOME names a folder for the history");
}

std::string FormatUtc(UnixTime Time) {
  const std::chrono::sys_seconds Point{std::chrono::seconds(Time)};
  // Rounding down, not towards zero, keeps the clock part within 0 to 86399 seconds even before
  // 1970. For example 90061 splits into day 1 and 3661 seconds: 1970-01-02T01:01:01Z.
  const auto Days = std::chrono::floor<std::chrono::days>(Point);
  const std::chrono::year_month_day Date(Days);
  const std::chrono::hh_mm_ss Clock(Point - Days);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(Date.year()),
                static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                static_cast<int>(Clock.hours().count()), static_cast<int>(Clock.minutes().count()),
                static_cast<int>(Clock.seconds().count()));
  return Text;
}

std::optional<UnixTime> ParseUtc(std::string_view Text) {
  size_t Pos = 0;
  // Exactly Width digits at Pos, within [Low, High].
  auto Number = [&](size_t Width, int Low, int High) -> std::optional<int> {
    if (Pos + Width > Text.size()) return std::nullopt;
    int Value = 0;
    for (size_t i = 0; i < Width; ++i) {
      const char c = Text[Pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      Value = Value * 10 + (c - '0');
    }
    if (Value < Low || Value > High) return std::nullopt;
    // Pos moves only on success, so a failed read leaves it where it was.
    Pos += Width;
    return Value;
  };
  auto Expect = [&](char c) {
    if (Pos < Text.size() && Text[Pos] == c) {
      ++Pos;
      return true;
    }
    return false;
  };
  const auto Year = Number(4, 1970, 9999);
  if (!Year || !Expect('-')) return std::nullopt;
  const auto Month = Number(2, 1, 12);
  if (!Month || !Expect('-')) return std::nullopt;
  const auto Day = Number(2, 1, 31);
  if (!Day) return std::nullopt;
  const std::chrono::year_month_day Date{std::chrono::year(*Year) / *Month / *Day};
  // Number lets day 31 through for any month. Without this check 2026-02-30 would be counted on
  // into March.
  if (!Date.ok()) return std::nullopt;
  int64_t Seconds =
      int64_t{DaysFromCivil(*Year, static_cast<unsigned>(*Month), static_cast<unsigned>(*Day))} * 86400;
  if (Pos == Text.size()) return Seconds;
  if (!Expect('T') && !Expect(' ')) return std::nullopt;
  const auto Hour = Number(2, 0, 23);
  if (!Hour || !Expect(':')) return std::nullopt;
  const auto Minute = Number(2, 0, 59);
  if (!Minute) return std::nullopt;
  int Second = 0;
  if (Expect(':')) {
    // A leap second is accepted and counts as the next minute's first: 22:30:60 gives the same
    // value as 22:31:00.
    const auto S = Number(2, 0, 60);
    if (!S) return std::nullopt;
    Second = *S;
  }
  Seconds += int64_t{*Hour} * 3600 + int64_t{*Minute} * 60 + Second;
  // A "Z" is the whole of the zone: nothing may follow it.
  if (Pos == Text.size()) return Seconds;
  if (Expect('Z')) return Pos == Text.size() ? std::optional<UnixTime>(Seconds) : std::nullopt;
  if (Text[Pos] != '+' && Text[Pos] != '-') return std::nullopt;
  const int Sign = Text[Pos++] == '+' ? 1 : -1;
  const auto OffsetHours = Number(2, 0, 23);
  if (!OffsetHours || !Expect(':')) return std::nullopt;
  const auto OffsetMinutes = Number(2, 0, 59);
  if (!OffsetMinutes || Pos != Text.size()) return std::nullopt;
  // Local time is ahead of UTC for a plus sign, so the offset is taken away: 12:00+02:00 is 10:00
  // UTC.
  Seconds -= Sign * (int64_t{*OffsetHours} * 3600 + int64_t{*OffsetMinutes} * 60);
  // The range is the UTC one, so it is checked once the offset is applied.
  constexpr UnixTime kLast = int64_t{2932897} * 86400 - 1;  // 9999-12-31T23:59:59Z
  // An offset can push a valid date out of range: 1970-01-01T00:30+01:00 comes to -1800 and is
  // refused.
  if (Seconds < 0 || Seconds > kLast) return std::nullopt;
  return Seconds;
}

std::optional<SectionKey> ParseSectionKey(std::string_view Text) {
  // Six values between slashes; "\\/" is a slash inside a value and "\\\\" a
  // backslash; any other backslash is itself.
  SectionKey Key;
  size_t Part = 0;
  // The loop runs one step past the text so that its end closes the last part, as a slash closes
  // the others.
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Text[i] == '/') {
      // A slash after the sixth part is refused here, before Key[6] could be written; this covers
      // a trailing slash too. Empty parts are allowed.
      if (++Part == Key.size() && i != Text.size()) return std::nullopt;
      if (i == Text.size()) break;
      continue;
    }
    // Skipping the backslash makes the next line append the escaped character, which is then never
    // seen as a separator.
    if (Text[i] == '\\' && i + 1 < Text.size() && (Text[i + 1] == '/' || Text[i + 1] == '\\')) ++i;
    Key[Part] += Text[i];
  }
  if (Part != Key.size()) return std::nullopt;
  return Key;
}

std::string_view FieldColumn(size_t Index) {
  static const std::array<std::string_view, harvest::kFieldCount> Names = [] {
    std::array<std::string_view, harvest::kFieldCount> All;
    for (size_t f = 0; f < All.size(); ++f) All[f] = diff::FieldName(f);
    return All;
  }();
  return Names.at(Index);
}

// Entries follow the field numbers. A list shorter than kFieldCount would still compile and leave
// empty names at its end, so a new field needs its entry here. An index past the end throws
// std::out_of_range.
std::string_view FieldParameter(size_t Index) {
  static constexpr std::array<std::string_view, harvest::kFieldCount> kParameters = {
      ":course",       ":coursecode", ":department",   ":departmentcode", ":subject",
      ":subjectcode",  ":division",   ":divisioncode", ":divisionscode",  ":classname",
      ":classsection", ":year",       ":semester",     ":instructor",     ":students",
      ":school",       ":time",       ":location",     ":callnumber"};
  return kParameters.at(Index);
}

// Columns are found by name, so a query may order them freely but has to give each one these
// names.
HarvestInfo HistoryStore::Impl::InfoAt(const Statement& Stmt) {
  HarvestInfo Info;
  Info.Id = Stmt.Int("id");
  Info.StartedAt = Stmt.Int("started_at");
  Info.FinishedAt = Stmt.Int("finished_at");
  Info.SubjectsURL = Stmt.Blob("subjects_url");
  Info.DepartmentsURL = Stmt.Blob("departments_url");
  Info.Rows = Stmt.Int("row_count");
  Info.Skipped = Stmt.Int("skipped");
  Info.FailedDownloads = Stmt.Int("failed_downloads");
  Info.Imported = Stmt.Int("imported") != 0;
  Info.CsvPath = Stmt.Blob("csv_path");
  Info.CsvSha256 = Stmt.Blob("csv_sha256");
  Info.CsvSize = Stmt.Int("csv_size");
  return Info;
}

}  // namespace zelkor::history
