// The parser entry points that the fuzz targets and the corpus replay test run:
// each takes a page of any bytes, runs the parsers over it and stops the
// process when a result breaks what the parsers promise.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "container/hash_table.h"
#include "scrape/spider.h"

namespace zelkor::fuzz {

// Prints the broken promise and aborts, so that libFuzzer reports the input as a crash. Unlike
// assert, the check stays in builds with NDEBUG.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// StripTags gives text without tags, blanks at the ends or doubled blanks.
inline bool IsStripped(std::string_view text) {
  if (text.find_first_of("<>") != std::string_view::npos) return false;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return text.find("  ") == std::string_view::npos;
}

// Parses one page twice with the same spider: the first pass has to create the map even when the
// page holds no departments, the second must add nothing to it.
inline void DepartmentPage(std::string_view page) {
  TSpider spider;
  spider.ParseDepartmentPage(page);
  Require(spider.DeptMap != nullptr, "the first department page makes the map");
  const int32_t count = spider.DeptMap->Count();
  for (const THashItem* item = spider.DeptMap->First(); item; item = item->Next) {
    const size_t code = VariantText(item->Value).size();
    Require(code == 0 || code == 4, "a department code has 4 bytes or none");
  }
  // The same page again only sets the same names.
  spider.ParseDepartmentPage(page);
  Require(spider.DeptMap->Count() == count, "a page parsed twice adds no entries");
}

template <class Item>
void RequireUrls(const TOwnedList<Item>* list, std::string_view base, size_t nameLength) {
  Require(list != nullptr, "a listing parse leaves a list");
  for (int32_t i = 0; i < list->Count(); ++i) {
    const std::string& url = list->Items(i).URL;
    Require(url.size() == base.size() + nameLength + 1, "a folder URL is base, name and slash");
    Require(url.compare(0, base.size(), base) == 0 && url.back() == '/',
            "a folder URL is base, name and slash");
  }
}

// Feeds the same bytes to both listing parsers. They share one spider so that the subject count
// taken between the calls shows whether the second parse touched the first one's list.
inline void FolderListing(std::string_view page) {
  TSpider spider;
  spider.ParseSubjectIndex(page, "http://h/subj/");
  RequireUrls(spider.SubjectList.get(), "http://h/subj/", 4);
  const int32_t subjects = spider.SubjectList->Count();
  spider.ParseSubjectPage(page, "http://h/subj/ABCD/");
  RequireUrls(spider.ClassList.get(), "http://h/subj/ABCD/", 15);
  Require(spider.SubjectList->Count() == subjects, "a subject listing leaves the subject list alone");
}

// Parses one class page and checks the fields it leaves in Info. A missing department key is an
// accepted outcome, so the checks at the end depend on whether the lookup succeeded.
inline void ClassPage(std::string_view page) {
  TSpider spider;
  // The page's own department rows, if any, let the lookup succeed sometimes.
  spider.ParseDepartmentPage(page);
  bool found = true;
  try {
    spider.ParseClassPage(page);
  } catch (const EHashError& e) {
    // Another exception type is not caught here and ends the process, which also counts as a
    // failure.
    Require(std::string_view(e.what()) == "Hash key not found", "the lookup raises only a missing key");
    found = false;
  }
  const TClassinfo& info = spider.Info;
  Require(IsStripped(info.classname) && IsStripped(info.department) && IsStripped(info.school),
          "stripped fields are stripped");
  Require(info.students.find_first_not_of("0123456789") == std::string::npos, "students are digits");
  // A 4-byte year stands for the whole section key. A year of 2 bytes is not keyed and fails the
  // next check, because it is not empty either.
  const bool keyed = info.year.size() == 4;
  Require(keyed || (info.year.empty() && info.semester.empty() && info.subjectcode.empty() &&
                    info.coursecode.empty() && info.divisionscode.empty() && info.classsection.empty()),
          "the section key fields are all set or all empty");
  Require(!keyed || (info.subjectcode.size() == 4 && info.coursecode.size() == 4 &&
                     info.divisionscode.size() == 1 && info.classsection.size() == 3),
          "the section key fields have their lengths");
  Require(info.semester.empty() || info.semester == "spring" || info.semester == "summer" ||
              info.semester == "fall" || info.semester == "unknown",
          "the semester is one of four words");
  if (found) {
    Require(info.departmentcode.empty() || info.departmentcode.size() == 4, "a department code has 4 bytes");
    // The sum is compared, not each length alone, so the two fields together cannot hold more
    // bytes than the page.
    Require(info.time.size() + info.location.size() <= page.size(), "time and location come from the page");
  } else {
    Require(info.departmentcode.empty() && info.time.empty() && info.location.empty(),
            "a failed lookup leaves the fields after it alone");
  }
}

}  // namespace zelkor::fuzz
