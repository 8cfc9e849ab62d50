#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

// One line of a server-made folder listing for the folder Name; Target is the
// link target, normally Name and "/".
std::string FolderLine(const std::string& target) {
  return "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"" + target + "\">" + target +
         "</A>     12-Jan-2004 09:14      -\n";
}

template <class Item>
std::vector<std::string> Urls(const TOwnedList<Item>& list) {
  std::vector<std::string> urls;
  for (int32_t i = 0; i < list.Count(); ++i) urls.push_back(list.Items(i).URL);
  return urls;
}

using Strings = std::vector<std::string>;

TEST(FolderListing, WorkedExamples) {
  TSpider spider;
  spider.ParseSubjectIndex(test::ReadFixture("subject_index.html"), "base/");
  ASSERT_TRUE(spider.SubjectList);
  EXPECT_EQ(Urls(*spider.SubjectList), (Strings{"base/ABCD/", "base/WXYZ/"}));

  spider.ParseSubjectPage(test::ReadFixture("subject_page.html"), spider.SubjectList->Items(0).URL);
  ASSERT_TRUE(spider.ClassList);
  EXPECT_EQ(Urls(*spider.ClassList), (Strings{"base/ABCD/fifteen-letters/"}));
  // The subject listing leaves the subject list alone.
  EXPECT_EQ(spider.SubjectList->Count(), 2);
}

TEST(FolderListing, EntriesOfSubjectIndex) {
  const std::string kMarker = "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"";
  struct Case {
    const char* what;
    std::string page;
    std::string base;
    Strings expected;
  };
  const Case kCases[] = {
      {"names of 3 and 5 bytes",
       FolderLine("ABC/") + FolderLine("ABCDE/") + FolderLine("WXYZ/"),
       "b/",
       {"b/WXYZ/"}},
      {"page order, duplicates kept",
       FolderLine("WXYZ/") + FolderLine("ABCD/") + FolderLine("WXYZ/"),
       "b/",
       {"b/WXYZ/", "b/ABCD/", "b/WXYZ/"}},
      {"lower-case tag",
       "<img src=\"/icons/folder.gif\" alt=\"[DIR]\"> <a href=\"ABCD/\">ABCD/</a>\n",
       "b/",
       {}},
      {"other icon", "<IMG SRC=\"/icons/back.gif\" ALT=\"[DIR]\"> <A HREF=\"ABCD/\">up</A>\n", "b/", {}},
      {"base without final slash", FolderLine("ABCD/"), "http://h/subj", {"http://h/subjABCD/"}},
      {"bytes kept as they are", FolderLine("A\xE9 \"/"), "b/", {"b/A\xE9 \"/"}},
      // A marker with no entry end after it ends the scan.
      {"marker without entry end", FolderLine("ABCD/") + kMarker + "WXYZ\">WXYZ</A>\n", "b/", {"b/ABCD/"}},
      // An entry without its own end reaches into the next entry, whose end it
      // takes: the name does not fit and the scan goes on behind that end.
      {"entry end of the next entry",
       kMarker + "EFGH\">x</A>\n" + FolderLine("WXYZ/") + FolderLine("IJKL/"),
       "b/",
       {"b/IJKL/"}},
      // The search area stops at a zero byte.
      {"zero byte in a name", FolderLine(std::string("AB\0D/", 5)) + FolderLine("WXYZ/"), "b/", {}},
      {"zero byte between entries",
       FolderLine("ABCD/") + std::string(1, '\0') + FolderLine("WXYZ/"),
       "b/",
       {"b/ABCD/"}},
      {"not a listing", "<html><body>Not Found</body></html>", "b/", {}},
      {"empty page", "", "b/", {}},
  };
  for (const auto& [what, page, base, expected] : kCases) {
    TSpider spider;
    spider.ParseSubjectIndex(page, base);
    ASSERT_TRUE(spider.SubjectList) << what;
    EXPECT_EQ(Urls(*spider.SubjectList), expected) << what;
  }
}

TEST(FolderListing, SubjectPageTakesFifteenByteNames) {
  TSpider spider;
  spider.ParseSubjectPage(FolderLine("20043ABCD1234X0/") + FolderLine("20043ABCD1234X01/") +
                              FolderLine("20043ABCD1234X/") + FolderLine("ABCD/"),
                          "s/ABCD/");
  EXPECT_EQ(Urls(*spider.ClassList), (Strings{"s/ABCD/20043ABCD1234X0/"}));
}

TEST(FolderListing, EachCallReplacesItsList) {
  TSpider spider;
  EXPECT_FALSE(spider.SubjectList);
  EXPECT_FALSE(spider.ClassList);

  spider.ParseSubjectIndex(FolderLine("ABCD/") + FolderLine("WXYZ/"), "b/");
  spider.ParseSubjectPage(FolderLine("fifteen-letters/"), "b/ABCD/");
  spider.ParseSubjectIndex(FolderLine("EFGH/"), "b/");
  EXPECT_EQ(Urls(*spider.SubjectList), (Strings{"b/EFGH/"}));
  EXPECT_EQ(Urls(*spider.ClassList), (Strings{"b/ABCD/fifteen-letters/"}));

  // An empty page leaves an empty list, not the old one and not none.
  spider.ParseSubjectIndex("", "b/");
  spider.ParseSubjectPage("", "b/EFGH/");
  ASSERT_TRUE(spider.SubjectList);
  ASSERT_TRUE(spider.ClassList);
  EXPECT_EQ(spider.SubjectList->Count(), 0);
  EXPECT_EQ(spider.ClassList->Count(), 0);
}

}  // namespace
}  // namespace zelkor
