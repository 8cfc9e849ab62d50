/*
 * Moves a sample on by one step and remakes a sample from the record of its steps. Evolve alters
 * some ordinary pages, removes others, adds new sections, renumbers the staged faults and appends
 * a line to Lineage. RebuildSample replays such lines from lineage.txt and compares the outcome
 * with expected.csv. That works because each step draws from a generator seeded by its own line,
 * so the number and order of draws are part of the format. Each edit changes a page's cell and its
 * Expected value together.
 */
#include "evolution.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "content_pools.h"
#include "expectation.h"
#include "random_source.h"
#include "section_plan.h"

namespace zelkor::sample {

namespace fs = std::filesystem;

namespace {

// A class page that may change or go: an ordinary crawled page whose path no
// staged fault names.
struct Place {
  // Indexes rather than pointers, good until a class is inserted into or erased from that subject.
  size_t Subject;
  size_t Class;
};

std::vector<Place> OrdinaryClasses(const Bulletin& B) {
  std::set<std::string> faulted;
  for (const Fault& f : B.Faults) faulted.insert(f.Path);
  std::vector<Place> places;
  for (size_t s = 0; s < B.Subjects.size(); ++s) {
    const Subject& subject = B.Subjects[s];
    if (!subject.Crawled) continue;
    for (size_t c = 0; c < subject.Classes.size(); ++c) {
      const ClassSection& section = subject.Classes[c];
      // Must be spelled as VisitedClasses spells it, because the faults took their paths from
      // there; otherwise a staged page would pass for an ordinary one and could be removed.
      const std::string path = std::string(kSubjectsPath) + subject.Folder + "/" + section.Folder + "/";
      if (section.Crawled && section.Plant.empty() && !faulted.count(path)) places.push_back({s, c});
    }
  }
  return places;
}

// Captions match as raw page bytes, entities and tags included, as in "Day &amp;
// Time<br>Location".
ClassRow& RowOf(ClassSection& C, const std::string& Caption) {
  const auto found =
      std::find_if(C.Rows.begin(), C.Rows.end(), [&](const ClassRow& r) { return r.Caption == Caption; });
  if (found == C.Rows.end()) throw std::logic_error("class page " + C.Folder + " has no row " + Caption);
  return *found;
}

// Draws again until the name differs, so that the change is a real one; the lists must offer more
// than one name.
std::string NewInstructor(RandomSource& Rng, const std::string& Old) {
  for (;;) {
    std::string name = Rng.Pick(FirstNames()).substr(0, 1) + ". " + Rng.Pick(LastNames());
    if (name != Old) return name;
  }
}

// One change to an ordinary page: its enrollment mostly, else its instructor
// or its room; the page's cell and the row's value alike.
void ChangePage(ClassSection& C, RandomSource& Rng) {
  // Of ten equal outcomes, six change the enrollment, two the instructor and two the room.
  const uint32_t kind = Rng.Below(10);
  if (kind < 6) {
    ClassRow& row = RowOf(C, "Enrollment");
    // "N students (M max)"
    const int32_t enrolled = std::stoi(row.Value);
    // From "23 students (40 max)" the first stoi stops at the space and gives 23; the second
    // starts after the bracket and gives 40.
    const size_t open = row.Value.find('(');
    const int32_t capacity = std::stoi(row.Value.substr(open + 1));
    int32_t next = enrolled + (Rng.Chance(70) ? 1 : -1) * Rng.Between(1, 5);
    next = std::clamp(next, 0, capacity);
    // Clamping can undo the step: a full class of 40 that gains 3 is cut back to 40, so it goes to
    // 39 instead, and an empty one goes to 1.
    if (next == enrolled) next = enrolled > 0 ? enrolled - 1 : enrolled + 1;
    row.Value = std::to_string(next) + " students (" + std::to_string(capacity) + " max)";
    C.Expected[kStudents] = std::to_string(next);
  } else if (kind < 8) {
    ClassRow& row = RowOf(C, "Instructor");
    row.Value = NewInstructor(Rng, row.Value);
    C.Expected[kInstructor] = row.Value;
  } else {
    ClassRow& row = RowOf(C, "Day &amp; Time<br>Location");
    std::string room;
    // The time stays, and a room equal to the old one is drawn again so that the cell does change.
    do room = RandomRoom(Rng);
    while (room == C.Expected[kLocation]);
    row.Value = C.Expected[kTime] + "<br>" + room;
    C.Expected[kLocation] = room;
  }
}

// Passed-over pages count as well, so a new number is above theirs too. Values that are empty or
// hold anything but digits are skipped, as stoi could throw on them; with no number at all the
// result is 0.
int32_t HighestCallNumber(const Bulletin& B) {
  int32_t highest = 0;
  for (const Subject& s : B.Subjects)
    for (const ClassSection& c : s.Classes)
      if (!c.Expected[kCallNumber].empty() &&
          c.Expected[kCallNumber].find_first_not_of("0123456789") == std::string::npos)
        highest = std::max(highest, std::stoi(c.Expected[kCallNumber]));
  return highest;
}

// A new ordinary section in the subject of Model (an ordinary page of it).
void AddSection(Bulletin& B, size_t SubjectIndex, const ClassSection& Model, RandomSource& Rng) {
  Subject& subject = B.Subjects[SubjectIndex];
  const SubjectInfo info{Model.Expected[kSubjectCode], Model.Expected[kSubject], Model.Expected[kDepartment]};
  // Passed-over folders are included, since the listing holds them too and a new section could
  // otherwise take the name of one ending in 9.
  std::set<std::string> folders;
  for (const ClassSection& c : subject.Classes) folders.insert(c.Folder);
  static const std::pair<const char*, char> kTerms[] = {{"2004", '3'}, {"2005", '1'}, {"2005", '2'}};
  for (;;) {
    const auto& [year, semester] = kTerms[Rng.Below(3)];
    const int32_t course = Rng.Between(100, 599) * 10;
    const char division = course < 3000 ? 'A' : course < 5000 ? 'B' : 'G';
    // BuildBulletin plans sections 1 to 3, so 4 to 9 keeps clear of the classes it planned.
    const std::string section = "00" + std::to_string(Rng.Between(4, 9));
    SectionPlan plan = MakePlan(Rng, info, std::to_string(course), division, section, year, semester,
                                HighestCallNumber(B) + Rng.Between(1, 9));
    plan.Folder = FolderOf(plan);
    if (folders.count(plan.Folder)) continue;
    ClassSection page = RenderClass(plan, B.DepartmentMap, Rng);
    page.Folder = plan.Folder;
    const auto at =
        std::lower_bound(subject.Classes.begin(), subject.Classes.end(), page.Folder,
                         [](const ClassSection& c, const std::string& f) { return c.Folder < f; });
    // Inserted at its sorted place. Its Plant stays empty, so a later step may change or remove
    // this page like any other ordinary one.
    subject.Classes.insert(at, std::move(page));
    return;
  }
}

std::string ReadText(const fs::path& Path) {
  // Binary mode keeps line ends as they are, which the comparison with expected.csv needs.
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void Evolve(Bulletin& B, double Percent, uint64_t Seed) {
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(Percent >= 0 && Percent <= 100)) throw std::invalid_argument("the percent must be from 0 to 100");
  RandomSource rng(Seed);
  std::vector<Place> places = OrdinaryClasses(B);
  // The share is taken of all visited pages but capped at the ordinary ones: 10 percent of 96
  // pages is 9.6, so 10 change and 1 goes.
  const size_t changes = std::min(
      places.size(),
      static_cast<size_t>(std::llround(static_cast<double>(VisitedClasses(B).size()) * Percent / 100)));
  const size_t comings = changes == 0 ? 0 : std::max<size_t>(1, changes / 10);

  rng.Shuffle(places);
  // Pages to change first, then the ones to remove: no page is both.
  for (size_t i = 0; i < changes; ++i)
    ChangePage(B.Subjects[places[i].Subject].Classes[places[i].Class], rng);
  // Removed from the back so that the places still to remove stay valid.
  std::vector<Place> going;
  // Counts each subject's ordinary pages, changed ones included, so that removal leaves at least
  // one of them.
  std::vector<size_t> left(B.Subjects.size(), 0);
  for (const Place& p : places) ++left[p.Subject];
  for (size_t i = changes; i < places.size() && going.size() < comings; ++i) {
    if (left[places[i].Subject] < 2) continue;  // a subject keeps a class
    --left[places[i].Subject];
    going.push_back(places[i]);
  }
  std::sort(going.begin(), going.end(), [](const Place& a, const Place& b) {
    return a.Subject != b.Subject ? a.Subject > b.Subject : a.Class > b.Class;
  });
  for (const Place& p : going) {
    auto& classes = B.Subjects[p.Subject].Classes;
    classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(p.Class));
  }
  // As many pages are added as removal aimed for, even if it found fewer. The places are listed
  // afresh each time because an insertion shifts the indexes.
  for (size_t i = 0; i < comings; ++i) {
    const std::vector<Place> now = OrdinaryClasses(B);
    if (now.empty()) break;
    const Place model = now[rng.Below(static_cast<uint32_t>(now.size()))];
    // A copy, because AddSection inserts into the vector that holds the model and may move its
    // elements.
    const ClassSection copy = B.Subjects[model.Subject].Classes[model.Class];
    AddSection(B, model.Subject, copy, rng);
  }

  // The staged faults keep their pages; their rows move with the rows before them.
  const std::vector<VisitedClass> visited = VisitedClasses(B);
  for (Fault& f : B.Faults) {
    if (f.Row < 0) continue;
    // A staged page is not an ordinary one, so the steps above never remove it and its path is
    // still found.
    const auto at =
        std::find_if(visited.begin(), visited.end(), [&](const VisitedClass& v) { return v.Path == f.Path; });
    f.Row = static_cast<int32_t>(at - visited.begin());
  }
  std::ostringstream step;
  step << "evolve " << Percent << " " << Seed;
  B.Lineage.push_back(step.str());
}

Bulletin RebuildSample(const fs::path& Dir) {
  std::istringstream lines(ReadText(Dir / "lineage.txt"));
  std::string line;
  Bulletin b;
  bool started = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    // The generate line must come first and just once; a second one, an evolve line before it or
    // an empty line ends in the error below.
    if (verb == "generate" && !started) {
      GenerateOptions options;
      if (!(words >> options.Seed >> options.Subjects >> options.Classes))
        throw std::runtime_error((Dir / "lineage.txt").string() + ": a malformed line: " + line);
      std::string extra;
      options.SpreadsheetCases = (words >> extra) && extra == "spreadsheet";
      b = BuildBulletin(options);
      started = true;
    } else if (verb == "evolve" && started) {
      double percent = 0;
      uint64_t seed = 0;
      if (!(words >> percent >> seed))
        throw std::runtime_error((Dir / "lineage.txt").string() + ": a malformed line: " + line);
      Evolve(b, percent, seed);
    } else {
      throw std::runtime_error((Dir / "lineage.txt").string() + ": a line out of place: " + line);
    }
  }
  if (!started)
    throw std::runtime_error((Dir / "lineage.txt").string() + ": it says nothing of how it was made");
  // Checked after the whole replay, so b is returned only if its values equal the file byte for
  // byte.
  if (ExpectedCsv(b) != ReadText(Dir / "expected.csv"))
    throw std::runtime_error(
        Dir.string() +
        " is not what its lineage.txt makes (changed by hand, or made by another version of "
        "sample-bulletin); generate it again");
  return b;
}

}  // namespace zelkor::sample
