// One class section as plain values, how it is written as a class page, and
// the odd cases planted among the ordinary ones.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bulletin_model.h"
#include "content_pools.h"
#include "random_source.h"

namespace zelkor::sample {

// Everything a class page says, as plain values, before it is written as HTML.
struct SectionPlan {
  std::string Folder;  // fixed when the section is made: a plant may change the key, not the folder
  std::string SubjectCode;
  std::string SubjectName;
  std::string Department;  // plain: the department map's key
  std::string School;
  std::string Year = "2004";
  char Semester = '3';
  std::string Course;  // four digits
  char Division = 'A';
  std::string Section = "001";
  std::vector<std::string> TitleWords;
  std::string Instructor;
  std::string Enrollment;  // the raw cell
  std::string Students;    // what the cell yields
  std::string TimeCell;    // the raw cell
  std::string Time;        // what the cell yields
  std::string Location;
  std::string CallNumber;
  std::string Number;        // the raw cell
  std::string DivisionCode;  // what the cell yields
  std::string DivisionName;
  std::string SectionKey;  // the raw cell
  bool KeyFits = true;     // the key has its 17 bytes
  bool HasSubjectRow = true;
  bool HasDivisionRow = true;
  bool HasSchoolRow = true;
  bool HasDepartmentRow = true;
  int DepartmentStyle = 0;  // 0 plain, 1 in a link, 2 in a link with its blanks spread over lines
  int SchoolStyle = 0;
  bool Shuffled = false;
};

// An ordinary section of Subject, with seeded title, instructor, enrollment,
// meeting time and room.
SectionPlan MakePlan(RandomSource& Rng, const SubjectInfo& Subject, const std::string& Course, char Division,
                     const std::string& Section, const std::string& Year, char Semester, int32_t CallNumber);

// The 15-byte folder of a section: its section key without the century.
std::string FolderOf(const SectionPlan& s);

// The page of a section and the 19 values it yields, the department code from
// Codes (the department map a correct crawl builds).
ClassSection RenderClass(const SectionPlan& s, const std::map<std::string, std::string>& Codes,
                         RandomSource& Rng);

std::string RandomRoom(RandomSource& Rng);

// An odd case planted among the ordinary pages: it changes one section's plan.
struct PlantedCase {
  const char* Name;
  std::function<void(SectionPlan&, RandomSource&)> Apply;
};
// Most telling first: a small sample gets the first few.
const std::vector<PlantedCase>& PlantedCases();
// The cases of an export for spreadsheets (generate --spreadsheet-cases): a
// formula-looking instructor and a page in Windows-1252.
const std::vector<PlantedCase>& SpreadsheetCases();

}  // namespace zelkor::sample
