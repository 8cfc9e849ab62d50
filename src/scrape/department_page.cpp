// The department-page parser: department names and their four-letter codes.
#include <string_view>

#include "scrape/marker_scanner.h"
#include "scrape/markers.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

constexpr std::string_view kRowMarker = "<tr valign=top><td bgcolor=#DADADA>";
constexpr std::string_view kNameEnd = "</td>";
constexpr std::string_view kLinkMarker = "<a href=\"";
constexpr std::string_view kLinkEnd = "\">";
constexpr std::string_view kCodeEnd = "_";
constexpr int32_t kRowMarkerLength = 35;
constexpr int32_t kLinkMarkerLength = 9;
constexpr int32_t kCodeLength = 4;
static_assert(kRowMarker.size() == kRowMarkerLength);
static_assert(kLinkMarker.size() == kLinkMarkerLength);

}  // namespace

void TSpider::ParseDepartmentPage(std::string_view Page) {
  if (!DeptMap) DeptMap = std::make_unique<TStringKeyHashTable>();

  // A row without a link of its own takes the next link on the page, and a link
  // without a code end may find one rows later: these searches go forward
  // through the page once instead of from every row.
  TMarkerScanner links(kLinkMarker, Page);
  TMarkerScanner linkEnds(kLinkEnd, Page);
  TMarkerScanner codeEnds(kCodeEnd, Page);

  int32_t p = 1;
  for (;;) {
    const int32_t row = FindFrom(kRowMarker, Page, p);
    if (row == 0) break;
    const int32_t nameEnd = FindFrom(kNameEnd, Page, row);
    if (nameEnd == 0) break;
    std::string name = CopyText(Page, row + kRowMarkerLength, nameEnd - row - kRowMarkerLength);

    // The first link after the name end, not bounded by the row.
    std::string code;
    if (const int32_t link = links.Find(nameEnd); link != 0) {
      const int32_t linkEnd = linkEnds.Find(link);
      const int32_t codeEnd = codeEnds.Find(link);
      // The link target begins right after the link marker; the code end must be
      // at least its fifth byte and lie before the link end that closes the link
      // (no link end at all gives 0, which every code end reaches).
      const int64_t firstCodeEnd = int64_t{link} + kLinkMarkerLength + kCodeLength;
      if (codeEnd >= firstCodeEnd && codeEnd < linkEnd) {
        code = CopyText(Page, codeEnd - kCodeLength, kCodeLength);
      }
    }

    DeptMap->SetValue(TVariant(std::move(name)), TVariant(std::move(code)));
    p = nameEnd;
  }
}

}  // namespace zelkor
