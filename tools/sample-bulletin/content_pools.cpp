/*
 * Hands out fixed word lists, each built inside its function on the first call and kept until the
 * program ends, so callers may hold references into them. The lists depend on each other by exact
 * spelling: a subject or a favoured entry names its department byte for byte as the department
 * table has it. Choices are made by position from a seed, so adding, removing or reordering
 * entries can change what an existing seed produces, and a sample generated earlier then fails the
 * comparison when it is rebuilt.
 */
#include "content_pools.h"

#include <stdexcept>

namespace zelkor::sample {

// The order matters beyond the pages, since made-up subjects take their department by index,
// wrapping round at the end. Dance has no link of its own and depends on Drama sorting right after
// it on page D; a new name between the two would change the code Dance gets. The French name is
// split after \xe7 because the a that follows is a hex digit and would be read as part of the
// escape.
const std::vector<DepartmentInfo>& Departments() {
  // "\xc9tudes Fran\xe7aises" is Latin-1: the bulletin is 8-bit text.
  static const std::vector<DepartmentInfo> departments = {
      {"Arts &amp; Sciences", "ARTS", "Interdisciplinary Arts and Sciences"},
      {"Business Administration", "BUSN", "School of Business"},
      {"Cartography", "CART", "Interdisciplinary Arts and Sciences", RowStyle::kLinkWithoutCode},
      {"Computing and Software Systems", "CSSE", "Institute of Technology", RowStyle::kListedTwice},
      {"Dance", "DANC", "Interdisciplinary Arts and Sciences", RowStyle::kNoLink},
      {"Drama", "DRAM", "Interdisciplinary Arts and Sciences"},
      {"Education", "EDUC", "Education Program"},
      {"Environmental Science", "ENVS", "Interdisciplinary Arts and Sciences"},
      {"\xc9tudes Fran\xe7"
       "aises",
       "FREN", "Interdisciplinary Arts and Sciences"},
      {"Fine Arts", "FINE", "Interdisciplinary Arts and Sciences"},
      {"Global Studies", "GLBL", "Interdisciplinary Arts and Sciences"},
      {"Health Sciences", "HLTH", "Nursing Program"},
      {"History", "HIST", "Interdisciplinary Arts and Sciences"},
      {"Language and Literature", "LANG", "Interdisciplinary Arts and Sciences"},
      {"Life Sciences", "LIFE", "Interdisciplinary Arts and Sciences"},
      {"Mathematics", "MATH", "Institute of Technology"},
      {"Nursing", "NURS", "Nursing Program"},
      {"Physical Sciences", "PHYS", "Interdisciplinary Arts and Sciences"},
      {"Policy Studies", "PLCY", "Interdisciplinary Arts and Sciences"},
      {"Social Sciences", "SOCS", "Interdisciplinary Arts and Sciences"},
  };
  return departments;
}

// A linear search that compares bytes, so "Arts & Sciences" with a bare ampersand is not found.
// The reference stays good, as the table is never changed.
const DepartmentInfo& FindDepartment(const std::string& Name) {
  for (const DepartmentInfo& d : Departments())
    if (d.Name == Name) return d;
  throw std::logic_error("unknown department " + Name);
}

// The result is a letter from A to Z or an exception, which lets AddDepartmentRows use it as a
// page index without a check of its own.
char PageLetter(const std::string& Name) {
  // Made unsigned first: where char is signed, 0xC9 would be negative and miss the ranges below.
  // An empty name goes to page A.
  const unsigned char first = Name.empty() ? 'A' : static_cast<unsigned char>(Name[0]);
  if (first >= 'A' && first <= 'Z') return static_cast<char>(first);
  // Only accented A and E are folded, so byte 0xC9 gives E. A name starting with another accented
  // capital, a small letter or a tag throws until a range is added for it.
  if (first >= 0xC0 && first <= 0xC5) return 'A';
  if (first >= 0xC8 && first <= 0xCB) return 'E';
  throw std::logic_error("no department page letter for " + Name);
}

// In ChooseSubjects these bring in DANC, GEOG, FREN, ETHN and CSSE, in that order. Between them
// they reach a row without a link, a link without a code, an accented first letter, an entity in
// the name and a department listed twice.
const std::vector<std::string>& FavouredDepartments() {
  static const std::vector<std::string> favoured = {
      "Dance",
      "Cartography",
      "\xc9tudes Fran\xe7"
      "aises",
      "Arts &amp; Sciences",
      "Computing and Software Systems",
  };
  return favoured;
}

// Codes must be unique and four bytes long, because each becomes a folder name and decoy folders
// such as ESL and HONORS stand out by their length. None begins with X, which keeps them apart
// from the made-up codes. Where a favoured department has several subjects, the first one here is
// the one it brings in: ETHN, not HUMN, for Arts &amp; Sciences.
const std::vector<SubjectInfo>& SubjectPool() {
  static const std::vector<SubjectInfo> subjects = {
      {"ACCT", "Accounting", "Business Administration"},
      {"ANAT", "Anatomy", "Life Sciences"},
      {"ANTH", "Anthropology", "Social Sciences"},
      {"ARAB", "Arabic", "Language and Literature"},
      {"ARTH", "Art History", "Fine Arts"},
      {"ASTR", "Astronomy", "Physical Sciences"},
      {"ATMS", "Atmospheric Sciences", "Physical Sciences"},
      {"BIOC", "Biochemistry", "Life Sciences"},
      {"BIOL", "Biology", "Life Sciences"},
      {"BUSN", "Business", "Business Administration"},
      {"CHEM", "Chemistry", "Physical Sciences"},
      {"CHIN", "Chinese", "Language and Literature"},
      {"COMM", "Communication", "Social Sciences"},
      {"CONS", "Conservation", "Environmental Science"},
      {"CSSE", "Computing", "Computing and Software Systems"},
      {"DANC", "Dance", "Dance"},
      {"DRAM", "Drama", "Drama"},
      {"DSGN", "Design", "Fine Arts"},
      {"ECON", "Economics", "Social Sciences"},
      {"EDUC", "Education", "Education"},
      {"ELEC", "Electronics", "Computing and Software Systems"},
      {"ENGL", "English", "Language and Literature"},
      {"ENVS", "Environmental Science", "Environmental Science"},
      {"ETHN", "Ethnic Studies", "Arts &amp; Sciences"},
      {"FILM", "Film Studies", "Fine Arts"},
      {"FINC", "Finance", "Business Administration"},
      {"FREN", "French",
       "\xc9tudes Fran\xe7"
       "aises"},
      {"GEOG", "Geography", "Cartography"},
      {"GEOL", "Geology", "Physical Sciences"},
      {"GERM", "German", "Language and Literature"},
      {"GLST", "Global Studies", "Global Studies"},
      {"HIST", "History", "History"},
      {"HLTH", "Health Studies", "Health Sciences"},
      {"HUMN", "Humanities", "Arts &amp; Sciences"},
      {"INFO", "Informatics", "Computing and Software Systems"},
      {"JAPN", "Japanese", "Language and Literature"},
      {"KORE", "Korean", "Language and Literature"},
      {"LATN", "Latin", "Language and Literature"},
      {"LEGL", "Legal Studies", "Policy Studies"},
      {"LING", "Linguistics", "Language and Literature"},
      {"MATH", "Mathematics", "Mathematics"},
      {"MEDI", "Media Studies", "Fine Arts"},
      {"MGMT", "Management", "Business Administration"},
      {"MKTG", "Marketing", "Business Administration"},
      {"MUSC", "Music", "Fine Arts"},
      {"NURS", "Nursing", "Nursing"},
      {"OCEA", "Oceanography", "Environmental Science"},
      {"PHIL", "Philosophy", "Arts &amp; Sciences"},
      {"PHYS", "Physics", "Physical Sciences"},
      {"POLS", "Political Science", "Policy Studies"},
      {"PSYC", "Psychology", "Social Sciences"},
      {"PUBH", "Public Health", "Health Sciences"},
      {"RELG", "Religion", "Arts &amp; Sciences"},
      {"SOCI", "Sociology", "Social Sciences"},
      {"SPAN", "Spanish", "Language and Literature"},
      {"STAT", "Statistics", "Mathematics"},
      {"URBS", "Urban Studies", "Policy Studies"},
      {"WRIT", "Writing", "Language and Literature"},
      {"ZOOL", "Zoology", "Life Sciences"},
  };
  return subjects;
}

// NewInstructor uses just the first letter, so Alex and Ana both become "A." there.
const std::vector<std::string>& FirstNames() {
  static const std::vector<std::string> names = {
      "Alex", "Ana", "Ben",  "Carla", "Chen", "Dana",  "Eli",   "Fatima", "Grace", "Hugo", "Ines", "Jamal",
      "Kim",  "Leo", "Maya", "Nils",  "Omar", "Priya", "Quinn", "Rosa",   "Sam",   "Tara", "Uma",  "Victor",
  };
  return names;
}

// NewInstructor draws until the name differs from the old one, so this list and the first names
// must together give at least two different results.
const std::vector<std::string>& LastNames() {
  static const std::vector<std::string> names = {
      "Abbott", "Baker",  "Castillo", "Dunn",   "Eriksen", "Fischer",  "Garcia", "Hayes",
      "Ito",    "Jensen", "Kowalski", "Larsen", "Moreau",  "Nakamura", "Okafor", "Patel",
      "Quint",  "Reyes",  "Sato",     "Thorne", "Ueda",    "Vargas",   "Walsh",  "Young",
  };
  return names;
}

// Each pattern holds one "%", at the start or the end: "% Laboratory" with Anatomy reads "Anatomy
// Laboratory".
const std::vector<std::string>& TitlePatterns() {
  static const std::vector<std::string> patterns = {
      "Introduction to %",     "Topics in %",   "Advanced %",
      "% Laboratory",          "Seminar in %",  "Foundations of %",
      "Research Methods in %", "% and Society", "Special Topics in %",
      "Field Studies in %",
  };
  return patterns;
}

const std::vector<std::string>& Buildings() {
  static const std::vector<std::string> buildings = {"UW1", "UW2", "LB1", "LB2", "CC1", "DISC"};
  return buildings;
}

// T is also the start of Th, and TTh joins the two, so a day cannot be told by its first letter
// alone.
const std::vector<std::string>& MeetingDays() {
  static const std::vector<std::string> days = {"MW", "TTh", "MWF", "M", "T", "W", "Th", "F", "Sa"};
  return days;
}

// Each slot lasts 125 minutes and carries no morning or afternoon mark. In 11:00-1:05 the end is
// the smaller number, so start and end cannot be compared as they stand.
const std::vector<std::string>& MeetingTimes() {
  static const std::vector<std::string> times = {
      "8:45-10:50", "11:00-1:05", "1:15-3:20", "3:30-5:35", "5:45-7:50", "8:00-10:05",
  };
  return times;
}

}  // namespace zelkor::sample
