// The network options against a server of the tests' own, as it receives
// the requests: none of the politeness options changes the default crawl;
// --from, --contact and --compressed reach every request; --robots fetches
// robots.txt once, first, and obeys it; a compressed page is held to the size
// limit once decoded; --jobs asks for the next subject's classes early.
#include <sys/resource.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/temp_dir.h"
#include "zelkor_version.h"

namespace zelkor {
namespace {

using test::Cli;
using test::CrawlArgs;
using test::kClassRow;
using test::ReadFile;
using test::Result;
using test::RunCli;
using test::TempDir;
using test::TestBulletin;
using test::TestHttpServer;

constexpr const char* kFolder1 = "20043ABCD1234X1";
constexpr const char* kFolder2 = "20043ABCD1234X2";

class PoliteTest : public ::testing::Test {
 protected:
  PoliteTest() {
    (void)setenv("no_proxy", "127.0.0.1", 1);
    bulletin.AddSubject("ABCD");
    bulletin.AddClass(kFolder1);
    bulletin.AddClass(kFolder2);
    bulletin.AddSubject("EFGH");
    bulletin.AddClass(kFolder1);
  }
  Result Crawl(std::vector<std::string> More) {
    return RunCli(Cli(CrawlArgs(bulletin, output, std::move(More))), dir);
  }
  std::vector<TestHttpServer::Received> Requests() const { return bulletin.Server.ReceivedRequests(); }
  nlohmann::json Summary() const { return nlohmann::json::parse(ReadFile(dir / "summary.json")); }
  std::string RobotsURL() const { return bulletin.Url("/robots.txt"); }

  TempDir dir;
  TestBulletin bulletin;
  const std::string output = dir / "out.csv";
};

TEST_F(PoliteTest, TheDefaultCrawlAsksForNothingMore) {
  bulletin.Start();
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const Result run = Crawl({"--jobs", jobs});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& request : Requests()) {
      EXPECT_NE(request.Path, "/robots.txt");
      EXPECT_FALSE(request.Has("Accept-Encoding")) << request.Path;
      EXPECT_FALSE(request.Has("From")) << request.Path;
      EXPECT_EQ(request.Header("User-Agent"), "zelkor " ZELKOR_VERSION) << request.Path;
    }
  }
}

TEST_F(PoliteTest, FromContactAndCompressedReachEveryRequest) {
  bulletin.Server.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nDisallow: /private/\n", "text/plain");
  });
  bulletin.Start();
  const Result run = Crawl({"--from", "registrar@example.edu", "--contact", "https://example.edu/crawler",
                            "--compressed", "--robots", "--user-agent", "Registrar/2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow + kClassRow);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u + 26 + 1 + 2 + 3);
  EXPECT_EQ(requests.front().Path, "/robots.txt");
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("From"), "registrar@example.edu") << request.Path;
    EXPECT_EQ(request.Header("User-Agent"), "Registrar/2 (+https://example.edu/crawler)") << request.Path;
    EXPECT_NE(request.Header("Accept-Encoding").find("gzip"), std::string::npos) << request.Path;
  }
}

// How the crawl ends when robots.txt is answered so.
TEST_F(PoliteTest, RobotsTxtThatCannotBeFetchedEndsTheCrawlBeforeItsFirstPage) {
  bulletin.Answer("/robots.txt", 503, "busy");
  bulletin.Start();
  test::WriteFile(output, "earlier harvest\r\n");
  const Result run = Crawl({"--robots", "--summary-json", dir / "summary.json"});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.err, "zelkor-cli: nothing harvested: robots.txt at " + RobotsURL() +
                         " could not be fetched (the server answered 503), which disallows every page of the "
                         "site; " +
                         output + " was left as it was\n");
  EXPECT_EQ(ReadFile(output), "earlier harvest\r\n");
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Summary()["exit_status"], 5);
  EXPECT_EQ(Summary()["pages"], 0);
  EXPECT_NE(Summary()["robots_blocked"].get<std::string>().find("the server answered 503"),
            std::string::npos);
}

TEST_F(PoliteTest, RobotsTxtCutOffOrMissing) {
  bulletin.Misbehave("/robots.txt", test::Misbehaviour::BreakOff);
  bulletin.Start();
  const Result cut = Crawl({"--robots", "--jobs", "3"});
  EXPECT_EQ(cut.status, 5) << cut.err;
  EXPECT_NE(cut.err.find("robots.txt at " + RobotsURL() + " could not be fetched (InternetReadFile Failed, "),
            std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("; no output file was written\n"), std::string::npos) << cut.err;
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
  EXPECT_EQ(Requests().size(), 1u);

  // No server at all: the same, not a bulletin that cannot be reached.
  TestBulletin gone;
  gone.Start();
  const std::string goneSubjects = gone.SubjURL();
  const std::string goneDepartments = gone.DeptURL();
  gone.Server.Stop();
  const Result unreachable = RunCli(
      Cli({"--subjects", goneSubjects, "--departments", goneDepartments, "--output", output, "--robots"}),
      dir);
  EXPECT_EQ(unreachable.status, 5) << unreachable.err;
  EXPECT_NE(unreachable.err.find("/robots.txt could not be fetched (InternetReadFile Failed, Error 7: "),
            std::string::npos)
      << unreachable.err;
}

TEST_F(PoliteTest, MissingRobotsTxtAllowsEverything) {
  bulletin.Start();  // the test server answers 404 for /robots.txt
  const Result run = Crawl({"--robots", "--verbose"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow + kClassRow);
  const auto requests = Requests();
  EXPECT_EQ(requests.front().Path, "/robots.txt");
  EXPECT_EQ(
      std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.Path == "/robots.txt"; }),
      1);
  EXPECT_NE(run.err.find("zelkor-cli: GET " + RobotsURL() + ": HTTP 404 in "), std::string::npos) << run.err;
}

// Disallowed pages of every kind are never asked for, with one transfer and several.
class RobotsRulesTest : public PoliteTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RobotsRulesTest, DisallowedPagesAreNotFetchedAndCrawlDelayIsTheLeastWait) {
  const std::string disallowedClass = bulletin.ClassPath("ABCD", kFolder2);
  const std::string disallowedListing = bulletin.SubjPath() + "EFGH/";
  bulletin.Server.server().Get("/robots.txt", [=](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "User-agent: *\nDisallow: /\n\nUser-agent: zelkor\nAllow: /\nDisallow: " + disallowedClass +
            "\nDisallow: /sel/dept-Q.html$\nDisallow: " + disallowedListing + "\nCrawl-delay: 0.05\n",
        "text/plain");
  });
  bulletin.Start();
  const Result run = Crawl({"--robots", "--jobs", GetParam(), "--summary-json", dir / "summary.json"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(ReadFile(output), kClassRow);
  EXPECT_NE(
      run.out.find("Downloading " + bulletin.Url(disallowedClass) + "\nSkipped: robots.txt disallows it\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Downloading " + bulletin.Url(disallowedListing) + "\n"), std::string::npos);
  const std::vector<std::string> warnings = test::Lines(run.err);
  ASSERT_EQ(warnings.size(), 5u) << run.err;
  EXPECT_EQ(warnings[0],
            "zelkor-cli: " + RobotsURL() +
                " asks for 0.05 s between requests (Crawl-delay): the wait is at least 0.05 s from now on");
  EXPECT_EQ(warnings[1], "zelkor-cli: warning: " + bulletin.Url("/sel/dept-Q.html") +
                             ": robots.txt disallows it; not fetched, read as an empty page");
  EXPECT_EQ(warnings[2],
            "zelkor-cli: warning: " + bulletin.Url(disallowedClass) + ": robots.txt disallows it");
  EXPECT_EQ(warnings[3], "zelkor-cli: warning: " + bulletin.Url(disallowedListing) +
                             ": robots.txt disallows it; not fetched, read as an empty page");
  EXPECT_EQ(
      warnings[4].rfind("zelkor-cli: 1 row written, 1 class skipped, 3 pages disallowed by robots.txt, 0 "
                        "failed downloads, 28 pages fetched in ",
                        0),
      0u)
      << warnings[4];
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u + 25 + 1 + 1 + 1);
  EXPECT_EQ(requests.front().Path, "/robots.txt");
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].Path, disallowedClass);
    EXPECT_NE(requests[i].Path, disallowedListing);
    EXPECT_NE(requests[i].Path, "/sel/dept-Q.html");
    // Crawl-delay holds between every two requests after robots.txt's: one
    // transfer waits from each answer, so every gap is at least the delay.
    if (i >= 2 && std::string(GetParam()) == "1") {
      EXPECT_GE(requests[i].At - requests[i - 1].At, std::chrono::milliseconds(50)) << requests[i].Path;
    }
  }
  // Several pace the starts of their requests. How soon each reaches the
  // server varies (on a busy machine a new connection's first request can
  // arrive late by more than one delay), so the whole crawl is checked, with
  // room for that: pacing each transfer on its own would take a quarter of it.
  EXPECT_GE(requests.back().At - requests[1].At,
            (requests.size() - 2) * std::chrono::milliseconds(50) * 3 / 4);
  const nlohmann::json summary = Summary();
  EXPECT_EQ(summary["robots_refused"], 3);
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_EQ(summary["wait_seconds"], 0.05);
  EXPECT_EQ(summary["protocol"], "HTTP/1.1");
  EXPECT_EQ(summary["problems"][1]["kind"], "robots");
}

INSTANTIATE_TEST_SUITE_P(Jobs, RobotsRulesTest, ::testing::Values("1", "4"));

// A gzip stream of Pieces MiB of zeros, made as it is sent: one piece is
// compressed once, after a full flush (which makes the next piece's bytes
// the same), and sent again and again; the trailer holds the whole's CRC.
class ZeroBomb {
 public:
  explicit ZeroBomb(uint32_t Pieces) : left_(Pieces) {
    const std::string zeros(kPiece, '\0');
    z_stream stream{};
    (void)deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(kPiece, '\0');
    const auto Run = [&](const std::string& In, int Flush) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
      stream.avail_in = static_cast<uInt>(In.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      (void)deflate(&stream, Flush);
      return out.substr(0, out.size() - stream.avail_out);
    };
    first_ = Run(zeros, Z_FULL_FLUSH);  // the header and one piece
    piece_ = Run(zeros, Z_FULL_FLUSH);
    deflateEnd(&stream);
    const uLong pieceCrc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), kPiece);
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t i = 0; i < Pieces; ++i) crc = crc32_combine(crc, pieceCrc, kPiece);
    const uint64_t size = uint64_t{Pieces} * kPiece;
    // An empty final block, then the CRC and the size modulo 2^32, least significant byte first.
    trailer_ = std::string("\x03\x00", 2);
    for (const uint64_t value : {uint64_t{crc}, size})
      for (int shift = 0; shift < 32; shift += 8) trailer_ += static_cast<char>((value >> shift) & 0xff);
  }
  // The next part of the stream; empty once it is all out.
  std::string Next() {
    if (left_ == 0) return std::exchange(trailer_, std::string());
    --left_;
    if (started_) return piece_;
    started_ = true;
    return first_;
  }

 private:
  static constexpr int kPiece = 1 << 20;
  uint32_t left_;
  bool started_ = false;
  std::string first_, piece_, trailer_;
};

TEST_F(PoliteTest, ACompressedPageIsHeldToTheLimitOnceDecoded) {
  const std::string bombPath = bulletin.ClassPath("ABCD", kFolder2);
  bulletin.Server.server().Get(bombPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    auto bomb = std::make_shared<ZeroBomb>(10 << 10);  // 10 GiB of zeros in about 10 MB
    res.set_chunked_content_provider("text/html", [bomb](size_t, httplib::DataSink& sink) {
      const std::string piece = bomb->Next();
      if (piece.empty()) {
        sink.done();
        return true;
      }
      return sink.write(piece.data(), piece.size());
    });
  });
  bulletin.Start();
  const Result run = Crawl({"--compressed", "--max-page-size", "4000000"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow);
  EXPECT_NE(run.out.find("Downloading " + bulletin.Url(bombPath) +
                         "\nSkipped: the download failed (InternetReadFile Failed, Error 63)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("The page is larger than the limit of 4000000 bytes; it was abandoned"),
            std::string::npos)
      << run.err;
  // Abandoned after the limit's worth of decoded bytes: the companion's
  // memory never came near what the whole page would take.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kB";
}

// A subject of many classes and one of a few, with class folders of 15 bytes.
void TwoSubjects(TestBulletin& Site) {
  Site.AddSubject("ABCD");
  for (int i = 0; i < 10; ++i) Site.AddClass("20043ABCD1234" + std::to_string(10 + i));
  Site.AddSubject("EFGH");
  for (int i = 0; i < 3; ++i) Site.AddClass("20043EFGH1234" + std::to_string(10 + i));
}

TEST(FetchAhead, TheNextSubjectsClassesAreAskedForBeforeTheCrawlReachesIt) {
  (void)setenv("no_proxy", "127.0.0.1", 1);
  TempDir dir;
  TestBulletin plain;
  TwoSubjects(plain);
  plain.Start();
  const Result one = RunCli(Cli(CrawlArgs(plain, dir / "one.csv")), dir);
  ASSERT_EQ(one.status, 0) << one.err;

  // The first subject's last class is held: the crawl cannot reach the second.
  TestBulletin held;
  TwoSubjects(held);
  held.Misbehave(held.ClassPath("ABCD", "20043ABCD123419"), test::Misbehaviour::Hold);
  held.Start();
  TempDir heldDir;
  const pid_t pid = test::Spawn(Cli(CrawlArgs(held, heldDir / "two.csv", {"--jobs", "2"})), heldDir);
  const std::string nextClass = held.ClassPath("EFGH", "20043EFGH123410");
  const bool askedEarly = test::WaitUntil([&] {
    const auto paths = held.Server.Requests();
    return std::find(paths.begin(), paths.end(), nextClass) != paths.end();
  });
  held.Release();
  const Result two = test::Finish(pid, heldDir);
  EXPECT_TRUE(askedEarly) << "the second subject's first class was asked for only once the crawl reached it";
  // Lines, rows and warnings stay in the crawl's order.
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(ReadFile(heldDir / "two.csv"), ReadFile(dir / "one.csv"));
  std::string lines = two.out;
  for (size_t at; (at = lines.find(held.Url(""))) != std::string::npos;)
    lines.replace(at, held.Url("").size(), plain.Url(""));
  EXPECT_EQ(lines, one.out);
}

}  // namespace
}  // namespace zelkor
