// The companion's helpers for unattended runs: the JSON a script reads, the
// name of an unfinished crawl's rows, and the proxy a message names.
#include "cli/unattended.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "output/output_file.h"

namespace zelkor::cli {
namespace {

TEST(SummaryJson, EveryByteOfAPathGivesValidJson) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"fall.csv", "fall.csv"},
      {"a \"quoted\" \\ name", "a \\\"quoted\\\" \\\\ name"},
      {"line\nfeed\ttab\rreturn", "line\\nfeed\\ttab\\rreturn"},
      {std::string("nul\0esc\x1b del\x7f", 13), "nul\\u0000esc\\u001b del\\u007f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x85",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x85"},  // kept as they are
      {"latin-1 caf\xe9.csv", "latin-1 caf\\ufffd.csv"},
      {"cut \xe2\x82", "cut \\ufffd\\ufffd"},
      {"overlong \xc0\xaf", "overlong \\ufffd\\ufffd"},
      {"surrogate \xed\xa0\x80", "surrogate \\ufffd\\ufffd\\ufffd"},
      {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\ufffd\\ufffd\\ufffd\\ufffd"},
  };
  for (const auto& [bytes, json] : cases) EXPECT_EQ(JsonEscaped(bytes), json) << bytes;

  RunSummary summary;
  summary.Tally.RowsWritten = 525;
  summary.Outcome = "partial";
  summary.Output = "fall.csv";
  summary.Partial = "fall.partial.csv";
  summary.ExitStatus = 130;
  summary.Seconds = 1.5;
  EXPECT_EQ(SummaryJson(summary),
            "{\"rows\": 525, \"skipped\": 0, \"failed_downloads\": 0, \"error_pages\": 0, \"pages\": 0, "
            "\"unchanged\": 0, \"seconds\": 1.500, \"outcome\": \"partial\", \"output\": \"fall.csv\", "
            "\"partial\": \"fall.partial.csv\", \"exit_status\": 130}\n");
}

TEST(PartialPath, TheRowsOfAnUnfinishedCrawlGoBesideTheTarget) {
  const struct {
    const char* target;
    const char* partial;
  } cases[] = {
      {"fall.csv", "fall.partial.csv"},
      {"bulletin", "bulletin.partial"},
      {"/data/2024.fall/rows", "/data/2024.fall/rows.partial"},
      {"/data/archive.tar.gz", "/data/archive.tar.partial.gz"},
      {".rows", ".rows.partial"},
      {"dir/.rows.csv", "dir/.rows.partial.csv"},
  };
  for (const auto& [target, partial] : cases) EXPECT_EQ(TOutputFile::PartialPathOf(target), partial);
}

TEST(ProxyFor, TheProxyLibcurlTakesAndNoProxy) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                           "NO_PROXY", "HTTP_PROXY"})
    unsetenv(name);
  EXPECT_EQ(ProxyFor("http://bulletin.example.edu/"), std::nullopt);
  // libcurl takes HTTP_PROXY in upper case for no URL: a CGI program's comes from a request header.
  setenv("HTTP_PROXY", "http://header-injected:1", 1);
  EXPECT_EQ(ProxyFor("http://bulletin.example.edu/"), std::nullopt);
  setenv("all_proxy", "socks5h://fallback:1080", 1);
  setenv("http_proxy", "http://robot:secret@proxy.example.edu:3128", 1);
  EXPECT_EQ(ProxyFor("http://bulletin.example.edu/"), "http://proxy.example.edu:3128");
  EXPECT_EQ(ProxyFor("https://bulletin.example.edu/"), "socks5h://fallback:1080");
  setenv("HTTPS_PROXY", "tls-proxy:443", 1);
  EXPECT_EQ(ProxyFor("https://bulletin.example.edu/"), "tls-proxy:443");
  for (const char* list :
       {"*", "bulletin.example.edu", "example.edu", ".example.edu", "other, example.edu"}) {
    setenv("no_proxy", list, 1);
    EXPECT_EQ(ProxyFor("http://bulletin.example.edu:8080/sel/"), std::nullopt) << list;
  }
  setenv("no_proxy", "ample.edu,bulletin.example.edu.org", 1);
  EXPECT_EQ(ProxyFor("http://bulletin.example.edu/"), "http://proxy.example.edu:3128");
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "all_proxy", "no_proxy", "HTTP_PROXY"})
    unsetenv(name);

  EXPECT_EQ(HostAndPort("http://bulletin.example.edu/sel/dept-A.html"), "bulletin.example.edu:80");
  EXPECT_EQ(HostAndPort("https://bulletin.example.edu/"), "bulletin.example.edu:443");
  EXPECT_EQ(HostAndPort("http://127.0.0.1:8642/sel/"), "127.0.0.1:8642");
}

}  // namespace
}  // namespace zelkor::cli
