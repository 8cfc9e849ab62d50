#include "net/page_fetcher.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/wait.h"

namespace zelkor {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;

// The window of the speed limit in these tests. Long enough that a busy
// machine pausing the test server never looks like a stalled transfer.
constexpr auto kIdleTimeout = 1000ms;
// Pieces 50 ms apart: the trickle lasts twice the window, the steady transfer 1.5 times.
constexpr int kTricklePieces = 40;
constexpr int kSteadyPieces = 30;

// A body of N bytes that repeats a short pattern, so a lost or moved piece shows.
std::string Pattern(size_t N, char Offset = 0) {
  std::string Text(N, '\0');
  for (size_t i = 0; i < N; ++i) Text[i] = static_cast<char>('a' + (i + Offset) % 26);
  return Text;
}

// Zero bytes at the start, at the 11th byte of a read, at a read's edge and at the end.
std::string WithZeroBytes() {
  std::string Text = Pattern(3000);
  for (const size_t At : {size_t{0}, size_t{10}, size_t{1023}, size_t{1024}, size_t{2999}}) Text[At] = '\0';
  return Text;
}

const std::vector<std::string> kPieces = {Pattern(1024), Pattern(1024, 7), Pattern(452, 13)};
const std::vector<std::string> kBrokenPieces = {Pattern(100), Pattern(200, 5), Pattern(300, 11)};

class PageFetcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server is local; a proxy set in the developer's environment must not be asked.
    (void)setenv("no_proxy", "127.0.0.1", 1);
  }

  void SetUp() override {
    httplib::Server& Http = Server.server();
    // Enough requests per connection that a test can see one connection kept.
    Http.set_keep_alive_max_count(100);
    // Otherwise the body waits behind the headers for a delayed ACK, 40 ms a request.
    Http.set_tcp_nodelay(true);
    Server.Serve("/empty", "");
    Server.Serve("/1024", Pattern(1024));
    Server.Serve("/zeros", WithZeroBytes());
    Server.Serve("/target", "the target page");
    Http.Get("/pieces", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& Sink) {
        for (const std::string& Piece : kPieces) Sink.write(Piece.data(), Piece.size());
        Sink.done();
        return true;
      });
    });
    for (const int Status : {404, 500}) {
      Http.Get("/" + std::to_string(Status), [Status](const httplib::Request&, httplib::Response& Res) {
        Res.status = Status;
        Res.set_content("error page " + std::to_string(Status), "text/html");
      });
    }
    // Declares 10000 bytes, sends three pieces, then drops the connection.
    Http.Get("/broken", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content_provider(10000, "text/html",
                               [Sent = size_t{0}](size_t, size_t, httplib::DataSink& Sink) mutable {
                                 if (Sent == kBrokenPieces.size()) return false;
                                 const std::string& Piece = kBrokenPieces[Sent++];
                                 Sink.write(Piece.data(), Piece.size());
                                 return true;
                               });
    });
    Http.Get("/redirect",
             [](const httplib::Request&, httplib::Response& Res) { Res.set_redirect("/target"); });
    Http.Get("/loop", [](const httplib::Request&, httplib::Response& Res) { Res.set_redirect("/loop"); });
    Http.Get("/to-file",
             [](const httplib::Request&, httplib::Response& Res) { Res.set_redirect("file:///etc/passwd"); });
    Http.Get("/stall-before", [this](const httplib::Request&, httplib::Response& Res) {
      WaitForRelease();
      Res.set_content("too late", "text/html");
    });
    Http.Get("/stall-within", [this](const httplib::Request&, httplib::Response& Res) {
      Res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& Sink) {
        Sink.write("partial", 7);
        ++StallsReached;
        WaitForRelease();
        return false;
      });
    });
    // Forty pieces 50 ms apart: slower in all than the idle time-out, never idle that long.
    Http.Get("/trickle", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_chunked_content_provider("text/plain", [](size_t Offset, httplib::DataSink& Sink) {
        if (Offset == kTricklePieces) {
          Sink.done();
          return true;
        }
        std::this_thread::sleep_for(50ms);
        Sink.write("x", 1);
        return true;
      });
    });
    Http.Get("/steady", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_chunked_content_provider("text/plain", [](size_t Offset, httplib::DataSink& Sink) {
        if (Offset == 200 * kSteadyPieces) {
          Sink.done();
          return true;
        }
        std::this_thread::sleep_for(50ms);
        Sink.write(std::string(200, 'y').data(), 200);
        return true;
      });
    });
    Http.Get("/headers", [this](const httplib::Request& Req, httplib::Response& Res) {
      std::lock_guard Lock(Mutex);
      SeenHeaders = Req.headers;
      Res.set_content("ok", "text/plain");
    });
    Http.Get("/set-cookie", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_header("Set-Cookie", "session=42; Path=/");
      Res.set_content("ok", "text/plain");
    });
    Http.Get("/cookie", [](const httplib::Request& Req, httplib::Response& Res) {
      Res.set_content(Req.get_header_value("Cookie"), "text/plain");
    });
    Http.Get("/port", [](const httplib::Request& Req, httplib::Response& Res) {
      Res.set_content(Req.get_header_value("REMOTE_PORT"), "text/plain");
    });
    Server.Start();
  }

  // Lets the stalling handlers go before the server stops.
  void TearDown() override { Released = true; }

  void WaitForRelease() {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (!Released && std::chrono::steady_clock::now() < Deadline) std::this_thread::sleep_for(10ms);
  }

  std::atomic<bool> Released = false;
  std::atomic<int> StallsReached = 0;
  std::mutex Mutex;
  httplib::Headers SeenHeaders;
  static FetchOptions Options() {
    FetchOptions Options;
    Options.ConnectTimeout = 2000ms;
    Options.SlowWindow = kIdleTimeout;
    return Options;
  }

  // Declared before the fetcher, so the fetcher and its kept connections go first.
  TestHttpServer Server;
  PageFetcher Fetcher{Options()};
};

TEST_F(PageFetcherTest, ReturnsEveryBodyByteForByteWithoutWarning) {
  const struct {
    const char* Path;
    std::string Expected;
    long Status;
    const char* FinalPath;
  } Cases[] = {
      {"/empty", "", 200, "/empty"},
      {"/1024", Pattern(1024), 200, "/1024"},
      {"/pieces", kPieces[0] + kPieces[1] + kPieces[2], 200, "/pieces"},
      {"/zeros", WithZeroBytes(), 200, "/zeros"},
      {"/404", "error page 404", 404, "/404"},
      {"/500", "error page 500", 500, "/500"},
      {"/redirect", "the target page", 200, "/target"},
  };
  for (const auto& [Path, Expected, Status, FinalPath] : Cases) {
    SCOPED_TRACE(Path);
    const FetchResult Page = Fetcher.DownloadPage(Server.Url(Path));
    EXPECT_EQ(Page.Body.size(), Expected.size());
    EXPECT_EQ(Page.Body, Expected);
    EXPECT_FALSE(Page.Failed) << Page.Caption;
    EXPECT_EQ(Page.Status, Status);
    EXPECT_EQ(Page.FinalURL, Server.Url(FinalPath));
  }
}

TEST_F(PageFetcherTest, ReportsEachFailedTransferOnceAndKeepsWhatArrived) {
  TestHttpServer Closed;
  Closed.Start();
  const std::string Nothing = Closed.Url("/");
  Closed.Stop();

  const struct {
    std::string Url;
    CURLcode Code;
    std::string Expected;
  } Cases[] = {
      {Nothing, CURLE_COULDNT_CONNECT, ""},
      {Server.Url("/broken"), CURLE_PARTIAL_FILE, kBrokenPieces[0] + kBrokenPieces[1] + kBrokenPieces[2]},
      {Server.Url("/loop"), CURLE_TOO_MANY_REDIRECTS, ""},
      {Server.Url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL, ""},
      {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL, ""},
  };
  for (const auto& [Url, Code, Expected] : Cases) {
    SCOPED_TRACE(Url);
    const FetchResult Page = Fetcher.DownloadPage(Url);
    EXPECT_EQ(Page.Body, Expected);
    ASSERT_TRUE(Page.Failed);
    EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error " + std::to_string(Code));
    EXPECT_FALSE(Page.Text.empty());
    EXPECT_LE(Page.Text.size(), 255u);
  }
  // The loop was followed 20 times and then given up.
  const std::vector<std::string> Requests = Server.Requests();
  EXPECT_EQ(std::count(Requests.begin(), Requests.end(), "/loop"), 21);
}

TEST_F(PageFetcherTest, GivesUpOnAStalledServerAfterTheIdleTimeout) {
  const struct {
    const char* Path;
    const char* Expected;
  } Cases[] = {{"/stall-before", ""}, {"/stall-within", "partial"}};
  for (const auto& [Path, Expected] : Cases) {
    SCOPED_TRACE(Path);
    const auto Start = std::chrono::steady_clock::now();
    const FetchResult Page = Fetcher.DownloadPage(Server.Url(Path));
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(Page.Body, Expected);
    ASSERT_TRUE(Page.Failed);
    EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error 28");
    EXPECT_GE(Elapsed, kIdleTimeout);
    // Not a speed figure: only far below the 60 s of the default window.
    EXPECT_LT(Elapsed, 20s);
  }
}

TEST_F(PageFetcherTest, GivesUpOnATrickleButKeepsASlowSteadyTransfer) {
  // One byte every 50 ms never falls silent, but stays far below 100 bytes/s.
  const FetchResult Trickle = Fetcher.DownloadPage(Server.Url("/trickle"));
  ASSERT_TRUE(Trickle.Failed);
  EXPECT_EQ(Trickle.Caption, "InternetReadFile Failed, Error 28");
  EXPECT_LT(Trickle.Body.size(), static_cast<size_t>(kTricklePieces));

  // 200 bytes every 50 ms, for longer than the window: slow, but fast enough.
  const FetchResult Steady = Fetcher.DownloadPage(Server.Url("/steady"));
  EXPECT_FALSE(Steady.Failed) << Steady.Text;
  EXPECT_EQ(Steady.Body, std::string(200 * kSteadyPieces, 'y'));
}

TEST_F(PageFetcherTest, SendsOnlyTheUserAgentAndLibcurlDefaults) {
  EXPECT_FALSE(Fetcher.DownloadPage(Server.Url("/headers")).Failed);
  std::map<std::string, std::string> Sent;
  {
    std::lock_guard Lock(Mutex);
    for (const auto& [Name, Value] : SeenHeaders) {
      // The server adds the connection's addresses to the request's headers.
      if (Name.starts_with("REMOTE_") || Name.starts_with("LOCAL_")) continue;
      Sent[Name] = Value;
    }
  }
  const std::map<std::string, std::string> Expected = {
      {"Accept", "*/*"},
      {"Host", "127.0.0.1:" + std::to_string(Server.port())},
      {"User-Agent", "zelkor 1.1"},
  };
  EXPECT_EQ(Sent, Expected);
}

TEST_F(PageFetcherTest, KeepsCookiesAndTheConnectionBetweenCalls) {
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/cookie")).Body, "");
  (void)Fetcher.DownloadPage(Server.Url("/set-cookie"));
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/cookie")).Body, "session=42");

  const std::string FirstPort = Fetcher.DownloadPage(Server.Url("/port")).Body;
  EXPECT_FALSE(FirstPort.empty());
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/port")).Body, FirstPort);
}

TEST_F(PageFetcherTest, AbandonsAPageOverTheSizeLimitWithBoundedMemory) {
  Server.server().Get("/endless", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& Sink) {
      const std::string Piece(16384, 'z');
      return Sink.write(Piece.data(), Piece.size());
    });
  });
  FetchOptions Small = Options();
  Small.MaxPageSize = 100'000;
  PageFetcher Limited(Small);
  const FetchResult Page = Limited.DownloadPage(Server.Url("/endless"));
  ASSERT_TRUE(Page.Failed);
  EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error 63");
  EXPECT_NE(Page.Text.find("100000 bytes"), std::string::npos) << Page.Text;
  EXPECT_LE(Page.Body.size(), 100'000u);
}

TEST_F(PageFetcherTest, AStopAbortsATransferInProgressPromptly) {
  std::atomic<bool> Stop = false;
  FetchOptions Patient = Options();
  Patient.SlowWindow = 60s;
  PageFetcher Stoppable(Patient, [&] { return Stop.load(); });
  std::chrono::steady_clock::time_point Sent;
  std::thread Stopper([&] {
    // Stops once the page is under way: its first bytes have been sent.
    test::WaitUntil([&] { return StallsReached > 0; });
    Sent = std::chrono::steady_clock::now();
    Stop = true;
  });
  const FetchResult Page = Stoppable.DownloadPage(Server.Url("/stall-within"));
  const auto Ended = std::chrono::steady_clock::now();
  Stopper.join();
  EXPECT_TRUE(Page.Stopped);
  EXPECT_FALSE(Page.Failed);
  // The page itself would take 60 s; a stop ends it within about 50 ms. The
  // ceiling leaves room for a slow, busy machine under sanitizers.
  EXPECT_LT(Ended - Sent, 10s);
  // Once stopped, nothing more is fetched.
  EXPECT_TRUE(Stoppable.DownloadPage(Server.Url("/1024")).Stopped);
}

TEST_F(PageFetcherTest, KeepsTheValidatorsOfTheLastResponse) {
  Server.server().Get("/validated", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_header("ETag", "\"v1\"");
    Res.set_header("Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT");
    Res.set_content("page", "text/html");
  });
  const FetchResult Page = Fetcher.DownloadPage(Server.Url("/validated"));
  EXPECT_EQ(Page.ETag, "\"v1\"");
  EXPECT_EQ(Page.LastModified, "Tue, 15 Dec 2026 10:00:00 GMT");
}

// A server that fails the first Failures requests to a path, then answers.
class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)setenv("no_proxy", "127.0.0.1", 1);
    Server.server().Get("/flaky", [this](const httplib::Request&, httplib::Response& Res) {
      if (Calls++ < Failures) {
        Res.status = 503;
        if (!RetryAfter.empty()) Res.set_header("Retry-After", RetryAfter);
        Res.set_content("busy", "text/html");
        return;
      }
      Res.set_content("at last", "text/html");
    });
    Server.Start();
  }

  FetchResult Fetch(const std::string& Url, int Retries) {
    FetchOptions Options;
    Options.Retries = Retries;
    PageFetcher Fetcher(Options);
    return Fetcher.DownloadPage(Url);
  }

  std::atomic<int> Calls = 0;
  int Failures = 0;
  std::string RetryAfter;
  TestHttpServer Server;
};

TEST_F(RetryTest, RetriesA503UntilItPassesHonouringRetryAfter) {
  Failures = 2;
  RetryAfter = "0";
  const FetchResult Page = Fetch(Server.Url("/flaky"), 3);
  EXPECT_EQ(Page.Body, "at last");
  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Attempts, 3);
  EXPECT_EQ(Calls, 3);
}

TEST_F(RetryTest, BacksOffWithoutRetryAfterAndReportsOnlyTheLastAnswer) {
  Failures = 5;
  const auto Start = std::chrono::steady_clock::now();
  const FetchResult Page = Fetch(Server.Url("/flaky"), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 1s);  // the first back-off step
  EXPECT_EQ(Page.Status, 503);
  EXPECT_EQ(Page.Body, "busy");
  EXPECT_EQ(Page.Attempts, 2);
  EXPECT_EQ(Calls, 2);
}

TEST_F(RetryTest, NeverRetriesARefusedConnectionOrTheDefaultCrawl) {
  TestHttpServer Closed;
  Closed.Start();
  const std::string Nothing = Closed.Url("/");
  Closed.Stop();
  const FetchResult Refused = Fetch(Nothing, 3);
  EXPECT_TRUE(Refused.Failed);
  EXPECT_EQ(Refused.Attempts, 1);

  Failures = 1;
  const FetchResult Once = Fetch(Server.Url("/flaky"), 0);
  EXPECT_EQ(Once.Status, 503);
  EXPECT_EQ(Calls, 1);
}

}  // namespace
}  // namespace zelkor
