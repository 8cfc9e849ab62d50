// What a file system can plant in a cache entry's place: a FIFO, a sparse file
// of gigabytes, an edited header, a folder. Each reads as a damaged entry: a
// failed download offline, a page fetched again online; none hangs the crawl
// or is read whole.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "net/cached_page_source.h"
#include "net/page_cache.h"
#include "net/transfer_pool.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::TestHttpServer;
using test::WriteFile;

void Replace(const fs::path& Entry, const std::function<void()>& Plant) {
  fs::remove_all(Entry);
  Plant();
}

TEST(CacheEntry, WhatIsPlantedInAnEntrysPlaceReadsAsDamaged) {
  TestHttpServer server;
  server.Serve("/page", "the page");
  server.Start();
  const std::string url = server.Url("/page");

  const struct {
    const char* name;
    std::function<void(const fs::path& Entry, const std::string& Whole)> plant;
  } plantings[] = {
      {"FIFO", [](const fs::path& Entry, const std::string&) { ASSERT_EQ(mkfifo(Entry.c_str(), 0644), 0); }},
      {"sparse 3 GiB file",
       [](const fs::path& Entry, const std::string& Whole) {
         WriteFile(Entry, Whole);
         fs::resize_file(Entry, uintmax_t{3} << 30);
       }},
      {"edited Status line",
       [](const fs::path& Entry, const std::string& Whole) {
         std::string edited = Whole;
         edited.replace(edited.find("Status: 200"), 11, "Status: 404");
         WriteFile(Entry, edited);
       }},
      {"folder", [](const fs::path& Entry, const std::string&) { fs::create_directory(Entry); }},
  };
  for (const auto& [name, plant] : plantings) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path folder = dir.path() / "cache";
    CachedPageSource(folder, std::make_unique<TransferPool>()).DownloadPage(url);
    const fs::path entry = PageCache(folder).EntryPath(url);
    const std::string whole = ReadFile(entry);
    ASSERT_NE(whole.find("\n\nthe page"), std::string::npos);
    Replace(entry, [&] { plant(entry, whole); });

    // Offline: a failed download, as a missing page is.
    const FetchResult offline = CachedPageSource(folder, nullptr).DownloadPage(url);
    EXPECT_TRUE(offline.Failed);
    EXPECT_EQ(offline.Caption, kNotInCacheCaption);

    // Online: asked for again whole (no validators to ask with), and kept
    // again where a file can take the entry's place.
    const size_t before = server.Requests().size();
    std::string warning;
    const FetchResult online =
        CachedPageSource(folder, std::make_unique<TransferPool>(), [&warning](const std::string& Text) {
          warning = Text;
        }).DownloadPage(url);
    EXPECT_FALSE(online.Failed) << online.Text;
    EXPECT_EQ(online.Body, "the page");
    EXPECT_FALSE(online.Unchanged);
    EXPECT_EQ(server.Requests().size(), before + 1);
    if (fs::is_directory(entry)) {
      EXPECT_NE(warning.find("cannot be kept"), std::string::npos) << warning;
    } else {
      EXPECT_EQ(ReadFile(entry), whole);
    }
  }
}

TEST(CacheEntry, ReadingIsBoundedByThePageSizeLimitAndNeedsNoTmpFolder) {
  TempDir dir;
  const std::string body(3 << 20, 'b');  // 3 MiB
  PageCache(dir.path()).Store({"http://127.0.0.1/big", "http://127.0.0.1/big", 200, "", "", body});
  // Within the default limit it is read; over a 1 MiB limit (plus 1 MiB of
  // header) it is not read at all.
  EXPECT_EQ(PageCache(dir.path()).Load("http://127.0.0.1/big")->Body.size(), body.size());
  EXPECT_FALSE(PageCache(dir.path(), 1 << 20).Load("http://127.0.0.1/big").has_value());

  // A folder that cannot be written and has no tmp (a copy on read-only
  // media) still serves its pages. Root writes anyway: nothing to show then.
  if (geteuid() != 0) {
    fs::remove_all(dir.path() / "tmp");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const PageCache copy(dir.path());
    EXPECT_EQ(copy.Load("http://127.0.0.1/big")->Body.size(), body.size());
    EXPECT_FALSE(fs::exists(dir.path() / "tmp"));
    fs::permissions(dir.path(), fs::perms::owner_all);
  }
}

// The bytes this process has read so far (read(2) and the like).
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

TEST(CacheEntry, AFileLongerThanItsHeaderSaysIsNotReadWhole) {
  TempDir dir;
  const PageCache cache(dir.path(), kNoLimit);
  const std::string url = "http://127.0.0.1/page";
  cache.Store({url, url, 200, "", "", "the page"});
  // Grown to 8 GiB (sparse) behind a header that says 8 bytes.
  fs::resize_file(cache.EntryPath(url), uintmax_t{8} << 30);
  const uint64_t before = BytesRead();
  EXPECT_FALSE(cache.Load(url).has_value());
  EXPECT_LT(BytesRead() - before, uint64_t{1} << 20);
}

TEST(CacheEntry, AnEntryTooLargeToHoldIsAMiss) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reports a failed allocation instead of throwing";
#endif
  TempDir dir;
  const PageCache cache(dir.path(), kNoLimit);
  const std::string url = "http://127.0.0.1/huge";
  cache.Store({url, url, 200, "", "", "x"});
  // A whole-looking entry that states a 4 TiB body and is that long (sparse).
  const fs::path entry = cache.EntryPath(url);
  std::string whole = ReadFile(entry);
  const uintmax_t body = uintmax_t{4} << 40;
  whole.replace(whole.find("Body-Length: 1\n"), 15, "Body-Length: " + std::to_string(body) + "\n");
  whole.pop_back();  // the body comes from the file's length
  WriteFile(entry, whole);
  fs::resize_file(entry, whole.size() + body);
  // Under a memory limit, as a crawl run with ulimit -v is.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{uint64_t{4} << 30, uint64_t{4} << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    try {
      _exit(cache.Load(url).has_value() ? 1 : 0);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: no limit, 3: threw";
}

}  // namespace
}  // namespace zelkor
