/*
 * Defines the constructor and destructor of TSpider, both defaulted, out of line.
 */
#include "scrape/spider.h"

namespace zelkor {

TSpider::TSpider() = default;
TSpider::~TSpider() = default;

}  // namespace zelkor
