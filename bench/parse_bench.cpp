// Parser throughput on pages of the bulletin's shapes and sizes. Each parser is
// shown beside one memmem pass for its row marker over the same page: the
// cheapest scan that still looks at every byte once, the floor for a parse.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "scrape/spider.h"

namespace {

using zelkor::TSpider;

constexpr std::string_view kClassRow = "<tr valign=top><td bgcolor=#99CCFF>";
constexpr std::string_view kDepartmentRow = "<tr valign=top><td bgcolor=#DADADA>";
constexpr std::string_view kListingMarker = "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"";

std::string ClassRow(std::string_view caption, std::string_view value) {
  std::string row(kClassRow);
  return row.append(caption).append("</td><td bgcolor=#DADADA>").append(value).append("</td></tr>\n");
}

// A class page of about TotalBytes: the title, the usual rows, and a course
// description row in the middle that takes up the rest, so the rows after it
// are searched across the whole description.
std::string ClassPage(size_t totalBytes) {
  std::string head =
      "<html>\n<head><title>ABCD 1234 Intro to Things</title></head>\n<body bgcolor=#FFFFFF>\n"
      "<table border=0 cellpadding=3 cellspacing=1 width=600>\n"
      "<tr><td colspan=2 bgcolor=#99CCFF><b><br><font size=+2>ABCD 1234</font><br>"
      "<font size=+1>Intro to\n <i>Things</i></font></b></td></tr>\n";
  head += ClassRow("Call Number", "12345");
  head += ClassRow("Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 101");
  head += ClassRow("Enrollment", "42 students (60 max)");
  head += ClassRow("Instructor", "Staff");
  head += ClassRow("Credits", "5");
  std::string tail;
  tail += ClassRow("Section key", "20043ABCD1234X001");
  tail += ClassRow("Number", "X1234-001");
  tail += ClassRow("Subject", "Applied Things");
  tail += ClassRow("Division", "Lower Division");
  tail += ClassRow("School", "School of <b>Things</b>");
  tail += ClassRow("Department", "<a href=\"../sel/ABCD_2004.html\">Applied  Things</a>");
  tail += "</table>\n</body>\n</html>\n";

  const std::string_view sentence =
      "Surveys the making of things, from <i>tools</i> to &quot;systems&quot;; weekly labs. ";
  std::string description;
  const size_t frame = head.size() + tail.size() + 64;
  while (description.size() + sentence.size() + frame < totalBytes) description += sentence;
  return head + ClassRow("Description", description) + tail;
}

// A server-made folder listing of Count folders with 15-byte names.
std::string SubjectListing(int count) {
  std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<HTML><HEAD><TITLE>Index of "
      "/cu/bulletin/uwb/subj/ABCD</TITLE></HEAD><BODY>\n<PRE><HR>\n";
  for (int i = 0; i < count; ++i) {
    const std::string name =
        "20043ABCD" + std::to_string(1000 + i % 9000) + "A" + std::to_string(100 + i % 900);
    page.append(kListingMarker).append(name).append("/\">").append(name).append("/</A>");
    page.append("     12-Jan-2004 09:14      -\n");
  }
  return page + "</PRE><HR>\n</BODY></HTML>\n";
}

// A department page of Count rows, each with its name and link.
std::string DepartmentPage(int count) {
  std::string page = "<html><body><table>\n";
  for (int i = 0; i < count; ++i) {
    const std::string code = std::string(1, 'D').append(std::to_string(100 + i % 900));
    page.append(kDepartmentRow).append("Department of Applied Things ").append(std::to_string(i));
    page.append("</td><td bgcolor=#DADADA><a href=\"../sel/").append(code).append("_2004.html\">");
    page.append(code).append("</a></td></tr>\n");
  }
  return page + "</table></body></html>\n";
}

// Counts the marker's occurrences in one pass.
void MemmemPass(benchmark::State& state, const std::string& page, std::string_view marker) {
  for (auto _ : state) {
    size_t count = 0;
    const char* at = page.data();
    const char* end = page.data() + page.size();
    while (const void* hit = memmem(at, static_cast<size_t>(end - at), marker.data(), marker.size())) {
      ++count;
      at = static_cast<const char*>(hit) + marker.size();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void ClassPageParse(benchmark::State& state, size_t bytes) {
  const std::string page = ClassPage(bytes);
  TSpider spider;
  spider.ParseDepartmentPage(std::string(kDepartmentRow) + "Applied Things</td><a href=\"ABCD_1\">");
  for (auto _ : state) {
    spider.ParseClassPage(page);
    benchmark::DoNotOptimize(spider.Info.callnumber.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

constexpr size_t kTypicalClassPage = 3 * 1024;
constexpr size_t kLargeClassPage = 110 * 1024;

void BM_ParseClassPage_3KB(benchmark::State& state) {
  ClassPageParse(state, kTypicalClassPage);
}
void BM_Memmem_ClassPage_3KB(benchmark::State& state) {
  MemmemPass(state, ClassPage(kTypicalClassPage), kClassRow);
}
void BM_ParseClassPage_110KB(benchmark::State& state) {
  ClassPageParse(state, kLargeClassPage);
}
void BM_Memmem_ClassPage_110KB(benchmark::State& state) {
  MemmemPass(state, ClassPage(kLargeClassPage), kClassRow);
}

void BM_ParseSubjectPage_1000Folders(benchmark::State& state) {
  const std::string page = SubjectListing(1000);
  TSpider spider;
  for (auto _ : state) {
    spider.ParseSubjectPage(page, "http://bulletin.example.edu/cu/bulletin/uwb/subj/ABCD/");
    benchmark::DoNotOptimize(spider.ClassList->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
void BM_Memmem_SubjectPage_1000Folders(benchmark::State& state) {
  MemmemPass(state, SubjectListing(1000), kListingMarker);
}

void BM_ParseDepartmentPage_500Rows(benchmark::State& state) {
  const std::string page = DepartmentPage(500);
  for (auto _ : state) {
    TSpider spider;
    spider.ParseDepartmentPage(page);
    benchmark::DoNotOptimize(spider.DeptMap->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
void BM_Memmem_DepartmentPage_500Rows(benchmark::State& state) {
  MemmemPass(state, DepartmentPage(500), kDepartmentRow);
}

// A department page far larger than any real one, as a hostile server could
// send: every row a new department, so the map grows to the page's row count.
// The parse time should grow with the rows, not with their square.
void BM_ParseDepartmentPage_Rows(benchmark::State& state) {
  const std::string page = DepartmentPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TSpider spider;
    spider.ParseDepartmentPage(page);
    benchmark::DoNotOptimize(spider.DeptMap->Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["time_per_row"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseClassPage_3KB);
BENCHMARK(BM_Memmem_ClassPage_3KB);
BENCHMARK(BM_ParseClassPage_110KB);
BENCHMARK(BM_Memmem_ClassPage_110KB);
BENCHMARK(BM_ParseSubjectPage_1000Folders);
BENCHMARK(BM_Memmem_SubjectPage_1000Folders);
BENCHMARK(BM_ParseDepartmentPage_500Rows);
BENCHMARK(BM_Memmem_DepartmentPage_500Rows);
BENCHMARK(BM_ParseDepartmentPage_Rows)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
