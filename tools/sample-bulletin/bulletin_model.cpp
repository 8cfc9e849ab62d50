#include "bulletin_model.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "content_pools.h"
#include "random_source.h"

namespace zelkor::sample {

const std::array<const char*, kFieldCount> kFieldNames = {
    "course",       "coursecode", "department",   "departmentcode", "subject",
    "subjectcode",  "division",   "divisioncode", "divisionscode",  "classname",
    "classsection", "year",       "semester",     "instructor",     "students",
    "school",       "time",       "location",     "callnumber",
};

namespace {

// Everything a class page says, as plain values, before it is written as HTML.
struct ClassSpec {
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

std::string Join(const std::vector<std::string>& Words, const std::string& Separator) {
  std::string text;
  for (size_t i = 0; i < Words.size(); ++i) text += (i ? Separator : "") + Words[i];
  return text;
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t blank = Text.find(' ', start);
    const size_t end = blank == std::string::npos ? Text.size() : blank;
    if (end > start) words.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The letter of the department page that lists Name: its first letter, with
// the accented capitals of Latin-1 folded to their base letter.
char PageLetter(const std::string& Name) {
  const unsigned char first = Name.empty() ? 'A' : static_cast<unsigned char>(Name[0]);
  if (first >= 'A' && first <= 'Z') return static_cast<char>(first);
  if (first >= 0xC0 && first <= 0xC5) return 'A';
  if (first >= 0xC8 && first <= 0xCB) return 'E';
  throw std::logic_error("no department page letter for " + Name);
}

const DepartmentInfo& FindDepartment(const std::string& Name) {
  for (const DepartmentInfo& d : Departments())
    if (d.Name == Name) return d;
  throw std::logic_error("unknown department " + Name);
}

// Plain text set in markup that a reader of the page would not see: tags
// around it and its blanks spread over runs of white space and lines.
std::string Decorate(const std::string& Plain, int Style, const std::string& Href, RandomSource& Rng) {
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

void AddDepartmentRows(std::vector<DepartmentPage>& Pages) {
  auto page = [&](char Letter) -> std::vector<DepartmentRow>& { return Pages[Letter - 'A'].Rows; };
  std::vector<std::pair<char, DepartmentRow>> tail;
  for (const DepartmentInfo& d : Departments()) {
    const char letter = PageLetter(d.Name);
    switch (d.Style) {
      case RowStyle::kPlain:
        page(letter).push_back({d.Name, d.Code + "_2004.html", d.Code, ""});
        break;
      case RowStyle::kLinkWithoutCode:
        page(letter).push_back({d.Name, d.Code + ".html", "", ""});
        break;
      case RowStyle::kNoLink:
        page(letter).push_back({d.Name, "", "", "no separate schedule"});
        break;
      case RowStyle::kListedTwice:
        // The older code first; the row at the end of the page is the current one.
        page(letter).push_back(
            {d.Name, std::string(d.Code, 0, 3) + "X_1998.html", d.Code.substr(0, 3) + "X", ""});
        tail.emplace_back(letter, DepartmentRow{d.Name, d.Code + "_2004.html", d.Code, ""});
        break;
    }
  }
  // Departments no class names: one with tags in its name, one whose link's
  // "_" comes too early to give a code, and a page of them for the faults.
  page('I').push_back({"<i>Interdisciplinary</i> Studies", "IDST_2004.html", "IDST", ""});
  page('B').push_back({"Biotechnology", "BT_2004.html", "", ""});
  page('Q').push_back({"Quantitative Ecology", "QECO_2004.html", "QECO", ""});
  page('Q').push_back({"Quaternary Research Center", "QRCE_2004.html", "QRCE", ""});
  page('W').push_back({"Women's Studies", "WOMN_2004.html", "WOMN", ""});
  for (DepartmentPage& p : Pages) {
    std::stable_sort(p.Rows.begin(), p.Rows.end(),
                     [](const DepartmentRow& a, const DepartmentRow& b) { return a.Name < b.Name; });
  }
  for (auto& [letter, row] : tail) page(letter).push_back(row);
  // An empty spacer row closes page P, with no link after it: it gives the
  // empty name the empty code, which pages without a "Department" row need.
  page('P').push_back({"", "", "", "&nbsp;"});
}

// The department map a correct crawl builds: each row's code is that of the
// first link after its name, and a name seen again takes its later code.
std::map<std::string, std::string> DepartmentCodes(const std::vector<DepartmentPage>& Pages) {
  std::map<std::string, std::string> codes;
  for (const DepartmentPage& p : Pages) {
    for (size_t i = 0; i < p.Rows.size(); ++i) {
      std::string code;
      for (size_t j = i; j < p.Rows.size(); ++j) {
        if (!p.Rows[j].LinkTarget.empty()) {
          code = p.Rows[j].LinkCode;
          break;
        }
      }
      codes[p.Rows[i].Name] = code;
    }
  }
  return codes;
}

std::string Instructor(RandomSource& Rng) {
  const uint32_t kind = Rng.Below(20);
  if (kind < 2) return "Staff";
  if (kind < 4) return Rng.Pick(FirstNames()) + " " + Rng.Pick(LastNames());
  return Rng.Pick(FirstNames()).substr(0, 1) + ". " + Rng.Pick(LastNames());
}

std::string Room(RandomSource& Rng) {
  return Rng.Pick(Buildings()) + " " + std::to_string(Rng.Between(1, 3)) +
         std::to_string(Rng.Between(10, 49));
}

ClassSpec MakeSpec(RandomSource& Rng, const SubjectInfo& Subject, const std::string& Course, char Division,
                   const std::string& Section, const std::string& Year, char Semester, int32_t CallNumber) {
  ClassSpec s;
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
  title.replace(title.find('%'), 1, Subject.Name);
  s.TitleWords = Split(title);
  s.Instructor = Instructor(Rng);
  const int32_t capacity = Rng.Pick(std::vector<int32_t>{20, 25, 30, 40, 45, 60, 80, 120});
  const int32_t enrolled = Rng.Between(0, capacity);
  s.Enrollment = std::to_string(enrolled) + " students (" + std::to_string(capacity) + " max)";
  s.Students = std::to_string(enrolled);
  s.Time = Rng.Pick(MeetingDays()) + " " + Rng.Pick(MeetingTimes());
  s.Location = Room(Rng);
  s.TimeCell = s.Time + "<br>" + s.Location;
  s.CallNumber = std::to_string(CallNumber);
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

ClassSection Render(const ClassSpec& s, const std::map<std::string, std::string>& Codes, RandomSource& Rng) {
  ClassSection c;
  c.Heading = s.SubjectCode + " " + s.Course;
  c.Title = c.Heading + " " + s.Division + s.Section;
  const std::vector<std::string> head(s.TitleWords.begin(), s.TitleWords.end() - 1);
  c.NameHtml = "<font size=+1>" + Join(head, " ") + "\n <i>" + s.TitleWords.back() + "</i></font>";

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
    const std::vector<ClassRow> before = c.Rows;
    while (c.Rows.size() > 1 && c.Rows.front().Caption == before.front().Caption) Rng.Shuffle(c.Rows);
  }

  const std::string department = s.HasDepartmentRow ? s.Department : "";
  const auto code = Codes.find(department);
  if (code == Codes.end()) throw std::logic_error("no department page names '" + department + "'");
  Record& r = c.Expected;
  r[kCourse] = c.Heading;
  r[kDepartment] = department;
  r[kDepartmentCode] = code->second;
  r[kSubject] = s.HasSubjectRow ? s.SubjectName : "";
  r[kDivision] = s.HasDivisionRow ? s.DivisionName : "";
  r[kDivisionCode] = s.DivisionCode;
  r[kClassName] = Join(s.TitleWords, " ");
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

// The odd pages planted among the ordinary ones, most telling first: a small
// sample gets the first few.
struct Plant {
  const char* Name;
  std::function<void(ClassSpec&, RandomSource&)> Apply;
};

void UseDepartment(ClassSpec& s, const std::string& Name) {
  s.Department = Name;
  s.School = FindDepartment(Name).School;
}

const std::vector<Plant>& Plants() {
  static const std::vector<Plant> plants = {
      {"department_in_tags_and_lines", [](ClassSpec& s, RandomSource&) { s.DepartmentStyle = 2; }},
      {"short_section_key",
       [](ClassSpec& s, RandomSource&) {
         s.KeyFits = false;
         s.SectionKey = s.Year + s.Semester + s.SubjectCode + s.Course + s.Division + s.Section.substr(1);
       }},
      {"rows_in_other_order", [](ClassSpec& s, RandomSource&) { s.Shuffled = true; }},
      {"missing_rows",
       [](ClassSpec& s, RandomSource&) { s.HasSubjectRow = s.HasDivisionRow = s.HasSchoolRow = false; }},
      {"no_department_row", [](ClassSpec& s, RandomSource&) { s.HasDepartmentRow = false; }},
      {"time_without_br",
       [](ClassSpec& s, RandomSource&) {
         s.TimeCell = s.Time = "TBA";
         s.Location = "";
       }},
      {"comma_and_quotes_in_name",
       [](ClassSpec& s, RandomSource&) {
         s.TitleWords = {"Ethics,", "\"Goods\"", "and", "Lives"};
       }},
      {"line_break_in_value",
       [](ClassSpec& s, RandomSource& r) {
         s.Instructor = r.Pick(LastNames()) + ",\r\n" + r.Pick(FirstNames());
       }},
      {"bytes_above_127",
       [](ClassSpec& s, RandomSource&) {
         s.Instructor = "Jos\xe9 M\xfcller";  // Latin-1
         s.Location = "Zo\xc3\xab Hall 110";  // UTF-8
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"tab_in_value",
       [](ClassSpec& s, RandomSource&) {
         s.Location = "UW1\t121";
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"department_without_code", [](ClassSpec& s, RandomSource&) { UseDepartment(s, "Cartography"); }},
      {"department_from_next_row", [](ClassSpec& s, RandomSource&) { UseDepartment(s, "Dance"); }},
      {"department_with_entity",
       [](ClassSpec& s, RandomSource&) { UseDepartment(s, "Arts &amp; Sciences"); }},
      {"department_listed_twice",
       [](ClassSpec& s, RandomSource&) { UseDepartment(s, "Computing and Software Systems"); }},
      {"unknown_semester", [](ClassSpec& s, RandomSource&) { s.Semester = '4'; }},
      {"time_begins_with_br",
       [](ClassSpec& s, RandomSource&) {
         s.TimeCell = "<br>Online";
         s.Time = "";
         s.Location = "Online";
       }},
      {"location_with_second_br",
       [](ClassSpec& s, RandomSource& r) {
         s.Location += "<br>Lab: " + Room(r);
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"quotes_in_value",
       [](ClassSpec& s, RandomSource& r) { s.Instructor = "Pat \"PJ\" " + r.Pick(LastNames()); }},
      {"enrollment_leading_blank",
       [](ClassSpec& s, RandomSource&) {
         s.Enrollment = " " + s.Enrollment;
         s.Students = "";
       }},
      {"enrollment_in_tags",
       [](ClassSpec& s, RandomSource&) {
         s.Enrollment = "<b>" + s.Students + "</b> students";
         s.Students = "";
       }},
      {"four_byte_number",
       [](ClassSpec& s, RandomSource&) {
         s.Number = s.Course;
         s.DivisionCode = "";
       }},
      {"empty_values",
       [](ClassSpec& s, RandomSource&) { s.Instructor = s.CallNumber = s.Enrollment = s.Students = ""; }},
      {"apostrophe_and_semicolon",
       [](ClassSpec& s, RandomSource& r) { s.Instructor = "O'Neil; " + r.Pick(FirstNames()); }},
      {"control_byte",
       [](ClassSpec& s, RandomSource&) {
         s.DivisionName =
             "Upper\x1f"
             "Division";
       }},
  };
  return plants;
}

// The subjects of a sample: those of the favoured departments first, the rest
// of the pool in a seeded order, then made-up ones if more are asked for.
std::vector<SubjectInfo> ChooseSubjects(RandomSource& Rng, int32_t Count) {
  std::vector<SubjectInfo> rest = SubjectPool();
  std::vector<SubjectInfo> chosen;
  for (const std::string& department : FavouredDepartments()) {
    auto it = std::find_if(rest.begin(), rest.end(),
                           [&](const SubjectInfo& s) { return s.Department == department; });
    if (it == rest.end()) continue;
    chosen.push_back(*it);
    rest.erase(it);
  }
  Rng.Shuffle(rest);
  chosen.insert(chosen.end(), rest.begin(), rest.end());
  for (int32_t i = 0; static_cast<int32_t>(chosen.size()) < Count; ++i) {
    const std::string code = std::string("X") + static_cast<char>('A' + i / 676 % 26) +
                             static_cast<char>('A' + i / 26 % 26) + static_cast<char>('A' + i % 26);
    chosen.push_back({code, "Special Program " + code, Departments()[i % Departments().size()].Name});
  }
  chosen.resize(Count);
  return chosen;
}

struct Term {
  const char* Year;
  char Semester;
};
constexpr Term kTerms[] = {{"2004", '3'}, {"2005", '1'}, {"2005", '2'}};

// The 15-byte folder of a section: its section key without the century.
std::string FolderOf(const ClassSpec& s) {
  return s.Year.substr(2) + s.Semester + s.SubjectCode + s.Course + s.Division + s.Section;
}

std::vector<ClassSpec> MakeSpecs(RandomSource& Rng, const SubjectInfo& Subject, int32_t Count,
                                 int32_t& CallNumber) {
  std::set<std::string> folders;
  std::vector<ClassSpec> specs;
  while (static_cast<int32_t>(specs.size()) < Count) {
    const Term term = kTerms[Rng.Below(3)];
    const int32_t course = Rng.Between(100, 599) * 10 + (Rng.Chance(20) ? 5 : 0);
    const char division = course < 3000 ? 'A' : course < 5000 ? 'B' : 'G';
    const std::string section = "00" + std::to_string(Rng.Between(1, 3));
    CallNumber += Rng.Between(1, 9);
    ClassSpec s = MakeSpec(Rng, Subject, std::to_string(course), division, section, term.Year, term.Semester,
                           CallNumber);
    s.Folder = FolderOf(s);
    if (folders.insert(s.Folder).second) specs.push_back(std::move(s));
  }
  std::sort(specs.begin(), specs.end(),
            [](const ClassSpec& a, const ClassSpec& b) { return a.Folder < b.Folder; });
  return specs;
}

}  // namespace

Bulletin BuildBulletin(const GenerateOptions& Options) {
  if (Options.Subjects < 1 || Options.Classes < 1 || Options.Classes > 2000)
    throw std::invalid_argument("subjects must be at least 1, classes from 1 to 2000");
  RandomSource rng(Options.Seed);
  Bulletin b;
  b.Seed = Options.Seed;
  for (char letter = 'A'; letter <= 'Z'; ++letter) b.DepartmentPages.push_back({letter, {}});
  AddDepartmentRows(b.DepartmentPages);
  b.DepartmentMap = DepartmentCodes(b.DepartmentPages);
  const std::map<std::string, std::string>& codes = b.DepartmentMap;

  std::vector<SubjectInfo> chosen = ChooseSubjects(rng, Options.Subjects);
  std::sort(chosen.begin(), chosen.end(),
            [](const SubjectInfo& a, const SubjectInfo& b) { return a.Code < b.Code; });

  // Plan every crawled class first, so that the planted cases spread over the
  // whole crawl before any page is written.
  int32_t callNumber = 10000;
  std::vector<std::vector<ClassSpec>> specs;
  for (const SubjectInfo& subject : chosen)
    specs.push_back(MakeSpecs(rng, subject, Options.Classes, callNumber));
  std::vector<ClassSpec*> order;
  for (auto& list : specs)
    for (ClassSpec& s : list) order.push_back(&s);
  std::vector<std::string> planted(order.size());
  const size_t plantCount = std::min(Plants().size(), order.size());
  for (size_t i = 0; i < plantCount; ++i) {
    const size_t at = (2 * i + 1) * order.size() / (2 * plantCount);
    Plants()[i].Apply(*order[at], rng);
    planted[at] = Plants()[i].Name;
  }

  size_t visited = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    Subject subject{chosen[i].Code, EntryStyle::kFolder, true, {}, {}};
    for (const ClassSpec& s : specs[i]) {
      ClassSection c = Render(s, codes, rng);
      c.Folder = s.Folder;
      c.Plant = planted[visited++];
      subject.Classes.push_back(std::move(c));
    }
    b.Subjects.push_back(std::move(subject));
  }

  // Folders the crawl must pass over, each holding a well-formed class page so
  // that following one by mistake shows up as an extra row.
  auto decoyClass = [&](const SubjectInfo& Subject, const std::string& Folder, EntryStyle Entry) {
    ClassSpec s = MakeSpec(rng, Subject, "1000", 'A', "001", "2004", '3', ++callNumber);
    ClassSection c = Render(s, codes, rng);
    c.Folder = Folder;
    c.Entry = Entry;
    c.Crawled = false;
    return c;
  };
  Subject& first = b.Subjects.front();
  const SubjectInfo firstInfo = chosen.front();
  const std::string base = first.Classes.front().Folder;
  first.Classes.push_back(decoyClass(firstInfo, base.substr(0, 14), EntryStyle::kFolder));
  first.Classes.push_back(decoyClass(firstInfo, base + "1", EntryStyle::kFolder));
  first.Classes.push_back(decoyClass(firstInfo, base.substr(0, 14) + "9", EntryStyle::kLowerCaseFolder));
  std::sort(first.Classes.begin(), first.Classes.end(),
            [](const ClassSection& a, const ClassSection& b) { return a.Folder < b.Folder; });
  first.Files.push_back("syllabus.txt");

  // Subject folders of 3 and 6 bytes, and one whose entry is in lower case.
  const SubjectInfo decoyInfo{"ENGL", "English", "Language and Literature"};
  for (auto [folder, entry] :
       {std::pair{"ESL", EntryStyle::kFolder}, std::pair{"HONORS", EntryStyle::kFolder},
        std::pair{"ARCV", EntryStyle::kLowerCaseFolder}}) {
    Subject s{folder, entry, false, {}, {}};
    s.Classes.push_back(decoyClass(decoyInfo, "043ENGL1000A001", EntryStyle::kFolder));
    b.Subjects.push_back(std::move(s));
  }
  // A subject whose listing holds no class folder at all.
  b.Subjects.push_back(Subject{"INTL", EntryStyle::kFolder, true, {}, {"README.txt"}});
  std::sort(b.Subjects.begin(), b.Subjects.end(),
            [](const Subject& a, const Subject& b) { return a.Folder < b.Folder; });
  b.IndexFiles.push_back("README.txt");

  b.Faults.push_back({"reset", std::string(kDepartmentsPath) + "dept-Q.html", -1});
  const std::vector<VisitedClass> classes = VisitedClasses(b);
  const char* kinds[] = {"random_bytes", "error500", "redirect_loop", "huge"};
  std::set<size_t> used;
  for (size_t i = 0; i < 4; ++i) {
    const size_t row = (i + 1) * classes.size() / 5;
    if (!used.insert(row).second) continue;
    b.Faults.push_back({kinds[i], classes[row].Path, static_cast<int32_t>(row)});
  }
  return b;
}

std::vector<VisitedClass> VisitedClasses(const Bulletin& B) {
  std::vector<VisitedClass> visited;
  for (const Subject& s : B.Subjects) {
    if (!s.Crawled) continue;
    for (const ClassSection& c : s.Classes)
      if (c.Crawled) visited.push_back({std::string(kSubjectsPath) + s.Folder + "/" + c.Folder + "/", &c});
  }
  return visited;
}

std::vector<std::string> CrawlOrder(const Bulletin& B) {
  std::vector<std::string> paths;
  for (const DepartmentPage& p : B.DepartmentPages)
    paths.push_back(std::string(kDepartmentsPath) + "dept-" + p.Letter + ".html");
  paths.push_back(kSubjectsPath);
  for (const Subject& s : B.Subjects) {
    if (!s.Crawled) continue;
    paths.push_back(std::string(kSubjectsPath) + s.Folder + "/");
    for (const ClassSection& c : s.Classes)
      if (c.Crawled) paths.push_back(std::string(kSubjectsPath) + s.Folder + "/" + c.Folder + "/");
  }
  return paths;
}

}  // namespace zelkor::sample
