// The word lists a sample bulletin is made of: departments, subjects, people,
// course titles, rooms and times.
#pragma once

#include <string>
#include <vector>

namespace zelkor::sample {

// How a department's row on its department page is written.
enum class RowStyle {
  kPlain,            // a link whose target begins with the code and "_"
  kLinkWithoutCode,  // a link whose target has no "_", so it gives no code
  kNoLink,           // no link of its own: the next row's link is the first after it
  kListedTwice,      // listed first with an older code, then again with its own
};

// A department as the department pages list it and class pages name it.
struct DepartmentInfo {
  std::string Name;    // plain text: what the crawl keys the department map by
  std::string Code;    // the four letters of its link target
  std::string School;  // plain text of the class pages' "School" row
  RowStyle Style = RowStyle::kPlain;
};

// A subject folder and the department that offers it.
struct SubjectInfo {
  std::string Code;  // the 4-byte folder name
  std::string Name;  // the "Subject" row
  std::string Department;
};

const std::vector<DepartmentInfo>& Departments();
// The department called Name; a name not in Departments() is a mistake here.
const DepartmentInfo& FindDepartment(const std::string& Name);
// The letter of the department page that lists Name: its first letter, with
// the accented capitals of Latin-1 folded to their base letter.
char PageLetter(const std::string& Name);
const std::vector<SubjectInfo>& SubjectPool();
// Department names that lead the subject choice, so that even a small sample
// reaches the departments whose pages hold odd rows.
const std::vector<std::string>& FavouredDepartments();

const std::vector<std::string>& FirstNames();
const std::vector<std::string>& LastNames();
// Course title patterns: "%" stands for the subject's name.
const std::vector<std::string>& TitlePatterns();
const std::vector<std::string>& Buildings();
const std::vector<std::string>& MeetingDays();
const std::vector<std::string>& MeetingTimes();

}  // namespace zelkor::sample
