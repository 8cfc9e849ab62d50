#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "container/hash_table.h"
#include "fixture.h"
#include "record/class_record.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

const std::string kAnchor = "<td colspan=2 bgcolor=#99CCFF><b><br>";
const std::string kTitle =
    "<font size=+2>ABCD 1234</font><br><font size=+1>Intro to\n <i>Things</i></font></b></td></tr>\n";

// A class page: the title cell (Title follows the anchor), then one table row
// per caption and value cell.
std::string ClassPage(const std::string& title, const Rows& rows) {
  std::string page = "<html><body><table>\n<tr>" + kAnchor + title;
  for (const auto& [caption, value] : rows) {
    page += "<tr valign=top><td bgcolor=#99CCFF>" + caption + "</td><td bgcolor=#DADADA>" + value +
            "</td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

// The rows of the worked example, as in fixtures/class_page.html.
const Rows kExampleRows = {
    {"Call Number", "12345"},
    {"Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 101"},
    {"Enrollment", "42 students (60 max)"},
    {"Instructor", "Staff"},
    {"Section key", "20043ABCD1234X001"},
    {"Number", "X1234-001"},
    {"Department", "<a href=\"../sel/ABCD_2004.html\">Applied  Things</a>"},
};

const TClassinfo kExampleInfo = {
    .course = "ABCD 1234",
    .coursecode = "1234",
    .department = "Applied Things",
    .departmentcode = "ABCD",
    .subject = "",
    .subjectcode = "ABCD",
    .division = "",
    .divisioncode = "X1234",
    .divisionscode = "X",
    .classname = "Intro to Things",
    .classsection = "001",
    .year = "2004",
    .semester = "fall",
    .instructor = "Staff",
    .students = "42",
    .school = "",
    .time = "MW 9:00-10:15",
    .location = "Room 101",
    .callnumber = "12345",
};

// A record whose every field says it was left from an earlier page.
TClassinfo OldInfo() {
  TClassinfo info;
  for (const TClassField& field : ClassFields) info.*field.Member = "old";
  return info;
}

void ExpectInfo(const TClassinfo& actual, const TClassinfo& expected, const std::string& what = "") {
  for (const TClassField& field : ClassFields) {
    EXPECT_EQ(actual.*field.Member, expected.*field.Member) << what << field.StatusKey;
  }
}

// The message of the EHashError that Parse raises, or "" when it raises none.
template <class Parse>
std::string HashErrorOf(Parse parse) {
  try {
    parse();
  } catch (const EHashError& e) {
    return e.what();
  }
  return "";
}

// A scraper whose department map holds the worked example's departments.
class ClassPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spider_.ParseDepartmentPage(test::ReadFixture("department_page.html"));
    spider_.Info = OldInfo();
  }
  TSpider spider_;
};

TEST_F(ClassPageTest, WorkedExample) {
  spider_.ParseClassPage(test::ReadFixture("class_page.html"));
  // Subject, division and school have no row: they become empty, not "old".
  ExpectInfo(spider_.Info, kExampleInfo);
}

TEST_F(ClassPageTest, RowsInAnyOrder) {
  spider_.ParseClassPage(ClassPage(kTitle, Rows(kExampleRows.rbegin(), kExampleRows.rend())));
  ExpectInfo(spider_.Info, kExampleInfo);
}

TEST_F(ClassPageTest, RowValues) {
  using Field = std::string TClassinfo::*;
  struct Case {
    std::string caption;
    std::string value;
    std::vector<std::pair<Field, std::string>> expected;
  };
  const Case kCases[] = {
      {"Number", "X1234-001", {{&TClassinfo::divisioncode, "X1234"}}},
      {"Number", "X1234", {{&TClassinfo::divisioncode, "X"}}},
      {"Number", "1234", {{&TClassinfo::divisioncode, ""}}},
      {"Number", "12", {{&TClassinfo::divisioncode, ""}}},
      {"Enrollment", "42 students (60 max)", {{&TClassinfo::students, "42"}}},
      {"Enrollment", " 42", {{&TClassinfo::students, ""}}},
      {"Enrollment", "<b>42</b>", {{&TClassinfo::students, ""}}},
      {"Instructor", " <i>Ann</i>\n Lee ", {{&TClassinfo::instructor, " <i>Ann</i>\n Lee "}}},
      {"Subject", "Things &amp; more", {{&TClassinfo::subject, "Things &amp; more"}}},
      {"Division", "<b>Lower</b>", {{&TClassinfo::division, "<b>Lower</b>"}}},
      {"School", " School of\n<b>Things</b> ", {{&TClassinfo::school, "School of Things"}}},
      {"Call Number", "", {{&TClassinfo::callnumber, ""}}},
      {"Day &amp; Time<br>Location",
       "MW 9:00<br>Room 1",
       {{&TClassinfo::time, "MW 9:00"}, {&TClassinfo::location, "Room 1"}}},
      {"Day &amp; Time<br>Location",
       "<br>Room 1",
       {{&TClassinfo::time, ""}, {&TClassinfo::location, "Room 1"}}},
      {"Day &amp; Time<br>Location",
       "MW 9:00<br>",
       {{&TClassinfo::time, "MW 9:00"}, {&TClassinfo::location, ""}}},
      {"Day &amp; Time<br>Location",
       "MW<br>Room 1<br>Annex",
       {{&TClassinfo::time, "MW"}, {&TClassinfo::location, "Room 1<br>Annex"}}},
      // Without a line break the whole cell is the time; no byte is dropped.
      {"Day &amp; Time<br>Location", "TBA", {{&TClassinfo::time, "TBA"}, {&TClassinfo::location, ""}}},
      {"Day &amp; Time<br>Location",
       "MW <BR>Room",
       {{&TClassinfo::time, "MW <BR>Room"}, {&TClassinfo::location, ""}}},
      {"Day &amp; Time<br>Location", "", {{&TClassinfo::time, ""}, {&TClassinfo::location, ""}}},
      // The caption must follow the row marker directly and match exactly.
      {"Day & Time<br>Location", "MW<br>Room", {{&TClassinfo::time, ""}, {&TClassinfo::location, ""}}},
      {" Instructor", "Staff", {{&TClassinfo::instructor, ""}}},
      {"instructor", "Staff", {{&TClassinfo::instructor, ""}}},
      // "Call Number" does not end up in "Number".
      {"Call Number", "12345-678", {{&TClassinfo::divisioncode, ""}, {&TClassinfo::callnumber, "12345-678"}}},
      // A zero byte ends the search area: no close, no value.
      {"Instructor", std::string("St\0aff", 6), {{&TClassinfo::instructor, ""}}},
  };
  for (const auto& [caption, value, expected] : kCases) {
    spider_.Info = OldInfo();
    spider_.ParseClassPage(ClassPage(kTitle, {{"Department", "Bees"}, {caption, value}}));
    for (const auto& [field, text] : expected) {
      EXPECT_EQ(spider_.Info.*field, text) << caption << " = '" << value << "'";
    }
  }
}

TEST_F(ClassPageTest, SectionKeySplitByPosition) {
  struct Case {
    std::string key;
    // year, semester, subjectcode, coursecode, divisionscode, classsection
    std::array<std::string, 6> expected;
  };
  const Case kCases[] = {
      {"20043ABCD1234X001", {"2004", "fall", "ABCD", "1234", "X", "001"}},
      {"19991MATH0101A002", {"1999", "spring", "MATH", "0101", "A", "002"}},
      {"20052MATH0101A002", {"2005", "summer", "MATH", "0101", "A", "002"}},
      {"20044ABCD1234X001", {"2004", "unknown", "ABCD", "1234", "X", "001"}},
      {"2004 ABCD1234X001", {"2004", "unknown", "ABCD", "1234", "X", "001"}},
      {"yearSsubjcour#sec", {"year", "unknown", "subj", "cour", "#", "sec"}},  // nothing validated
      // Any other length (or no row) empties the six fields.
      {"20043ABCD1234X01", {"", "", "", "", "", ""}},
      {"20043ABCD1234X0011", {"", "", "", "", "", ""}},
      {" 20043ABCD1234X001", {"", "", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
  };
  for (const auto& [key, expected] : kCases) {
    spider_.ParseClassPage(test::ReadFixture("class_page.html"));
    spider_.ParseClassPage(ClassPage(kTitle, {{"Section key", key}, {"Department", "Bees"}}));
    const TClassinfo& info = spider_.Info;
    EXPECT_EQ((std::array{info.year, info.semester, info.subjectcode, info.coursecode, info.divisionscode,
                          info.classsection}),
              expected)
        << "key '" << key << "'";
  }
  // A page without the row at all.
  spider_.ParseClassPage(test::ReadFixture("class_page.html"));
  spider_.ParseClassPage(ClassPage(kTitle, {{"Department", "Bees"}}));
  EXPECT_EQ(spider_.Info.year, "");
  EXPECT_EQ(spider_.Info.semester, "");
}

TEST_F(ClassPageTest, FirstOccurrenceOfACaptionCounts) {
  spider_.ParseClassPage(ClassPage(
      kTitle,
      {{"Instructor", "First"}, {"Department", "Bees"}, {"Instructor", "Second"}, {"Department", "Dyes"}}));
  EXPECT_EQ(spider_.Info.instructor, "First");
  EXPECT_EQ(spider_.Info.department, "Bees");
}

TEST_F(ClassPageTest, TitleFontBeforeAnchor) {
  // course takes the page's first large-type heading, classname the text after
  // the heading that follows the anchor.
  const std::string page =
      "<p><font size=+2>Early</font><br>notice</p>\n" +
      ClassPage("<font size=+2>ABCD 1234</font><br><i>Late</i> name</b></td></tr>", {{"Department", "Bees"}});
  spider_.ParseClassPage(page);
  EXPECT_EQ(spider_.Info.course, "Early");
  EXPECT_EQ(spider_.Info.classname, "Late name");
}

TEST_F(ClassPageTest, PageWithoutRows) {
  // course is still found; classname ends at a row marker, so it is empty too.
  spider_.DeptMap->SetValue(TVariant(std::string()), TVariant(std::string("NONE")));
  spider_.ParseClassPage("<table><tr>" + kAnchor + kTitle + "</table>");
  TClassinfo expected;
  expected.course = "ABCD 1234";
  expected.departmentcode = "NONE";
  ExpectInfo(spider_.Info, expected);

  spider_.ParseClassPage("");
  expected.course = "";
  ExpectInfo(spider_.Info, expected);
}

TEST_F(ClassPageTest, MissingDepartmentRaisesAfterTheFieldsBeforeIt) {
  // Stored with its tags by the department page, looked up stripped here.
  spider_.ParseDepartmentPage(
      "<tr valign=top><td bgcolor=#DADADA>Art <i>History</i></td><a href=\"ARTH_1\">x</a>\n"
      "<tr valign=top><td bgcolor=#DADADA>Art  Design</td><a href=\"ARTD_1\">x</a>\n");
  spider_.ParseClassPage(test::ReadFixture("class_page.html"));

  const struct {
    const char* what;
    std::string department;
  } kCases[] = {
      {"stored with tags", "Art <i>History</i>"},
      {"other case", "applied things"},
      {"stored with a doubled blank", "Art  Design"},
      {"no department row", ""},
  };
  for (const auto& [what, department] : kCases) {
    Rows rows = {{"Instructor", "Ann"},
                 {"Section key", "20051WXYZ0001B002"},
                 {"Day &amp; Time<br>Location", "F<br>Lab"}};
    if (!department.empty()) rows.emplace_back("Department", department);
    EXPECT_EQ(HashErrorOf(
                  [&] { spider_.ParseClassPage(ClassPage("<font size=+2>WXYZ 0001</font><br>Art", rows)); }),
              "Hash key not found")
        << what;
    // Steps before the lookup hold this page's values ...
    EXPECT_EQ(spider_.Info.course, "WXYZ 0001") << what;
    EXPECT_EQ(spider_.Info.instructor, "Ann") << what;
    EXPECT_EQ(spider_.Info.year, "2005") << what;
    EXPECT_EQ(spider_.Info.callnumber, "") << what;
    // ... the code, time and location those of the page before.
    EXPECT_EQ(spider_.Info.departmentcode, "ABCD") << what;
    EXPECT_EQ(spider_.Info.time, "MW 9:00-10:15") << what;
    EXPECT_EQ(spider_.Info.location, "Room 101") << what;
  }
  EXPECT_EQ(spider_.Info.department, "");
}

TEST(ClassPage, WithoutDepartmentMapRaises) {
  TSpider spider;
  EXPECT_EQ(HashErrorOf([&] { spider.ParseClassPage(test::ReadFixture("class_page.html")); }),
            "Hash key not found");
  EXPECT_FALSE(spider.DeptMap);
  EXPECT_EQ(spider.Info.course, "ABCD 1234");
  EXPECT_EQ(spider.Info.departmentcode, "");
}

}  // namespace
}  // namespace zelkor
