/*
 * Builds a sample bulletin from a seed and lists its pages in crawl order. BuildBulletin fills the
 * department pages, draws and sorts the subjects, plans every crawled class, lays the special
 * cases over those plans, renders them, and last adds the folders to pass over and the pages to
 * spoil. One generator is handed from step to step, so an added, dropped or moved draw changes
 * what a seed gives, and RebuildSample would then refuse samples already on disk. VisitedClasses
 * and CrawlOrder walk the finished vectors as they stand, so the sorting done here sets the output
 * rows.
 */
#include "bulletin_model.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "content_pools.h"
#include "random_source.h"
#include "section_plan.h"

namespace zelkor::sample {

// Indexed by Field, so the names must stand in the enum's order; one left out would put a null
// pointer at the end.
const std::array<const char*, kFieldCount> kFieldNames = {
    "course",       "coursecode", "department",   "departmentcode", "subject",
    "subjectcode",  "division",   "divisioncode", "divisionscode",  "classname",
    "classsection", "year",       "semester",     "instructor",     "students",
    "school",       "time",       "location",     "callnumber",
};

namespace {

// Pages must already hold A to Z in order, because a row finds its page by Letter - 'A'.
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
        // Held back until the pages are sorted: equal names would otherwise sit side by side, and
        // DepartmentCodes lets the later row win. A code ABCD is listed first as ABCX, then as
        // ABCD at the end of the page.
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
    // Names compare by their raw bytes, so one that opens with a tag sorts ahead of the plain
    // capitals.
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
      // The search begins at the row itself and stops at the end of its page. It tests the target,
      // not the code: a link that gives no code still ends the search and leaves the name with "".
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

// The subjects of a sample: those of the favoured departments first, the rest
// of the pool in a seeded order, then made-up ones if more are asked for.
std::vector<SubjectInfo> ChooseSubjects(RandomSource& Rng, int32_t Count) {
  std::vector<SubjectInfo> rest = SubjectPool();
  std::vector<SubjectInfo> chosen;
  for (const std::string& department : FavouredDepartments()) {
    auto it = std::find_if(rest.begin(), rest.end(),
                           [&](const SubjectInfo& s) { return s.Department == department; });
    // A favoured department with no subject left in the pool is passed over.
    if (it == rest.end()) continue;
    chosen.push_back(*it);
    rest.erase(it);
  }
  // The whole remainder is shuffled whatever Count is, so for one seed a larger Count keeps the
  // subjects of a smaller one and adds to them.
  Rng.Shuffle(rest);
  chosen.insert(chosen.end(), rest.begin(), rest.end());
  for (int32_t i = 0; static_cast<int32_t>(chosen.size()) < Count; ++i) {
    // Counts in base 26 behind an X to keep codes at four bytes: i = 0 gives XAAA, i = 27 gives
    // XABB. The codes repeat after 17576.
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

// Draws until Count plans with different folders exist, so Count must stay well below the few
// thousand combinations of term, course and section; BuildBulletin's limit of 2000 sees to that.
// CallNumber runs on from one subject to the next, and a rejected duplicate uses up its number
// too.
std::vector<SectionPlan> MakePlans(RandomSource& Rng, const SubjectInfo& Subject, int32_t Count,
                                   int32_t& CallNumber) {
  std::set<std::string> folders;
  std::vector<SectionPlan> plans;
  while (static_cast<int32_t>(plans.size()) < Count) {
    const Term term = kTerms[Rng.Below(3)];
    // A draw of 347 gives course 3470, or 3475 when the chance hits, and so division B.
    const int32_t course = Rng.Between(100, 599) * 10 + (Rng.Chance(20) ? 5 : 0);
    const char division = course < 3000 ? 'A' : course < 5000 ? 'B' : 'G';
    const std::string section = "00" + std::to_string(Rng.Between(1, 3));
    CallNumber += Rng.Between(1, 9);
    SectionPlan s = MakePlan(Rng, Subject, std::to_string(course), division, section, term.Year,
                             term.Semester, CallNumber);
    s.Folder = FolderOf(s);
    if (folders.insert(s.Folder).second) plans.push_back(std::move(s));
  }
  // The listing order, which AddSection's binary search also counts on when it inserts a page
  // later.
  std::sort(plans.begin(), plans.end(),
            [](const SectionPlan& a, const SectionPlan& b) { return a.Folder < b.Folder; });
  return plans;
}

}  // namespace

Bulletin BuildBulletin(const GenerateOptions& Options) {
  if (Options.Subjects < 1 || Options.Classes < 1 || Options.Classes > 2000)
    throw std::invalid_argument("subjects must be at least 1, classes from 1 to 2000");
  RandomSource rng(Options.Seed);
  Bulletin b;
  b.Seed = Options.Seed;
  // RebuildSample reads these words back by position; the default options give "generate 1 12 8".
  b.Lineage.push_back("generate " + std::to_string(Options.Seed) + " " + std::to_string(Options.Subjects) +
                      " " + std::to_string(Options.Classes) +
                      (Options.SpreadsheetCases ? " spreadsheet" : ""));
  for (char letter = 'A'; letter <= 'Z'; ++letter) b.DepartmentPages.push_back({letter, {}});
  AddDepartmentRows(b.DepartmentPages);
  b.DepartmentMap = DepartmentCodes(b.DepartmentPages);
  const std::map<std::string, std::string>& codes = b.DepartmentMap;

  std::vector<SubjectInfo> chosen = ChooseSubjects(rng, Options.Subjects);
  // From here on plans[i] belongs to chosen[i], and the call numbers climb in this order.
  std::sort(chosen.begin(), chosen.end(),
            [](const SubjectInfo& a, const SubjectInfo& b) { return a.Code < b.Code; });

  // Plan every crawled class first, so that the planted cases spread over the
  // whole crawl before any page is written.
  int32_t callNumber = 10000;
  std::vector<std::vector<SectionPlan>> plans;
  for (const SubjectInfo& subject : chosen)
    plans.push_back(MakePlans(rng, subject, Options.Classes, callNumber));
  // These point into the inner vectors, so plans must not grow or be re-sorted while they are in
  // use. Applying a case through them alters the plan before it is rendered.
  std::vector<SectionPlan*> order;
  for (auto& list : plans)
    for (SectionPlan& s : list) order.push_back(&s);
  std::vector<std::string> planted(order.size());
  const size_t plantCount = std::min(PlantedCases().size(), order.size());
  for (size_t i = 0; i < plantCount; ++i) {
    // Takes the middle of equal slices: 4 cases over 100 pages land on 12, 37, 62 and 87. As there
    // are no more cases than pages, no two share one.
    const size_t at = (2 * i + 1) * order.size() / (2 * plantCount);
    PlantedCases()[i].Apply(*order[at], rng);
    planted[at] = PlantedCases()[i].Name;
  }
  if (Options.SpreadsheetCases) {
    // On pages no other case and no staged fault (rows n/5 to 4n/5) takes.
    const size_t count = SpreadsheetCases().size();
    for (size_t i = 0; i < count; ++i) {
      // Starts at an evenly spread place and moves forward to the first free page; a case that
      // finds none before the end is left out.
      for (size_t at = (3 * i + 1) * order.size() / (3 * count + 1); at < order.size(); ++at) {
        bool faulted = false;
        // The same formula as the fault rows at the end of this function, and the two must agree.
        // With 96 pages they are 19, 38, 57 and 76. Folders added later are not crawled, so the
        // page count stays the same.
        for (size_t k = 1; k <= 4; ++k) faulted = faulted || at == k * order.size() / 5;
        if (!planted[at].empty() || faulted) continue;
        SpreadsheetCases()[i].Apply(*order[at], rng);
        planted[at] = SpreadsheetCases()[i].Name;
        break;
      }
    }
  }

  size_t visited = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    Subject subject{chosen[i].Code, EntryStyle::kFolder, true, {}, {}};
    for (const SectionPlan& s : plans[i]) {
      ClassSection c = RenderClass(s, codes, rng);
      c.Folder = s.Folder;
      // Both walks go through plans subject by subject, so visited is the index that order and
      // planted use.
      c.Plant = planted[visited++];
      subject.Classes.push_back(std::move(c));
    }
    b.Subjects.push_back(std::move(subject));
  }

  // Folders the crawl must pass over, each holding a well-formed class page so
  // that following one by mistake shows up as an extra row.
  auto decoyClass = [&](const SubjectInfo& Subject, const std::string& Folder, EntryStyle Entry) {
    // Call numbers go on from the planned classes, so a decoy that turns up in the output can be
    // told by its number.
    SectionPlan s = MakePlan(rng, Subject, "1000", 'A', "001", "2004", '3', ++callNumber);
    ClassSection c = RenderClass(s, codes, rng);
    c.Folder = Folder;
    c.Entry = Entry;
    c.Crawled = false;
    return c;
  };
  // Valid until the next push into b.Subjects, which may move the elements; the decoy subjects are
  // therefore added after the last use of first.
  Subject& first = b.Subjects.front();
  const SubjectInfo firstInfo = chosen.front();
  const std::string base = first.Classes.front().Folder;
  // From a base of 043ENGL1000A001 these are a name one byte short, a name one byte long, and
  // 043ENGL1000A009, which has the right length but a lower-case entry. Planned sections end in 1
  // to 3, so the 9 meets none of them.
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
  std::sort(b.Subjects.begin(), b.Subjects.end(),
            [](const Subject& a, const Subject& b) { return a.Folder < b.Folder; });
  b.IndexFiles.push_back("README.txt");

  // A department page has no output row, hence -1, which Evolve leaves alone when it renumbers.
  b.Faults.push_back({"reset", std::string(kDepartmentsPath) + "dept-Q.html", -1});
  // Taken after all the sorting, since a fault's row is the page's index in this list.
  const std::vector<VisitedClass> classes = VisitedClasses(b);
  const char* kinds[] = {"random_bytes", "error500", "redirect_loop", "huge"};
  std::set<size_t> used;
  for (size_t i = 0; i < 4; ++i) {
    const size_t row = (i + 1) * classes.size() / 5;
    // With fewer than five pages the rows coincide and the first kind keeps the page: 2 pages give
    // rows 0, 0, 1, 1, so random_bytes and redirect_loop are staged.
    if (!used.insert(row).second) continue;
    b.Faults.push_back({kinds[i], classes[row].Path, static_cast<int32_t>(row)});
  }
  return b;
}

// A page's index here is its output row. The pointers lead into B and last until its subjects or
// classes are moved, added or erased.
std::vector<VisitedClass> VisitedClasses(const Bulletin& B) {
  std::vector<VisitedClass> visited;
  for (const Subject& s : B.Subjects) {
    if (!s.Crawled) continue;
    for (const ClassSection& c : s.Classes)
      if (c.Crawled) visited.push_back({std::string(kSubjectsPath) + s.Folder + "/" + c.Folder + "/", &c});
  }
  return visited;
}

// Applies the same two Crawled tests as VisitedClasses, so both give the class pages in the same
// order; a change to one must be made in the other.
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
