// A sample bulletin as data: every page it holds, and the 19 values the crawl
// must take from each class page it visits. The values are planted here, not
// read back from the pages, so they state what a correct crawl yields.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelkor::sample {

// The columns of one output row, in order.
enum Field : size_t {
  kCourse,
  kCourseCode,
  kDepartment,
  kDepartmentCode,
  kSubject,
  kSubjectCode,
  kDivision,
  kDivisionCode,
  kDivisionsCode,
  kClassName,
  kClassSection,
  kYear,
  kSemester,
  kInstructor,
  kStudents,
  kSchool,
  kTime,
  kLocation,
  kCallNumber,
  kFieldCount
};
using Record = std::array<std::string, kFieldCount>;
extern const std::array<const char*, kFieldCount> kFieldNames;

// One row of a department page.
struct DepartmentRow {
  std::string Name;        // the raw bytes of the name cell
  std::string LinkTarget;  // the row's own link; "" when it has none
  std::string LinkCode;    // the code that link gives: four bytes, or "" for targets that give none
  std::string Note;        // the second cell when there is no link
};

struct DepartmentPage {
  char Letter;
  std::vector<DepartmentRow> Rows;
};

// How an entry of a folder listing is written.
enum class EntryStyle {
  kFolder,           // the server's folder line: the crawl follows it when the name length fits
  kLowerCaseFolder,  // a folder line with its tags in lower case: not followed
};

// One caption and raw value cell of a class page's table.
struct ClassRow {
  std::string Caption;
  std::string Value;
};

struct ClassSection {
  std::string Folder;
  EntryStyle Entry = EntryStyle::kFolder;
  bool Crawled = true;  // false for folders the crawl must pass over
  std::string Title;    // the <title>
  std::string Heading;  // the large-type heading
  std::string NameHtml;
  std::vector<ClassRow> Rows;  // in page order
  Record Expected;
  std::string Plant;  // the planted case this page shows, or ""
};

struct Subject {
  std::string Folder;
  EntryStyle Entry = EntryStyle::kFolder;
  bool Crawled = true;
  std::vector<ClassSection> Classes;  // in listing order, passed-over folders included
  std::vector<std::string> Files;     // plain file entries of the listing
};

// A page the server spoils on request.
struct Fault {
  std::string Kind;  // reset, huge, error500, redirect_loop, random_bytes
  std::string Path;  // URL path
  int32_t Row = -1;  // the output row of the class page, or -1
};

struct Bulletin {
  uint64_t Seed = 0;
  std::vector<DepartmentPage> DepartmentPages;  // A to Z
  // The department map a correct crawl builds from those pages.
  std::map<std::string, std::string> DepartmentMap;
  std::vector<Subject> Subjects;  // in index order, passed-over folders included
  std::vector<std::string> IndexFiles;
  std::vector<Fault> Faults;
  // How it was made, one step a line, so that the next day can be made from
  // it: "generate SEED SUBJECTS CLASSES", then "evolve PERCENT SEED" per day.
  std::vector<std::string> Lineage;
};

struct GenerateOptions {
  uint64_t Seed = 1;
  int32_t Subjects = 12;
  int32_t Classes = 8;
  // Plants SpreadsheetCases() too; without it the sample is what it always was.
  bool SpreadsheetCases = false;
};

inline constexpr const char* kDepartmentsPath = "/cu/bulletin/uwb/sel/";
inline constexpr const char* kSubjectsPath = "/cu/bulletin/uwb/subj/";

Bulletin BuildBulletin(const GenerateOptions& Options);

// URL paths in the order the crawl fetches them: 26 department pages, the
// subject index, then each subject's listing followed by its class pages.
std::vector<std::string> CrawlOrder(const Bulletin& B);

// The class pages the crawl visits, in crawl order, with their URL paths.
struct VisitedClass {
  std::string Path;
  const ClassSection* Section;
};
std::vector<VisitedClass> VisitedClasses(const Bulletin& B);

}  // namespace zelkor::sample
