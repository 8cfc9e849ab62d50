// The scraper of one crawl: what the crawl learns from the bulletin's pages.
// Used by the crawl's thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "container/hash_table.h"
#include "container/owned_list.h"
#include "record/class_record.h"

namespace zelkor {

// One subject folder of the subject index; URL ends with "/".
struct SubjectItem {
  std::string URL;
};

// One class-section folder of a subject listing; URL ends with "/".
struct ClassItem {
  std::string URL;
};

class TSpider {
 public:
  TSpider();
  ~TSpider();
  TSpider(const TSpider&) = delete;
  TSpider& operator=(const TSpider&) = delete;

  // Adds the departments of one department page to DeptMap, creating the map
  // on the first call even when the page has no row.
  void ParseDepartmentPage(std::string_view Page);
  // Replaces SubjectList with the 4-byte folders of the subject index.
  void ParseSubjectIndex(std::string_view Page, std::string_view BaseURL);
  // Replaces ClassList with the 15-byte folders of one subject's listing.
  void ParseSubjectPage(std::string_view Page, std::string_view BaseURL);
  // Fills Info from one class page; raises EHashError("Hash key not found")
  // when DeptMap lacks the page's department (or has not been made yet).
  void ParseClassPage(std::string_view Page);

  std::unique_ptr<TStringKeyHashTable> DeptMap;  // department name -> code
  std::unique_ptr<TOwnedList<SubjectItem>> SubjectList;
  std::unique_ptr<TOwnedList<ClassItem>> ClassList;
  TClassinfo Info;
  // Set by ParseClassPage: the page held none of the class fields.
  bool ClassPageEmpty = false;
};

}  // namespace zelkor
