// The checks both hosts make before a crawl's first request, and the rule and
// words for a bulletin that does not answer.
#include "crawl/preflight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "crawl/reachability.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

using test::TempDir;

constexpr const char* kSubjects = "http://127.0.0.1:8642/cu/bulletin/uwb/subj/";
constexpr const char* kDepartments = "http://127.0.0.1:8642/cu/bulletin/uwb/sel/";

TEST(CheckPlan, EachProblemIsFoundBeforeAnyRequestAndNamesItsPart) {
  TempDir dir;
  std::ofstream(dir / "out.csv") << "old harvest\r\n";
  std::ofstream(dir / "a-file") << "x";
  std::filesystem::create_directory(dir / "cache");
  std::filesystem::create_symlink(dir / "out.csv", dir / "link-to-out.csv");
  std::filesystem::create_symlink(dir / "new.csv", dir / "dangling");
  const std::string out = dir / "out.csv";
  // A history reached through a link keeps its side files beside the file the link leads to.
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "sub/real.sqlite", dir / "link-to-real");
  std::ofstream(dir / "h.sqlite-shm") << "";
  std::filesystem::create_symlink(dir / "h.sqlite-wal", dir / "link-to-wal");

  const struct {
    const char* name;
    CrawlPlan plan;
    std::optional<PlanItem> item;  // nothing: the plan passes
    bool usage;
    std::string words;  // found in the problem
  } cases[] = {
      {"all well",
       {kSubjects, kDepartments, out, dir / "summary.json", dir / "cache", false, false, dir / "h.sqlite"},
       {},
       false,
       ""},
      {"scheme typo", {"htp://127.0.0.1/subj/", kDepartments, out}, PlanItem::SubjectsURL, true, "http://"},
      {"no host", {kSubjects, "http:///sel/", out}, PlanItem::DepartmentsURL, true, "no host"},
      {"port out of range",
       {"http://127.0.0.1:99999/subj/", kDepartments, out},
       PlanItem::SubjectsURL,
       true,
       "port"},
      {"port zero", {"http://127.0.0.1:0/subj/", kDepartments, out}, PlanItem::SubjectsURL, true, "port"},
      {"malformed host", {kSubjects, "http://[::1/", out}, PlanItem::DepartmentsURL, true, "well-formed"},
      {"summary is the output",
       {kSubjects, kDepartments, out, dir.path().string() + "/./out.csv"},
       PlanItem::Summary,
       true,
       "output file"},
      {"summary is a link to the output",
       {kSubjects, kDepartments, out, dir / "link-to-out.csv"},
       PlanItem::Summary,
       true,
       "output file"},
      {"summary is the partial file",
       {kSubjects, kDepartments, out, dir / "out.partial.csv"},
       PlanItem::Summary,
       true,
       "out.partial.csv"},
      {"summary is the partial file of the file a linked output leads to",
       {kSubjects, kDepartments, dir / "link-to-out.csv", dir / "out.partial.csv"},
       PlanItem::Summary,
       true,
       "out.partial.csv"},
      {"a dangling link names a new output",
       {kSubjects, kDepartments, dir / "new.csv", dir / "dangling"},
       PlanItem::Summary,
       true,
       "output file"},
      {"summary is the cache folder",
       {kSubjects, kDepartments, out, dir / "cache", dir / "cache"},
       PlanItem::Summary,
       true,
       "cache folder"},
      {"output is the cache folder",
       {kSubjects, kDepartments, dir / "cache", "", dir / "cache"},
       PlanItem::Output,
       true,
       "cache folder"},
      {"offline without its cache",
       {kSubjects, kDepartments, out, "", dir / "no-such-cache", true},
       PlanItem::CacheFolder,
       true,
       "does not exist"},
      {"cache is a file",
       {kSubjects, kDepartments, out, "", dir / "a-file"},
       PlanItem::CacheFolder,
       true,
       "not a folder"},
      {"output folder missing",
       {kSubjects, kDepartments, dir / "no-such-folder/out.csv"},
       PlanItem::Output,
       false,
       "does not exist"},
      {"output folder is a file",
       {kSubjects, kDepartments, dir / "a-file/out.csv"},
       PlanItem::Output,
       false,
       "is not a folder"},
      {"summary folder missing",
       {kSubjects, kDepartments, out, dir / "no-such-folder/s.json"},
       PlanItem::Summary,
       false,
       "does not exist"},
      {"history is a link to the output file",
       {kSubjects, kDepartments, out, "", "", false, false, dir / "link-to-out.csv"},
       PlanItem::History,
       true,
       "output file"},
      {"history is the partial file of a stopped crawl",
       {kSubjects, kDepartments, out, "", "", false, false, dir / "out.partial.csv"},
       PlanItem::History,
       true,
       "does not run to its end"},
      {"history is the summary file",
       {kSubjects, kDepartments, out, dir / "s.json", "", false, false, dir / "s.json"},
       PlanItem::History,
       true,
       "summary file"},
      {"history is the cache folder",
       {kSubjects, kDepartments, out, "", dir / "cache", false, false, dir / "cache"},
       PlanItem::History,
       true,
       "cache folder"},
      {"output is the history's write-ahead log, not there yet",
       {kSubjects, kDepartments, dir / "h.sqlite-wal", "", "", false, false, dir / "h.sqlite"},
       PlanItem::History,
       true,
       "side file " + dir / "h.sqlite-wal"},
      {"output is the history's shared memory, there, by another spelling",
       {kSubjects, kDepartments, dir.path().string() + "/sub/../h.sqlite-shm", "", "", false, false,
        dir / "h.sqlite"},
       PlanItem::History,
       true,
       "side file"},
      {"summary is the journal beside the file a linked history leads to",
       {kSubjects, kDepartments, out, dir / "sub/real.sqlite-journal", "", false, false,
        dir / "link-to-real"},
       PlanItem::History,
       true,
       "summary file"},
      {"summary is a link to the history's log",
       {kSubjects, kDepartments, out, dir / "link-to-wal", "", false, false, dir / "h.sqlite"},
       PlanItem::History,
       true,
       "side file"},
      {"a history beside the output is not its side file",
       {kSubjects, kDepartments, dir / "h.sqlite-wal.csv", "", "", false, false, dir / "h.sqlite"},
       {},
       false,
       ""},
      {"rows to a closed standard output",
       {kSubjects, kDepartments, "/dev/stdout", "", "", false, true},
       PlanItem::Output,
       false,
       "closed"},
      {"the same by another name",
       {kSubjects, kDepartments, "/proc/self/fd/1", "", "", false, true},
       PlanItem::Output,
       false,
       "closed"},
      {"summary to a closed standard output",
       {kSubjects, kDepartments, out, "-", "", false, true},
       PlanItem::Summary,
       false,
       "closed"},
  };
  for (const auto& [name, plan, item, usage, words] : cases) {
    SCOPED_TRACE(name);
    const auto problem = CheckPlan(plan);
    ASSERT_EQ(problem.has_value(), item.has_value()) << (problem ? problem->Problem : "");
    if (!problem) continue;
    EXPECT_EQ(problem->Item, *item);
    EXPECT_EQ(problem->Usage, usage);
    EXPECT_NE(problem->Problem.find(words), std::string::npos) << problem->Problem;
  }
  // Nothing was made or fetched: the folder holds what the test put there.
  EXPECT_FALSE(std::filesystem::exists(dir / "new.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "summary.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-cache"));
}

TEST(CheckPlan, AReadOnlyFolderIsRefusedWithTheFileSystemsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  chmod((dir / "ro").c_str(), 0555);
  const auto problem = CheckPlan(CrawlPlan{kSubjects, kDepartments, dir / "ro/out.csv"});
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->Item, PlanItem::Output);
  EXPECT_NE(problem->Problem.find("File access denied"), std::string::npos) << problem->Problem;
}

TEST(FirstDepartmentPage, TheURLIsTakenAsGiven) {
  EXPECT_EQ(FirstDepartmentPage("http://h/sel/"), "http://h/sel/dept-A.html");
  EXPECT_EQ(FirstDepartmentPage("http://h/sel"), "http://h/seldept-A.html");
}

TEST(Reachability, TheProxyLibcurlTakesAndNoProxy) {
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

  FetchResult refused;
  refused.Failed = true;
  refused.ErrorCode = 7;  // CURLE_COULDNT_CONNECT
  refused.Text = "Couldn't connect to server";
  EXPECT_TRUE(GotNoAnswer(refused));
  EXPECT_EQ(UnreachableFrom("http://127.0.0.1:9/sel/dept-A.html", refused).Sentence(),
            "the server at 127.0.0.1:9 could not be reached (Couldn't connect to server)");
  FetchResult answered = refused;
  answered.Status = 500;
  EXPECT_FALSE(GotNoAnswer(answered));
}

}  // namespace
}  // namespace zelkor
