#include "scrape/spider.h"

// Placeholder until the department-page parser lands.
namespace zelkor {

void TSpider::ParseDepartmentPage(std::string_view) {
  if (!DeptMap) DeptMap = std::make_unique<TStringKeyHashTable>();
}

}  // namespace zelkor
