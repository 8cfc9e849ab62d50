#include "net/page_cache.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

CachedPage Page(const std::string& URL, const std::string& Body) {
  return {URL, URL + "final/", 200, "\"v1\"", "Wed, 21 Oct 2026 07:28:00 GMT", Body};
}

void ExpectSame(const std::optional<CachedPage>& Loaded, const CachedPage& Stored) {
  ASSERT_TRUE(Loaded.has_value()) << Stored.URL;
  EXPECT_EQ(Loaded->URL, Stored.URL);
  EXPECT_EQ(Loaded->FinalURL, Stored.FinalURL);
  EXPECT_EQ(Loaded->Status, Stored.Status);
  EXPECT_EQ(Loaded->ETag, Stored.ETag);
  EXPECT_EQ(Loaded->LastModified, Stored.LastModified);
  EXPECT_EQ(Loaded->Body, Stored.Body);
}

TEST(PageCache, KeepsEveryPageByteForByte) {
  TempDir dir;
  const PageCache cache(dir.path() / "cache");
  const CachedPage pages[] = {
      Page("http://127.0.0.1/a", "<html>plain</html>"),
      Page("http://127.0.0.1/empty", ""),
      Page("http://127.0.0.1/bytes",
           [] {
             static constexpr char kBytes[] = "\0\r\n\n\nzelkor-page-cache 1\n\xff\xe9";
             return std::string(kBytes, sizeof kBytes - 1);
           }()),
      {"http://127.0.0.1/no-validators", "http://127.0.0.1/no-validators", 404, "", "", "not found"},
      Page("http://127.0.0.1/big", std::string(3 << 20, 'x')),
  };
  for (const CachedPage& page : pages) cache.Store(page);
  for (const CachedPage& page : pages) ExpectSame(cache.Load(page.URL), page);
  EXPECT_FALSE(cache.Load("http://127.0.0.1/never").has_value());

  // A later store replaces the entry.
  CachedPage again = Page("http://127.0.0.1/a", "changed");
  again.ETag = "W/\"v2\"";
  cache.Store(again);
  ExpectSame(cache.Load(again.URL), again);

  // The entry is where the layout says, and ordinary tools read it.
  const std::string url = "http://127.0.0.1/no-validators";
  const std::string hash = Sha256Hex(url);
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(cache.EntryPath(url), dir.path() / "cache" / hash.substr(0, 2) / hash);
  const std::string header =
      "zelkor-page-cache 2\nURL: " + url + "\nFinal-URL: " + url + "\nStatus: 404\nBody-Length: 9\n";
  EXPECT_EQ(ReadFile(cache.EntryPath(url)),
            header + "Entry-SHA256: " + Sha256Hex(header + "not found") + "\n\nnot found");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PageCache, ADamagedEntryReadsAsMissing) {
  TempDir dir;
  const PageCache cache(dir.path());
  const CachedPage page = Page("http://127.0.0.1/p", "0123456789");
  cache.Store(page);
  const std::string path = cache.EntryPath(page.URL);
  const std::string whole = ReadFile(path);
  std::string flipped = whole;
  flipped.back() = 'X';
  std::string otherURL = whole;
  otherURL.replace(otherURL.find("/p\n"), 3, "/q\n");
  const std::string damages[] = {
      "",
      whole.substr(0, whole.size() - 1),         // torn body
      whole + "more",                            // longer than it says
      flipped,                                   // same length, other bytes
      whole.substr(0, whole.find("\n\n")),       // no end of header
      "zelkor-page-cache 1" + whole.substr(19),  // an older layout
      otherURL,                                  // the entry of another URL at this place
  };
  for (const std::string& damaged : damages) {
    WriteFile(path, damaged);
    EXPECT_FALSE(cache.Load(page.URL).has_value()) << damaged;
  }
  WriteFile(path, whole);
  ExpectSame(cache.Load(page.URL), page);
}

TEST(PageCache, RefusesWhatItCannotKeep) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_THROW(PageCache(dir.path() / "file"), fs::filesystem_error);

  const PageCache cache(dir.path() / "cache");
  CachedPage page = Page("http://127.0.0.1/p", "body");
  page.ETag = "\"a\"\r\nSet-Cookie: x";
  EXPECT_THROW(cache.Store(page), std::invalid_argument);
  EXPECT_FALSE(cache.Load(page.URL).has_value());

  // A folder that cannot be written: the store fails, the old entry stays.
  page.ETag.clear();
  cache.Store(page);
  if (geteuid() != 0) {  // root writes anyway
    fs::permissions(dir.path() / "cache" / "tmp", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(cache.Store(Page(page.URL, "new")), std::system_error);
    fs::permissions(dir.path() / "cache" / "tmp", fs::perms::owner_all);
    ExpectSame(cache.Load(page.URL), page);
  }
}

// Runs Work in a child process; returns its pid.
template <typename Function>
pid_t Fork(Function Work) {
  const pid_t pid = fork();
  if (pid == 0) {
    Work();
    _exit(0);
  }
  return pid;
}

bool HasFiles(const fs::path& Folder) {
  return fs::directory_iterator(Folder) != fs::directory_iterator();
}

TEST(PageCache, AKillWhileWritingLeavesNoTornEntry) {
  TempDir dir;
  const std::string url = "http://127.0.0.1/big";
  const std::string bodyA(16 << 20, 'a'), bodyB(16 << 20, 'b'), bodyOld = "old";
  {
    const PageCache cache(dir.path());
    cache.Store(Page(url, bodyOld));
  }
  // The size of a whole entry of either big version (same header, same length).
  TempDir sizing;
  PageCache(sizing.path()).Store(Page(url, bodyA));
  const uintmax_t wholeSize = fs::file_size(PageCache(sizing.path()).EntryPath(url));
  // Kill a writer that stores two big versions in turn, once one of them is
  // being written (a file is in tmp); try again in the rare case the store
  // ends between that sight and the kill.
  bool killedMidWrite = false;
  for (int attempt = 0; attempt < 20 && !killedMidWrite; ++attempt) {
    const pid_t writer = Fork([&] {
      const PageCache cache(dir.path());
      for (int i = 0;; ++i) cache.Store(Page(url, i % 2 ? bodyB : bodyA));
    });
    ASSERT_TRUE(test::WaitUntil([&] {
      std::error_code error;
      return fs::directory_iterator(dir.path() / "tmp", error) != fs::directory_iterator();
    }));
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    killedMidWrite = HasFiles(dir.path() / "tmp");

    const PageCache cache(dir.path());
    const std::optional<CachedPage> loaded = cache.Load(url);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->Body == bodyA || loaded->Body == bodyB || loaded->Body == bodyOld)
        << loaded->Body.size() << " bytes";
    // Only the renamed entry is ever read: the half-written file is not. (A
    // write the kill cut short may stop at any page, the body's last included.)
    if (killedMidWrite) {
      for (const auto& file : fs::directory_iterator(dir.path() / "tmp"))
        EXPECT_LT(file.file_size(), wholeSize);
    }
  }
  EXPECT_TRUE(killedMidWrite);

  // A later cache on the folder removes what the killed writer left, once stale.
  for (const auto& file : fs::directory_iterator(dir.path() / "tmp"))
    fs::last_write_time(file.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
  const PageCache later(dir.path());
  EXPECT_FALSE(HasFiles(dir.path() / "tmp"));
}

TEST(PageCache, TwoWritersAndAReaderShareOneFolder) {
  TempDir dir;
  const std::string url = "http://127.0.0.1/shared";
  const std::string bodyA(1 << 20, 'a'), bodyB(1 << 20, 'b');
  const PageCache cache(dir.path());
  cache.Store(Page(url, bodyA));
  std::vector<pid_t> writers;
  for (const std::string* body : {&bodyA, &bodyB}) {
    writers.push_back(Fork([&] {
      const PageCache mine(dir.path());
      for (int i = 0; i < 150; ++i) mine.Store(Page(url, *body));
    }));
  }
  int seenA = 0, seenB = 0;
  for (int i = 0; i < 300; ++i) {
    const std::optional<CachedPage> loaded = cache.Load(url);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->Body == bodyA || loaded->Body == bodyB);
    (loaded->Body == bodyA ? seenA : seenB)++;
  }
  for (const pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_GT(seenA + seenB, 0);
  EXPECT_FALSE(HasFiles(dir.path() / "tmp"));
}

}  // namespace
}  // namespace zelkor
