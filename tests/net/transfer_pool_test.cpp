#include "net/transfer_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/transfer.h"
#include "support/http_server.h"
#include "support/raw_server.h"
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

// Larger than a body grows in place: it is kept in blocks, then joined.
constexpr size_t kLargeBody = 3'500'007;

const std::vector<std::string> kPieces = {Pattern(1024), Pattern(1024, 7), Pattern(452, 13)};
const std::vector<std::string> kBrokenPieces = {Pattern(100), Pattern(200, 5), Pattern(300, 11)};

using test::RawServer;

// Every case runs with one transfer (the page asked for only, on the caller's
// thread) and with several (pages announced are fetched ahead, on the pool's
// thread): the results must be the same.
class TransferPoolTest : public ::testing::TestWithParam<int> {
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
    Server.Serve("/large", Pattern(kLargeBody));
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

  // Announces every URL, then takes them in order, as the crawl does.
  std::vector<FetchResult> FetchAll(const std::vector<std::string>& Urls) {
    Fetcher.Expect(Urls);
    std::vector<FetchResult> Pages;
    for (const std::string& Url : Urls) Pages.push_back(Fetcher.DownloadPage(Url));
    return Pages;
  }

  // Declared before the fetcher, so the fetcher and its kept connections go first.
  TestHttpServer Server;
  TransferPool Fetcher{Options(), GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Transfers, TransferPoolTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& Info) {
                           return std::to_string(Info.param);
                         });

TEST_P(TransferPoolTest, ReturnsEveryBodyByteForByteWithoutWarning) {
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
      {"/large", Pattern(kLargeBody), 200, "/large"},
      {"/404", "error page 404", 404, "/404"},
      {"/500", "error page 500", 500, "/500"},
      {"/redirect", "the target page", 200, "/target"},
  };
  std::vector<std::string> Urls;
  for (const auto& Case : Cases) Urls.push_back(Server.Url(Case.Path));
  const std::vector<FetchResult> Pages = FetchAll(Urls);
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const auto& [Path, Expected, Status, FinalPath] = Cases[i];
    const FetchResult& Page = Pages[i];
    SCOPED_TRACE(Path);
    EXPECT_EQ(Page.Body.size(), Expected.size());
    EXPECT_EQ(Page.Body, Expected);
    EXPECT_FALSE(Page.Failed) << Page.Caption;
    EXPECT_EQ(Page.Status, Status);
    EXPECT_EQ(Page.FinalURL, Server.Url(FinalPath));
  }
}

TEST_P(TransferPoolTest, ReportsEachFailedTransferOnceAndKeepsWhatArrived) {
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
  std::vector<std::string> Urls;
  for (const auto& Case : Cases) Urls.push_back(Case.Url);
  const std::vector<FetchResult> Pages = FetchAll(Urls);
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const auto& [Url, Code, Expected] = Cases[i];
    const FetchResult& Page = Pages[i];
    SCOPED_TRACE(Url);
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

TEST_P(TransferPoolTest, GivesUpOnAStalledServerAfterTheIdleTimeout) {
  const struct {
    const char* Path;
    const char* Expected;
  } Cases[] = {{"/stall-before", ""}, {"/stall-within", "partial"}};
  const std::vector<FetchResult> Pages = FetchAll({Server.Url(Cases[0].Path), Server.Url(Cases[1].Path)});
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const auto& [Path, Expected] = Cases[i];
    const FetchResult& Page = Pages[i];
    SCOPED_TRACE(Path);
    const auto Elapsed = Page.Elapsed;
    EXPECT_EQ(Page.Body, Expected);
    ASSERT_TRUE(Page.Failed);
    EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error 28");
    EXPECT_GE(Elapsed, kIdleTimeout);
    // Not a speed figure: only far below the 60 s of the default window.
    EXPECT_LT(Elapsed, 20s);
  }
}

TEST_P(TransferPoolTest, GivesUpOnATrickleButKeepsASlowSteadyTransfer) {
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

TEST_P(TransferPoolTest, SendsOnlyTheUserAgentAndLibcurlDefaults) {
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

TEST_P(TransferPoolTest, KeepsCookiesAndTheConnectionBetweenCalls) {
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/cookie")).Body, "");
  (void)Fetcher.DownloadPage(Server.Url("/set-cookie"));
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/cookie")).Body, "session=42");

  const std::string FirstPort = Fetcher.DownloadPage(Server.Url("/port")).Body;
  EXPECT_FALSE(FirstPort.empty());
  EXPECT_EQ(Fetcher.DownloadPage(Server.Url("/port")).Body, FirstPort);
}

TEST_P(TransferPoolTest, AbandonsAPageOverTheSizeLimitWithBoundedMemory) {
  Server.server().Get("/endless", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_chunked_content_provider("text/html", [](size_t, httplib::DataSink& Sink) {
      const std::string Piece(16384, 'z');
      return Sink.write(Piece.data(), Piece.size());
    });
  });
  FetchOptions Small = Options();
  Small.MaxPageSize = 100'000;
  TransferPool Limited(Small, GetParam());
  const FetchResult Page = Limited.DownloadPage(Server.Url("/endless"));
  ASSERT_TRUE(Page.Failed);
  EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error 63");
  EXPECT_NE(Page.Text.find("100000 bytes"), std::string::npos) << Page.Text;
  EXPECT_LE(Page.Body.size(), 100'000u);
}

TEST_P(TransferPoolTest, AStopAbortsATransferInProgressPromptly) {
  std::atomic<bool> Stop = false;
  FetchOptions Patient = Options();
  Patient.SlowWindow = 60s;
  TransferPool Stoppable(Patient, GetParam(), [&] { return Stop.load(); });
  // With several transfers, the pages after it are in flight too when the stop comes.
  Stoppable.Expect({Server.Url("/stall-within"), Server.Url("/stall-before"), Server.Url("/stall-before")});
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

TEST_P(TransferPoolTest, KeepsTheValidatorsOfTheLastResponse) {
  Server.server().Get("/validated", [](const httplib::Request&, httplib::Response& Res) {
    Res.set_header("ETag", "\"v1\"");
    Res.set_header("Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT");
    Res.set_content("page", "text/html");
  });
  const FetchResult Page = Fetcher.DownloadPage(Server.Url("/validated"));
  EXPECT_EQ(Page.ETag, "\"v1\"");
  EXPECT_EQ(Page.LastModified, "Tue, 15 Dec 2026 10:00:00 GMT");
}

TEST_P(TransferPoolTest, FetchesAnnouncedPagesAheadAndGivesThemInTheCrawlsOrder) {
  test::Gate Held;
  Server.server().Get(R"(/held/(\d+))", [&Held](const httplib::Request& Req, httplib::Response& Res) {
    Held.Pass();
    Res.set_content("page " + Req.matches[1].str(), "text/html");
  });
  std::vector<std::string> Urls;
  for (int i = 0; i < 12; ++i) Urls.push_back(Server.Url("/held/" + std::to_string(i)));
  Fetcher.Expect(Urls);
  const int Jobs = GetParam();
  if (Jobs > 1) {
    // As many requests as transfers go out before the crawl asks for anything.
    ASSERT_TRUE(test::WaitUntil([&] { return Held.Arrived() >= Jobs; }));
    EXPECT_EQ(Held.Arrived(), Jobs);
  }
  Held.Open(1);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Fetcher.DownloadPage(Urls[i]).Body, "page " + std::to_string(i));
    // One transfer asks for no page before the crawl does.
    if (Jobs == 1) {
      EXPECT_EQ(Server.Requests().size(), static_cast<size_t>(i + 1));
    }
  }
}

TEST_P(TransferPoolTest, DropsAnnouncedPagesTheCrawlPassesBy) {
  FetchOptions Patient = Options();
  Patient.SlowWindow = 60s;
  TransferPool Pool(Patient, GetParam());
  Pool.Expect({Server.Url("/stall-before"), Server.Url("/stall-within"), Server.Url("/1024")});
  if (GetParam() > 1) {
    ASSERT_TRUE(test::WaitUntil([&] { return StallsReached > 0; }));
  }
  // The stalled pages, in flight or not, hold up neither this page nor the pool's end.
  const FetchResult Page = Pool.DownloadPage(Server.Url("/1024"));
  EXPECT_FALSE(Page.Failed) << Page.Text;
  EXPECT_EQ(Page.Body, Pattern(1024));
  EXPECT_EQ(Pool.DownloadPage(Server.Url("/target")).Body, "the target page");
}

TEST_P(TransferPoolTest, SaysWhatWasWrongWithAnAnswerThatIsNoHTTPOrHasAHugeHeader) {
  std::string Lines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 4000; ++i)
    Lines += "X-Line-" + std::to_string(i) + ": " + std::string(90, 'l') + "\r\n";
  const struct {
    const char* What;
    std::string Reply;
    bool NoHTTP;  // else the header is too large
  } Cases[] = {
      {"another protocol's banner", "SSH-2.0-OpenSSH_9.2\r\n", true},
      {"binary bytes", std::string("\x16\x03\x01\x00\x05\x00\xff", 7), true},
      {"a header line of 10 MB",
       "HTTP/1.1 200 OK\r\nX-Big: " + std::string(10'000'000, 'b') + "\r\nContent-Length: 2\r\n\r\nhi",
       false},
      {"400 kB of header lines", Lines + "Content-Length: 2\r\n\r\nhi", false},
  };
  std::vector<std::unique_ptr<RawServer>> Servers;
  std::vector<std::string> Urls;
  for (const auto& Case : Cases) {
    Servers.push_back(std::make_unique<RawServer>(Case.Reply));
    Urls.push_back(Servers.back()->Url());
  }
  const std::vector<FetchResult> Pages = FetchAll(Urls);
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const FetchResult& Page = Pages[i];
    SCOPED_TRACE(Cases[i].What);
    ASSERT_TRUE(Page.Failed);
    EXPECT_EQ(Page.Caption.rfind("InternetReadFile Failed, Error ", 0), 0u) << Page.Caption;
    if (Cases[i].NoHTTP) {
      // What a server that sent no HTTP answer at all gives: no status, and
      // the code of a reply libcurl cannot take for HTTP.
      EXPECT_EQ(Page.Status, 0);
      EXPECT_EQ(Page.ErrorCode, CURLE_WEIRD_SERVER_REPLY);
      EXPECT_EQ(Page.Caption, "InternetReadFile Failed, Error " + std::to_string(CURLE_WEIRD_SERVER_REPLY));
      EXPECT_EQ(Page.Text.rfind("the server's reply is not HTTP (", 0), 0u) << Page.Text;
    } else {
      EXPECT_EQ(Page.Text, "the response header is too large");
    }
  }
}

TEST(TransferPool, PausesTransfersPastTheSharedBudgetAndStillGivesEveryPage) {
  (void)setenv("no_proxy", "127.0.0.1", 1);
  // Pages near the limit and several transfers (fewer than the test server's
  // threads, each of which holds a kept-alive connection): the pages after
  // the next one share one limit's worth of memory, so most wait paused.
  constexpr int64_t Limit = 64 << 10;
  constexpr int Count = 40;
  TestHttpServer Server;
  Server.server().set_keep_alive_max_count(100);
  std::vector<std::string> Bodies, Urls;
  for (int i = 0; i < Count; ++i) {
    Bodies.push_back(Pattern(static_cast<size_t>(Limit - 1000 * (i % 20)), static_cast<char>(i)));
    Server.Serve("/p" + std::to_string(i), Bodies.back());
  }
  Server.Start();
  for (int i = 0; i < Count; ++i) Urls.push_back(Server.Url("/p" + std::to_string(i)));
  FetchOptions Options;
  Options.MaxPageSize = Limit;
  TransferPool Pool(Options, 6);
  Pool.Expect(Urls);
  // Nothing taken yet: the transfers pause once one more limit's worth is held
  // beside the next page, and stay paused (the test would wait in vain without the budget).
  ASSERT_TRUE(test::WaitUntil([&] { return Pool.MemoryBudget().Pauses > 0; }));
  EXPECT_LE(Pool.MemoryBudget().MostHeld, 2 * Limit);
  for (int i = 0; i < Count; ++i) {
    const FetchResult Page = Pool.DownloadPage(Urls[i]);
    SCOPED_TRACE(i);
    EXPECT_FALSE(Page.Failed) << Page.Caption << ": " << Page.Text;
    EXPECT_EQ(Page.Body.size(), Bodies[i].size());
    EXPECT_TRUE(Page.Body == Bodies[i]);
    // The page handed on counts until the next is asked for, within the same two limits.
    EXPECT_LE(Pool.MemoryBudget().Held, 2 * Limit);
  }
  EXPECT_LE(Pool.MemoryBudget().MostHeld, 2 * Limit);
}

TEST(RetryPolicy, RetriesOnlyWhatMayPassWithinItsBounds) {
  // Fixed "now" for the HTTP dates: Sun, 06 Nov 1994 08:49:37 GMT.
  constexpr std::time_t Now = 784111777;
  using Wait = std::optional<std::chrono::milliseconds>;
  const struct {
    const char* What;
    int Attempt;
    int Retries;
    CURLcode Code;
    long Status;
    const char* RetryAfter;
    Wait Expected;
  } Cases[] = {
      {"HTTP 200 is done", 1, 3, CURLE_OK, 200, "", std::nullopt},
      {"HTTP 404 is done", 1, 3, CURLE_OK, 404, "", std::nullopt},
      {"HTTP 429", 1, 3, CURLE_OK, 429, "", 1s},
      {"HTTP 500", 1, 3, CURLE_OK, 500, "", 1s},
      {"HTTP 502", 1, 3, CURLE_OK, 502, "", 1s},
      {"HTTP 503", 1, 3, CURLE_OK, 503, "", 1s},
      {"HTTP 504", 1, 3, CURLE_OK, 504, "", 1s},
      {"HTTP 501 is done", 1, 3, CURLE_OK, 501, "", std::nullopt},
      {"reset while receiving", 1, 3, CURLE_RECV_ERROR, 0, "", 1s},
      {"reset while sending", 1, 3, CURLE_SEND_ERROR, 0, "", 1s},
      {"nothing came", 1, 3, CURLE_GOT_NOTHING, 0, "", 1s},
      {"closed early", 1, 3, CURLE_PARTIAL_FILE, 200, "", 1s},
      {"timed out", 1, 3, CURLE_OPERATION_TIMEDOUT, 0, "", 1s},
      {"refused connection", 1, 3, CURLE_COULDNT_CONNECT, 0, "", std::nullopt},
      {"name look-up", 1, 3, CURLE_COULDNT_RESOLVE_HOST, 0, "", std::nullopt},
      {"refused protocol", 1, 3, CURLE_UNSUPPORTED_PROTOCOL, 0, "", std::nullopt},
      {"redirect loop", 1, 3, CURLE_TOO_MANY_REDIRECTS, 0, "", std::nullopt},
      {"page too large", 1, 3, CURLE_FILESIZE_EXCEEDED, 200, "", std::nullopt},
      {"no retries asked", 1, 0, CURLE_OK, 503, "", std::nullopt},
      {"retries used up", 4, 3, CURLE_OK, 503, "", std::nullopt},
      {"last retry", 3, 3, CURLE_OK, 503, "", 4s},
      {"back-off step 2", 2, 99, CURLE_OK, 503, "", 2s},
      {"back-off step 5", 5, 99, CURLE_OK, 503, "", 16s},
      {"back-off capped", 6, 99, CURLE_OK, 503, "", 30s},
      {"back-off stays capped", 60, 99, CURLE_OK, 503, "", 30s},
      {"Retry-After seconds", 1, 3, CURLE_OK, 503, "7", 7s},
      {"Retry-After zero", 3, 3, CURLE_OK, 429, "0", 0s},
      {"Retry-After capped", 1, 3, CURLE_OK, 503, "121", 120s},
      {"Retry-After beyond any number", 1, 3, CURLE_OK, 503, "99999999999999999999", 120s},
      {"Retry-After date", 1, 3, CURLE_OK, 503, "Sun, 06 Nov 1994 08:50:22 GMT", 45s},
      {"Retry-After date capped", 1, 3, CURLE_OK, 503, "Sun, 06 Nov 1994 09:49:37 GMT", 120s},
      {"Retry-After date past", 1, 3, CURLE_OK, 503, "Sun, 06 Nov 1994 08:00:00 GMT", 0s},
      {"Retry-After garbled", 2, 3, CURLE_OK, 503, "soon, perhaps", 2s},
      {"Retry-After on a page that is done", 1, 3, CURLE_OK, 200, "5", std::nullopt},
  };
  for (const auto& [What, Attempt, Retries, Code, Status, RetryAfter, Expected] : Cases) {
    EXPECT_EQ(RetryWait(Attempt, Retries, Code, Status, RetryAfter, Now), Expected) << What;
  }
}

TEST(AutoWaitNext, FollowsTheLatencyWithinItsBounds) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const struct {
    const char* What;
    int Current;  // ms
    int Latency;  // ms to the first byte
    long Status;
    int Concurrency;
    int Floor;  // ms
    int Max;    // ms
    int Expected;
  } Cases[] = {
      {"halfway to the latency", 0, 200, 200, 1, 0, 60'000, 100},
      {"and on", 100, 200, 200, 1, 0, 60'000, 150},
      {"steady", 200, 200, 200, 1, 0, 60'000, 200},
      {"faster server", 200, 10, 200, 1, 0, 60'000, 105},
      {"shared by the transfers", 0, 240, 200, 8, 0, 60'000, 15},
      {"a 304 counts as an answer", 40, 20, 304, 1, 0, 60'000, 30},
      {"never below the floor", 0, 10, 200, 1, 250, 60'000, 250},
      {"never above the most", 50'000, 100'000, 200, 1, 0, 60'000, 60'000},
      {"the floor wins over the most", 0, 10, 200, 1, 5'000, 1'000, 5'000},
      {"429 doubles", 3'000, 10, 429, 1, 0, 60'000, 6'000},
      {"503 doubles", 3'000, 10, 503, 4, 0, 60'000, 6'000},
      {"503 from nothing: a second", 0, 10, 503, 1, 0, 60'000, 1'000},
      {"503 held to the most", 40'000, 10, 503, 1, 0, 60'000, 60'000},
      {"a quick error does not speed up", 400, 2, 404, 1, 0, 60'000, 400},
      {"a slow error slows down", 100, 500, 500, 1, 0, 60'000, 300},
      {"a failed transfer changes nothing", 700, 0, 0, 1, 0, 60'000, 700},
      {"a failed transfer still held to the floor", 100, 0, 0, 1, 200, 60'000, 200},
  };
  for (const auto& Each : Cases) {
    EXPECT_EQ(AutoWaitNext(milliseconds(Each.Current), microseconds(Each.Latency * 1000), Each.Status,
                           Each.Concurrency, milliseconds(Each.Floor), milliseconds(Each.Max)),
              milliseconds(Each.Expected))
        << Each.What;
  }
  // A step in the server's latency is followed within a few responses.
  milliseconds Wait{5};
  int Responses = 0;
  for (; Wait < milliseconds(180); ++Responses)
    Wait = AutoWaitNext(Wait, microseconds(200'000), 200, 1, milliseconds(0), milliseconds(60'000));
  EXPECT_LE(Responses, 5);
}

// A server that fails the first Failures requests to a path, then answers.
class RetryTest : public ::testing::TestWithParam<int> {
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
    TransferPool Fetcher(Options, GetParam());
    return Fetcher.DownloadPage(Url);
  }

  std::atomic<int> Calls = 0;
  int Failures = 0;
  std::string RetryAfter;
  TestHttpServer Server;
};

TEST_P(RetryTest, RetriesA503UntilItPassesHonouringRetryAfter) {
  Failures = 2;
  RetryAfter = "0";
  const FetchResult Page = Fetch(Server.Url("/flaky"), 3);
  EXPECT_EQ(Page.Body, "at last");
  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Attempts, 3);
  EXPECT_EQ(Calls, 3);
}

TEST_P(RetryTest, BacksOffWithoutRetryAfterAndReportsOnlyTheLastAnswer) {
  Failures = 5;
  const auto Start = std::chrono::steady_clock::now();
  const FetchResult Page = Fetch(Server.Url("/flaky"), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 1s);  // the first back-off step
  EXPECT_EQ(Page.Status, 503);
  EXPECT_EQ(Page.Body, "busy");
  EXPECT_EQ(Page.Attempts, 2);
  EXPECT_EQ(Calls, 2);
}

TEST_P(RetryTest, NeverRetriesARefusedConnectionOrTheDefaultCrawl) {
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

INSTANTIATE_TEST_SUITE_P(Transfers, RetryTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& Info) {
                           return std::to_string(Info.param);
                         });

}  // namespace
}  // namespace zelkor
