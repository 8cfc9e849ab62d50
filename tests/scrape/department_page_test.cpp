/*
 * Checks how TSpider::ParseDepartmentPage turns table rows into department name and code entries
 * in DeptMap. Small builders put together pages from rows, and EntriesOf flattens the resulting
 * map into a vector, so one comparison covers names, codes and order. The table test gives each
 * page a new spider, while the last test feeds three pages to one spider to see the entries add
 * up.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "container/hash_table.h"
#include "fixture.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

const std::string kRow = "<tr valign=top><td bgcolor=#DADADA>";

// One department row: the name cell, then a cell with a link to Target.
std::string Row(const std::string& name, const std::string& target) {
  // Target goes in unescaped, so a case can close the link early: ABCD"> followed by _ puts the
  // code end behind the link end.
  return kRow + name + "</td><td bgcolor=#DADADA><a href=\"" + target + "\">x</a></td></tr>\n";
}
// A row whose second cell holds no link.
std::string RowWithoutLink(const std::string& name) {
  return kRow + name + "</td><td bgcolor=#DADADA>none</td></tr>\n";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The map's entries, oldest first.
Entries EntriesOf(const TStringKeyHashTable& map) {
  Entries entries;
  for (const THashItem* item = map.First(); item; item = item->Next) {
    // Inserting at the front reverses the Next chain. The expected lists, written in page order,
    // therefore rely on First giving the newest entry.
    entries.insert(entries.begin(), {VariantText(item->Key), VariantText(item->Value)});
  }
  return entries;
}

TEST(DepartmentPage, WorkedExample) {
  TSpider spider;
  spider.ParseDepartmentPage(test::ReadFixture("department_page.html"));
  ASSERT_TRUE(spider.DeptMap);
  EXPECT_EQ(EntriesOf(*spider.DeptMap),
            (Entries{{"Applied Things", "ABCD"}, {"Bees", ""}, {"Carts", ""}, {"Dyes", "DYES"}}));
}

TEST(DepartmentPage, RowsAndCodes) {
  struct Case {
    const char* what;
    std::string page;
    Entries expected;
  };
  // A code is taken only when the first underscore is the fifth byte of the target: ABCD_x gives
  // ABCD, while AB_CDEF_x has its first one at byte three and gives an empty code. A row without a
  // usable code still enters its name. Strings holding a zero byte need an explicit length, as a
  // plain literal would be cut there.
  const Case kCases[] = {
      {"code end as fifth byte of the target", Row("A", "ABCD_x"), {{"A", "ABCD"}}},
      {"code end as fourth byte", Row("A", "ABC_x"), {{"A", ""}}},
      {"first code end counts", Row("A", "AB_CDEF_x"), {{"A", ""}}},
      {"no code end, later row has one",
       Row("A", "ABCDE.html") + Row("B", "WXYZ_1"),
       {{"A", ""}, {"B", "WXYZ"}}},
      {"code end behind the link end", Row("A", "ABCD\">_"), {{"A", ""}}},
      {"link without a link end", kRow + "A</td><a href=\"ABCD_x", {{"A", ""}}},
      {"last row without a link", Row("A", "ABCD_1") + RowWithoutLink("B"), {{"A", "ABCD"}, {"B", ""}}},
      // The link search is not bounded by the row.
      {"row takes a later row's link",
       RowWithoutLink("A") + Row("B", "WXYZ_1"),
       {{"A", "WXYZ"}, {"B", "WXYZ"}}},
      {"names kept unaltered",
       Row("Art <i>History</i>", "ARTH_1") + Row(" Art", "ART2_1"),
       {{"Art <i>History</i>", "ARTH"}, {" Art", "ART2"}}},
      {"empty name", Row("", "NONE_1"), {{"", "NONE"}}},
      {"repeated name keeps its last code",
       Row("A", "AAAA_1") + Row("B", "BBBB_1") + Row("A", "CCCC_1"),
       {{"A", "CCCC"}, {"B", "BBBB"}}},
      {"names differing in case are two",
       Row("Art", "AAAA_1") + Row("ART", "BBBB_1"),
       {{"Art", "AAAA"}, {"ART", "BBBB"}}},
      // The scan ends at the first row marker without a name end after it.
      {"row marker without name end", Row("A", "AAAA_1") + kRow + "B<a href=\"BBBB_1\">", {{"A", "AAAA"}}},
      {"lower-case row marker", "<TR VALIGN=TOP><TD BGCOLOR=#DADADA>A</TD><a href=\"AAAA_1\">", {}},
      {"zero byte ends the scan",
       Row("A", "AAAA_1") + std::string(1, '\0') + Row("B", "BBBB_1"),
       {{"A", "AAAA"}}},
      {"zero byte before the code end", Row("A", std::string("AAAA\0_1", 7)), {{"A", ""}}},
      {"no rows", "<html><body>Not Found</body></html>", {}},
      {"empty page", "", {}},
  };
  for (const auto& [what, page, expected] : kCases) {
    // Entries outlive a parse, so a shared spider would carry names from one case into the next.
    TSpider spider;
    spider.ParseDepartmentPage(page);
    // The map must exist even for a page without rows; stopping here also keeps the next line from
    // dereferencing a null map.
    ASSERT_TRUE(spider.DeptMap) << what;
    EXPECT_EQ(EntriesOf(*spider.DeptMap), expected) << what;
  }
}

TEST(DepartmentPage, MapCollectsAllPages) {
  TSpider spider;
  spider.ParseDepartmentPage(Row("Art", "ARTS_1") + Row("Bees", "BEES_1"));
  spider.ParseDepartmentPage("");  // a page without rows keeps the map
  spider.ParseDepartmentPage(Row("Bees", "APIS_1") + Row("Cars", "CARS_1"));
  // Bees takes the later code APIS but keeps its second place, so four rows leave three entries.
  EXPECT_EQ(EntriesOf(*spider.DeptMap), (Entries{{"Art", "ARTS"}, {"Bees", "APIS"}, {"Cars", "CARS"}}));
  EXPECT_EQ(spider.DeptMap->Count(), 3);
}

}  // namespace
}  // namespace zelkor
