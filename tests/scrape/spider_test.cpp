/*
 * Checks a spider's state at both ends of its life: nothing built at first, then lists, map and
 * class fields filled by parsing fixture pages from departments down to classes.
 */
#include "scrape/spider.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "record/class_record.h"

namespace zelkor {
namespace {

// Leaks show under the asan preset, whose LeakSanitizer fails the run.
TEST(Spider, NewSpiderIsEmpty) {
  TSpider spider;
  EXPECT_FALSE(spider.DeptMap);
  EXPECT_FALSE(spider.SubjectList);
  EXPECT_FALSE(spider.ClassList);
  // Walks the field table through member pointers, so a field added to ClassFields is checked here
  // too, and StatusKey names the one that fails.
  for (const TClassField& field : ClassFields) EXPECT_EQ(spider.Info.*field.Member, "") << field.StatusKey;
}

TEST(Spider, FreesWhatAFullSetOfParsesBuilt) {
  TSpider spider;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The letter only counts rounds: the same page is parsed 26 times, yet DeptMap must end with 4
    // entries, so repeats may not add any.
    spider.ParseDepartmentPage(test::ReadFixture("department_page.html"));
  }
  spider.ParseSubjectIndex(test::ReadFixture("subject_index.html"), "http://h/subj/");
  // A new spider has no SubjectList, so the index has to be parsed before this loop dereferences
  // it.
  for (int32_t s = 0; s < spider.SubjectList->Count(); ++s) {
    const std::string subject = spider.SubjectList->Items(s).URL;
    spider.ParseSubjectPage(test::ReadFixture("subject_page.html"), subject);
    for (int32_t c = 0; c < spider.ClassList->Count(); ++c) {
      spider.ParseClassPage(test::ReadFixture("class_page.html"));
    }
  }
  EXPECT_EQ(spider.DeptMap->Count(), 4);
  EXPECT_EQ(spider.ClassList->Items(0).URL, "http://h/subj/WXYZ/fifteen-letters/");
  EXPECT_EQ(spider.Info.departmentcode, "ABCD");
}

}  // namespace
}  // namespace zelkor
