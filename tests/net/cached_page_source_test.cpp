#include "net/cached_page_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/transfer_pool.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "text/sha256.h"

namespace zelkor {
namespace {

using test::TempDir;
using test::TestHttpServer;

// A page whose version the test changes; it answers 304 to a request that
// names its current ETag.
class VersionedPage {
 public:
  void Install(TestHttpServer& Server) {
    Server.server().Get("/page", [this](const httplib::Request& Req, httplib::Response& Res) {
      std::lock_guard lock(mutex_);
      asked_.push_back(Req.get_header_value("If-None-Match"));
      const std::string etag = "\"v" + std::to_string(version_) + "\"";
      Res.set_header("ETag", etag);
      if (Req.get_header_value("If-None-Match") == etag) {
        Res.status = 304;
      } else {
        Res.set_content("body v" + std::to_string(version_), "text/html");
      }
    });
    Server.server().Get("/plain", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content("plain", "text/html");
    });
    Server.server().Get("/gone", [](const httplib::Request&, httplib::Response& Res) {
      Res.status = 404;
      Res.set_content("not here", "text/html");
    });
  }
  void Bump() {
    std::lock_guard lock(mutex_);
    ++version_;
  }
  // The If-None-Match of every request for /page so far ("" when none was sent).
  std::vector<std::string> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  int version_ = 1;
  std::vector<std::string> asked_;
};

std::unique_ptr<CachedPageSource> Online(const TempDir& Dir, std::vector<std::string>* Warnings = nullptr) {
  return std::make_unique<CachedPageSource>(
      Dir.path() / "cache", std::make_unique<TransferPool>(),
      [Warnings](const std::string& Text) { Warnings->push_back(Text); });
}

TEST(CachedPageSource, AsksConditionallyAndUsesTheKeptPageOn304) {
  TestHttpServer server;
  VersionedPage page;
  page.Install(server);
  server.Start();
  TempDir dir;
  const std::string url = server.Url("/page");

  const struct {
    const char* step;
    bool bump;  // the page changes before this fetch
    std::string body;
    bool unchanged;
    std::string asked;  // the If-None-Match the server saw
  } steps[] = {
      {"empty cache", false, "body v1", false, ""},
      {"kept, not changed", false, "body v1", true, "\"v1\""},
      {"changed", true, "body v2", false, "\"v1\""},
      {"kept again", false, "body v2", true, "\"v2\""},
  };
  for (const auto& [step, bump, body, unchanged, asked] : steps) {
    if (bump) page.Bump();
    // A new source each time, as each crawl makes one.
    const FetchResult got = Online(dir)->DownloadPage(url);
    EXPECT_FALSE(got.Failed) << step;
    EXPECT_EQ(got.Status, 200) << step;
    EXPECT_EQ(got.Body, body) << step;
    EXPECT_EQ(got.Unchanged, unchanged) << step;
    EXPECT_EQ(page.Asked().back(), asked) << step;
  }

  // A page without validators is fetched whole every time; an error page is kept too.
  for (int i = 0; i < 2; ++i) {
    const FetchResult plain = Online(dir)->DownloadPage(server.Url("/plain"));
    EXPECT_EQ(plain.Body, "plain");
    EXPECT_FALSE(plain.Unchanged);
  }
  EXPECT_EQ(Online(dir)->DownloadPage(server.Url("/gone")).Status, 404);

  // Offline: the kept pages, nothing asked of the server, a missing page fails.
  const size_t requests = server.Requests().size();
  CachedPageSource offline(dir.path() / "cache", nullptr);
  const FetchResult kept = offline.DownloadPage(url);
  EXPECT_EQ(kept.Body, "body v2");
  EXPECT_EQ(kept.Status, 200);
  EXPECT_EQ(kept.ETag, "\"v2\"");
  EXPECT_FALSE(kept.Unchanged);
  const FetchResult gone = offline.DownloadPage(server.Url("/gone"));
  EXPECT_EQ(gone.Status, 404);
  EXPECT_EQ(gone.Body, "not here");
  const FetchResult missing = offline.DownloadPage(server.Url("/never"));
  EXPECT_TRUE(missing.Failed);
  EXPECT_EQ(missing.Caption, "Not in the page cache");
  EXPECT_EQ(missing.Text,
            "offline, and " + (dir.path() / "cache").string() + " holds no copy of " + server.Url("/never"));
  EXPECT_EQ(server.Requests().size(), requests);
}

TEST(CachedPageSource, APageThatCannotBeKeptIsStillGivenAndWarnedOfOnce) {
  TestHttpServer server;
  VersionedPage page;
  page.Install(server);
  server.Start();
  TempDir dir;
  // A file where the entries' folder must go, in a folder the cache has tagged.
  const std::string hash = Sha256Hex(server.Url("/plain"));
  PageCache{dir.path() / "cache"};
  test::WriteFile((dir.path() / "cache" / hash.substr(0, 2)).string(), "in the way");

  std::vector<std::string> warnings;
  const std::unique_ptr<CachedPageSource> source = Online(dir, &warnings);
  for (int i = 0; i < 2; ++i) {
    const FetchResult got = source->DownloadPage(server.Url("/plain"));
    EXPECT_FALSE(got.Failed);
    EXPECT_EQ(got.Body, "plain");
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("a page cannot be kept in the cache (cannot make the cache folder "),
            std::string::npos)
      << warnings[0];
}

TEST(CachedPageSource, AsksAheadOverSeveralTransfersWithTheValidatorsKeptWhenAsked) {
  TestHttpServer server;
  std::mutex mutex;
  std::vector<std::string> conditional;  // the paths asked for with If-None-Match
  server.server().Get(R"(/p/(\d+))", [&](const httplib::Request& Req, httplib::Response& Res) {
    Res.set_header("ETag", "\"e\"");
    if (Req.has_header("If-None-Match")) {
      std::lock_guard lock(mutex);
      conditional.push_back(Req.path);
    }
    if (Req.get_header_value("If-None-Match") == "\"e\"") {
      Res.status = 304;
    } else {
      Res.set_content("page " + Req.matches[1].str(), "text/html");
    }
  });
  server.Start();
  TempDir dir;
  std::vector<std::string> urls;
  for (int i = 0; i < 6; ++i) urls.push_back(server.Url("/p/" + std::to_string(i)));
  auto online = [&dir] {
    return CachedPageSource(dir.path() / "cache", std::make_unique<TransferPool>(FetchOptions{}, 4));
  };
  {
    CachedPageSource first = online();
    first.Expect(urls);
    for (size_t i = 0; i < urls.size(); ++i)
      EXPECT_EQ(first.DownloadPage(urls[i]).Body, "page " + std::to_string(i));
  }

  CachedPageSource second = online();
  second.Expect(urls);
  // The conditional requests go out before the crawl asks for a page.
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard lock(mutex);
    return conditional.size() >= 4;
  }));
  // Meanwhile another crawl sharing the folder kept an older copy of page 0:
  // it is asked for with that copy's validators, not given the answer to the
  // announced ones.
  PageCache(dir.path() / "cache").Store({urls[0], urls[0], 200, "\"old\"", "", "stale"});
  for (size_t i = 0; i < urls.size(); ++i) {
    const FetchResult got = second.DownloadPage(urls[i]);
    EXPECT_FALSE(got.Failed) << got.Text;
    EXPECT_EQ(got.Body, "page " + std::to_string(i));
    EXPECT_EQ(got.Unchanged, i != 0) << i;
  }
}

}  // namespace
}  // namespace zelkor
