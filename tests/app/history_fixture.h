// A small history of known figures for the History window's tests: five
// harvests of one bulletin, a sixth of another, with subjects in two
// departments; one harvest imported from a file, one that skipped classes and
// had a failed download.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "diff/harvest_diff.h"
#include "harvest/csv_row.h"
#include "history/history.h"
#include "support/temp_dir.h"

namespace zelkor::test {

inline constexpr const char* kBulletin = "http://127.0.0.1:8080/cu/bulletin/uwb/subj/";
inline constexpr const char* kOtherBulletin = "http://127.0.0.1:8081/other/subj/";
// 2026-09-10 20:00:00 UTC, and a day after it for each harvest.
inline constexpr int64_t kFirstHarvest = 1789070400;

struct KnownSection {
  const char* Department;
  const char* Subject;
  const char* Course;
  int Students;
};

// A harvest's CSV holding Sections, one row each.
inline std::string HarvestCsv(const std::vector<KnownSection>& Sections) {
  std::string csv;
  const auto at = [](const char* Name) { return *diff::FieldIndex(Name); };
  for (const KnownSection& s : Sections) {
    harvest::HarvestRow row{};
    row[at("year")] = "2026";
    row[at("semester")] = "fall";
    row[at("departmentcode")] = s.Department;
    row[at("department")] = std::string("Department of ") + s.Department;
    row[at("subjectcode")] = s.Subject;
    row[at("subject")] = std::string("Subject ") + s.Subject;
    row[at("coursecode")] = s.Course;
    row[at("course")] = std::string(s.Subject) + " " + s.Course;
    row[at("divisionscode")] = "A";
    row[at("classsection")] = "001";
    row[at("classname")] = "A class with a rather long name that the table has to cut, since it is long";
    row[at("students")] = std::to_string(s.Students);
    harvest::AppendCsvRow(csv, row);
  }
  return csv;
}

// KORE's enrollment in the five harvests of the bulletin: 2 % from day to day.
inline constexpr int kKoreStudents[] = {1355, 1370, 1383, 1361, 1383};

class KnownHistory {
 public:
  KnownHistory() {
    history::HistoryStore store(Path);
    for (int day = 0; day < 5; ++day) {
      const std::string csv = Dir / ("registrar-" + std::to_string(day) + ".csv");
      // KORE in department D1 in two courses; ABCD in D2, which grows.
      WriteFile(csv, HarvestCsv({{"D1", "KORE", "101", kKoreStudents[day] - 300},
                                 {"D1", "KORE", "102", 300},
                                 {"D2", "ABCD", "200", 40 + day}}));
      const int64_t at = kFirstHarvest + day * 86400;
      if (day == 0) {
        Ids.push_back(store.ImportCsv(csv, at, kBulletin));
        continue;
      }
      history::HarvestMeta meta;
      meta.StartedAt = at - 600;
      meta.FinishedAt = at;
      meta.SubjectsURL = kBulletin;
      meta.DepartmentsURL = "http://127.0.0.1:8080/cu/bulletin/uwb/sel/";
      if (day == 2) {
        meta.Skipped = 2;
        meta.FailedDownloads = 1;
      }
      Ids.push_back(store.RecordHarvest(meta, csv));
    }
    const std::string other = Dir / "other.csv";
    WriteFile(other, HarvestCsv({{"D9", "ZZZZ", "900", 7}}));
    history::HarvestMeta meta;
    meta.StartedAt = kFirstHarvest + 5 * 86400 - 60;
    meta.FinishedAt = kFirstHarvest + 5 * 86400;
    meta.SubjectsURL = kOtherBulletin;
    Ids.push_back(store.RecordHarvest(meta, other));
  }

  TempDir Dir;
  const std::string Path = Dir / "history.sqlite";
  QString File() const { return QString::fromStdString(Path); }
  std::vector<int64_t> Ids;  // in the order recorded: the bulletin's five, then the other's
};

}  // namespace zelkor::test
