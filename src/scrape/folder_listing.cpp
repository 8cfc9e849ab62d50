// The two folder-listing parsers: the subject index and one subject's listing.
#include <string_view>

#include "scrape/markers.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

// The folder icon, one blank, and the link up to the first byte of its target.
constexpr std::string_view kListingMarker = "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"";
// The "/" that ends a folder's link target, the closing quote and ">".
constexpr std::string_view kEntryEnd = "/\">";
constexpr int32_t kListingMarkerLength = 51;
static_assert(kListingMarker.size() == kListingMarkerLength);

constexpr int32_t kSubjectNameLength = 4;
constexpr int32_t kClassNameLength = 15;

// Replaces List with one item per folder whose name is exactly NameLength
// bytes, its URL being BaseURL, the name and "/". The list is replaced before
// the page is read, so a page without entries leaves an empty list.
template <class Item>
void ScanListing(std::string_view Page, std::string_view BaseURL, int32_t NameLength,
                 std::unique_ptr<TOwnedList<Item>>& List) {
  List = std::make_unique<TOwnedList<Item>>();
  int32_t p = 1;
  for (;;) {
    const int32_t s = FindFrom(kListingMarker, Page, p);
    if (s == 0) break;
    const int32_t t = FindFrom(kEntryEnd, Page, s);
    if (t == 0) break;
    if (t - s - kListingMarkerLength == NameLength) {
      std::string& url = List->Add().URL;
      url.reserve(BaseURL.size() + static_cast<size_t>(NameLength) + 1);
      url.append(BaseURL);
      url += CopyText(Page, s + kListingMarkerLength, NameLength);
      url += '/';
    }
    // The entry end never lies inside the listing marker, so t > s and the
    // scan always moves on.
    p = t;
  }
}

}  // namespace

void TSpider::ParseSubjectIndex(std::string_view Page, std::string_view BaseURL) {
  ScanListing(Page, BaseURL, kSubjectNameLength, SubjectList);
}

void TSpider::ParseSubjectPage(std::string_view Page, std::string_view BaseURL) {
  ScanListing(Page, BaseURL, kClassNameLength, ClassList);
}

}  // namespace zelkor
