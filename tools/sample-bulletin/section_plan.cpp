/*
 * Makes one class section in two steps. MakePlan draws a SectionPlan from the random source, and
 * RenderClass turns it into the page's rows and the record the crawl must yield. Both come from
 * the same plan, so they agree unless a planted case has set them apart in between. Every choice
 * is drawn from the RandomSource passed in, so adding, removing or moving a draw changes
 * everything made after it for the same seed.
 */
#include "section_plan.h"

#include <stdexcept>

namespace zelkor::sample {

namespace {

std::string Join(const std::vector<std::string>& Words, const std::string& Separator) {
  std::string text;
  for (size_t i = 0; i < Words.size(); ++i) text += (i ? Separator : "") + Words[i];
  return text;
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> words;
  size_t start = 0;
  // The test includes the end of the text, where the search finds nothing and start moves past the
  // end, which stops the loop. Blanks in a row give no empty words: "a  b" yields "a" and "b".
  while (start <= Text.size()) {
    const size_t blank = Text.find(' ', start);
    const size_t end = blank == std::string::npos ? Text.size() : blank;
    if (end > start) words.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Plain text set in markup that a reader of the page would not see: tags
// around it and its blanks spread over runs of white space and lines.
std::string Decorate(const std::string& Plain, int Style, const std::string& Href, RandomSource& Rng) {
  // Style 0 is plain text, 1 a link around it, and 2 a link with the words spread over lines. Only
  // style 2 draws from Rng, once for each gap between words.
  if (Style == 0) return Plain;
  std::string inner = Plain;
  if (Style == 2) {
    static const std::vector<std::string> gaps = {"  ", "\n  ", " \r\n\t", "\n"};
    inner = "\n  ";
    const std::vector<std::string> words = Split(Plain);
    for (size_t i = 0; i < words.size(); ++i) inner += (i ? Rng.Pick(gaps) : "") + words[i];
    inner += "\n";
  }
  return "<a href=\"" + Href + "\">" + inner + "</a>";
}

std::string Instructor(RandomSource& Rng) {
  // Of 20 equal chances, 2 give "Staff", 2 a full first name and 16 an initial, as in "P. Lee".
  const uint32_t kind = Rng.Below(20);
  if (kind < 2) return "Staff";
  if (kind < 4) return Rng.Pick(FirstNames()) + " " + Rng.Pick(LastNames());
  return Rng.Pick(FirstNames()).substr(0, 1) + ". " + Rng.Pick(LastNames());
}

}  // namespace

std::string RandomRoom(RandomSource& Rng) {
  // The floor digit and a number from 10 to 49 are joined as text, so 2 and 17 give room 217.
  return Rng.Pick(Buildings()) + " " + std::to_string(Rng.Between(1, 3)) +
         std::to_string(Rng.Between(10, 49));
}

SectionPlan MakePlan(RandomSource& Rng, const SubjectInfo& Subject, const std::string& Course, char Division,
                     const std::string& Section, const std::string& Year, char Semester, int32_t CallNumber) {
  SectionPlan s;
  const DepartmentInfo& department = FindDepartment(Subject.Department);
  s.SubjectCode = Subject.Code;
  s.SubjectName = Subject.Name;
  s.Department = department.Name;
  s.School = department.School;
  s.Year = Year;
  s.Semester = Semester;
  s.Course = Course;
  s.Division = Division;
  s.Section = Section;
  std::string title = Rng.Pick(TitlePatterns());
  // Each pattern must hold a '%': without one, find returns npos and replace throws
  // std::out_of_range. Only the first is replaced.
  title.replace(title.find('%'), 1, Subject.Name);
  s.TitleWords = Split(title);
  s.Instructor = Instructor(Rng);
  // Enrollment runs from 0 to the capacity, both included. With 17 of 30 the page shows "17
  // students (30 max)" and the crawl must yield "17".
  const int32_t capacity = Rng.Pick(std::vector<int32_t>{20, 25, 30, 40, 45, 60, 80, 120});
  const int32_t enrolled = Rng.Between(0, capacity);
  s.Enrollment = std::to_string(enrolled) + " students (" + std::to_string(capacity) + " max)";
  s.Students = std::to_string(enrolled);
  s.Time = Rng.Pick(MeetingDays()) + " " + Rng.Pick(MeetingTimes());
  s.Location = RandomRoom(Rng);
  s.TimeCell = s.Time + "<br>" + s.Location;
  s.CallNumber = std::to_string(CallNumber);
  // Division B, course 3010 and section 001 give the number "B3010-001" and the division code
  // "B3010".
  s.Number = std::string(1, Division) + Course + "-" + Section;
  s.DivisionCode = std::string(1, Division) + Course;
  s.DivisionName = Division == 'A' ? "Lower Division" : Division == 'B' ? "Upper Division" : "Graduate";
  s.DepartmentStyle = static_cast<int>(Rng.Below(3));
  s.SchoolStyle = static_cast<int>(Rng.Below(3));
  return s;
}

std::string SemesterWord(char Digit) {
  switch (Digit) {
    case '1':
      return "spring";
    case '2':
      return "summer";
    case '3':
      return "fall";
    default:
      return "unknown";
  }
}

// Codes must have an entry for every department a plan can name, and one for the empty name if a
// plan leaves the department row out.
ClassSection RenderClass(const SectionPlan& s, const std::map<std::string, std::string>& Codes,
                         RandomSource& Rng) {
  ClassSection c;
  c.Heading = s.SubjectCode + " " + s.Course;
  c.Title = c.Heading + " " + s.Division + s.Section;
  // TitleWords must not be empty, as its last word is set apart in italics. The page puts a line
  // break and a blank before that word where the expected name has a single blank.
  const std::vector<std::string> head(s.TitleWords.begin(), s.TitleWords.end() - 1);
  c.NameHtml = "<font size=+1>" + Join(head, " ") + "\n <i>" + s.TitleWords.back() + "</i></font>";

  // Year 2004, semester 3, subject MATH, course 1010, division A and section 001 give
  // "20043MATH1010A001".
  const std::string key =
      s.KeyFits ? s.Year + s.Semester + s.SubjectCode + s.Course + s.Division + s.Section : s.SectionKey;
  const std::string deptHref = std::string(kDepartmentsPath) + "dept-" + PageLetter(s.Department) + ".html";
  c.Rows.push_back({"Section key", key});
  c.Rows.push_back({"Call Number", s.CallNumber});
  c.Rows.push_back({"Number", s.Number});
  if (s.HasSubjectRow) c.Rows.push_back({"Subject", s.SubjectName});
  if (s.HasDepartmentRow)
    c.Rows.push_back({"Department", Decorate(s.Department, s.DepartmentStyle, deptHref, Rng)});
  if (s.HasDivisionRow) c.Rows.push_back({"Division", s.DivisionName});
  if (s.HasSchoolRow) c.Rows.push_back({"School", Decorate(s.School, s.SchoolStyle, "/cu/schools/", Rng)});
  c.Rows.push_back({"Instructor", s.Instructor});
  c.Rows.push_back({"Day &amp; Time<br>Location", s.TimeCell});
  c.Rows.push_back({"Enrollment", s.Enrollment});
  if (s.Shuffled) {
    // One shuffle may leave the section key in front, so shuffling repeats until another row is
    // first. The number of draws therefore varies with the seed.
    const std::vector<ClassRow> before = c.Rows;
    while (c.Rows.size() > 1 && c.Rows.front().Caption == before.front().Caption) Rng.Shuffle(c.Rows);
  }

  const std::string department = s.HasDepartmentRow ? s.Department : "";
  const auto code = Codes.find(department);
  // A department that no page names would have no code to expect, so the bulletin is refused
  // instead of stating a wrong one.
  if (code == Codes.end()) throw std::logic_error("no department page names '" + department + "'");
  Record& r = c.Expected;
  r[kCourse] = c.Heading;
  r[kDepartment] = department;
  r[kDepartmentCode] = code->second;
  r[kSubject] = s.HasSubjectRow ? s.SubjectName : "";
  r[kDivision] = s.HasDivisionRow ? s.DivisionName : "";
  r[kDivisionCode] = s.DivisionCode;
  r[kClassName] = Join(s.TitleWords, " ");
  // These six values come from the section key alone. The division code above comes from the
  // number and is expected even when the key does not fit.
  if (s.KeyFits) {
    r[kYear] = s.Year;
    r[kSemester] = SemesterWord(s.Semester);
    r[kSubjectCode] = s.SubjectCode;
    r[kCourseCode] = s.Course;
    r[kDivisionsCode] = std::string(1, s.Division);
    r[kClassSection] = s.Section;
  }
  r[kInstructor] = s.Instructor;
  r[kStudents] = s.Students;
  r[kSchool] = s.HasSchoolRow ? s.School : "";
  r[kTime] = s.Time;
  r[kLocation] = s.Location;
  r[kCallNumber] = s.CallNumber;
  return c;
}

// Like the section key but with a two-digit year, as in "043MATH1010A001". It is built from the
// separate fields, so a planted short key leaves the folder name unchanged. Year needs at least
// two characters, or substr throws.
std::string FolderOf(const SectionPlan& s) {
  return s.Year.substr(2) + s.Semester + s.SubjectCode + s.Course + s.Division + s.Section;
}

}  // namespace zelkor::sample
