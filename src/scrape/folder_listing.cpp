#include "scrape/spider.h"

// Placeholder until the folder-listing parser lands.
namespace zelkor {

void TSpider::ParseSubjectIndex(std::string_view, std::string_view) {
  SubjectList = std::make_unique<TOwnedList<SubjectItem>>();
}

void TSpider::ParseSubjectPage(std::string_view, std::string_view) {
  ClassList = std::make_unique<TOwnedList<ClassItem>>();
}

}  // namespace zelkor
