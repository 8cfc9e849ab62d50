#include "scrape/spider.h"

// Placeholder until the class-page parser lands.
namespace zelkor {

void TSpider::ParseClassPage(std::string_view) {}

}  // namespace zelkor
