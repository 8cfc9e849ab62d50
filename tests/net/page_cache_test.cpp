/*
 * Exercises a page cache kept in a folder on disk: the exact bytes of an entry, which folders it
 * agrees to use, and what readers see while other processes write or are killed. Pages go in
 * through Store and come back through Load, which gives an empty optional for an entry that is
 * absent or damaged. Constructing a cache is itself under test, since that step tags the folder
 * and clears stale temporary files. Each test works in its own temporary folder, so no cache state
 * passes from one to the next. The last two tests fork real processes, because the guarantees they
 * check hold between processes.
 */
#include "net/page_cache.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "text/sha256.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The final URL differs from the requested one, so a cache that mixed up the two would fail in
// ExpectSame. The quotes are part of the ETag's value.
CachedPage Page(const std::string& URL, const std::string& Body) {
  return {URL, URL + "final/", 200, "\"v1\"", "Wed, 21 Oct 2026 07:28:00 GMT", Body};
}

// The assertion guards the dereferences below, but it leaves only this helper: the calling test
// records the failure and goes on.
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
             // The length is passed explicitly because the leading zero byte would otherwise end
             // the string at once; the subtraction drops the terminator. The blank line and the
             // header-like text inside show that the body is taken by its length and not by
             // looking for separators.
             static constexpr char kBytes[] = "\0\r\n\n\nzelkor-page-cache 1\n\xff\xe9";
             return std::string(kBytes, sizeof kBytes - 1);
           }()),
      {"http://127.0.0.1/no-validators", "http://127.0.0.1/no-validators", 404, "", "", "not found"},
      Page("http://127.0.0.1/big", std::string(3 << 20, 'x')),
  };
  // All pages are stored before the first is loaded, so an entry that overwrote another would be
  // noticed.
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
  // The first two digits of the URL's hash name a subfolder, and the full hash names the file in
  // it.
  EXPECT_EQ(cache.EntryPath(url), dir.path() / "cache" / hash.substr(0, 2) / hash);
  // Body-Length is 9 for "not found". This page has no ETag and no Last-Modified, and the header
  // then has no line for them.
  const std::string header =
      "zelkor-page-cache 2\nURL: " + url + "\nFinal-URL: " + url + "\nStatus: 404\nBody-Length: 9\n";
  // The digest covers the header lines above it followed directly by the body; its own line and
  // the blank line that ends the header are left out of the sum. Changing the order or wording of
  // a header line therefore changes the digest too.
  EXPECT_EQ(ReadFile(cache.EntryPath(url)),
            header + "Entry-SHA256: " + Sha256Hex(header + "not found") + "\n\nnot found");
  // A fixed, known digest checks Sha256Hex on its own, since the expectation above is computed
  // with the same function.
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
  // The last body byte turns from 9 to X while the length stays 10, so the length check passes and
  // the digest has to catch it.
  flipped.back() = 'X';
  std::string otherURL = whole;
  // Only the URL line ends in "/p": the final URL ends in "/pfinal/", so it is left alone. Three
  // characters replace three, which keeps all the lengths as they were.
  otherURL.replace(otherURL.find("/p\n"), 3, "/q\n");
  // In the older-layout case, 19 is the length of "zelkor-page-cache 2", so nothing but the
  // version digit changes.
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
  // With the original bytes back the page loads again, which shows that the damage alone caused
  // the misses and that a failed load does not spoil the place.
  WriteFile(path, whole);
  ExpectSame(cache.Load(page.URL), page);
}

TEST(PageCache, RefusesWhatItCannotKeep) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_THROW(PageCache(dir.path() / "file"), fs::filesystem_error);

  const PageCache cache(dir.path() / "cache");
  CachedPage page = Page("http://127.0.0.1/p", "body");
  // Written as it stands, this value would break its header line in two and add a line of its own
  // to the entry. Store has to refuse it before an entry appears, which the Load below confirms.
  page.ETag = "\"a\"\r\nSet-Cookie: x";
  EXPECT_THROW(cache.Store(page), std::invalid_argument);
  EXPECT_FALSE(cache.Load(page.URL).has_value());

  // A folder that cannot be written: the store fails, the old entry stays.
  page.ETag.clear();
  cache.Store(page);
  if (geteuid() != 0) {  // root writes anyway
    // The owner may still list and enter tmp but not create files in it. The rest of the cache
    // stays writable, so the failure comes from the temporary file, before the old entry is
    // touched.
    fs::permissions(dir.path() / "cache" / "tmp", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(cache.Store(Page(page.URL, "new")), std::system_error);
    fs::permissions(dir.path() / "cache" / "tmp", fs::perms::owner_all);
    ExpectSame(cache.Load(page.URL), page);
  }
}

// A file written two hours ago.
void PlantOld(const fs::path& File) {
  fs::create_directories(File.parent_path());
  WriteFile(File, "someone's");
  // The time is set after the write, because writing would make the file fresh again. Two hours
  // has to stay beyond the age at which the cache regards a temporary file as stale.
  fs::last_write_time(File, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// Compared byte for byte with the tag the cache writes, so a change of wording there has to be
// made here as well.
constexpr const char* kTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by Zelkor.\n"
    "# For information about cache directory tags see https://bford.info/cachedir/\n";

// A name of the cache's own making in tmp: <sha256>.<pid>.<count>.
const std::string kOwnTemporary = std::string(64, 'a') + ".123.0";

TEST(PageCache, UsesOnlyANewEmptyOrTaggedFolderAndCleansOnlyItsOwnFiles) {
  // Each make function runs under a fresh root, so cases may reuse names such as "link". The paths
  // in kept and removed are relative to the folder that make returns.
  const struct {
    const char* name;
    // Makes the folder in Root, returns the path to name as the cache folder.
    std::function<fs::path(const fs::path& Root)> make;
    bool refused;
    // Files that must still be there afterwards, and one that must be gone.
    std::vector<std::string> kept;
    // An empty string means that no file is expected to disappear.
    std::string removed;
  } cases[] = {
      {"new folder", [](const fs::path& Root) { return Root / "new" / "pages"; }, false, {}, {}},
      {"empty folder",
       [](const fs::path& Root) {
         fs::create_directory(Root / "empty");
         return Root / "empty";
       },
       false,
       {},
       {}},
      {"tagged folder",
       [](const fs::path& Root) {
         fs::create_directory(Root / "tagged");
         WriteFile(Root / "tagged" / "CACHEDIR.TAG", kTag);
         WriteFile(Root / "tagged" / "notes.txt", "mine");
         // Both files are equally old and lie in the same tmp; only their names differ, so the
         // name decides which one is removed.
         PlantOld(Root / "tagged" / "tmp" / "x");
         PlantOld(Root / "tagged" / "tmp" / kOwnTemporary);
         return Root / "tagged";
       },
       false,
       {"notes.txt", "tmp/x"},
       "tmp/" + kOwnTemporary},
      // The reproduction: mkdir -p d/tmp; touch -d '2 hours ago' d/tmp/x.
      {"only a tmp folder with an old file not of the cache's naming",
       [](const fs::path& Root) {
         PlantOld(Root / "d" / "tmp" / "x");
         return Root / "d";
       },
       true,
       {"tmp/x"},
       {}},
      // What an earlier version left, before the tag: only names of its own making.
      {"an untagged folder of the cache's own names",
       [](const fs::path& Root) {
         PlantOld(Root / "old" / "tmp" / kOwnTemporary);
         fs::create_directories(Root / "old" / "ab");
         // Two characters plus 62 zeros give the 64 hexadecimal digits of an entry name, and it
         // starts with the name of its subfolder, as EntryPath lays it out.
         WriteFile(Root / "old" / "ab" / ("ab" + std::string(62, '0')), "an entry");
         return Root / "old";
       },
       false,
       {"ab/ab" + std::string(62, '0')},
       "tmp/" + kOwnTemporary},
      {"untagged folder with files",
       [](const fs::path& Root) {
         WriteFile(Root / "notes.txt", "mine");
         // A stale file with the cache's own naming has to survive here: a refused folder is not
         // cleaned, whatever it holds.
         PlantOld(Root / "tmp" / kOwnTemporary);
         return Root;
       },
       true,
       {"notes.txt", "tmp/" + kOwnTemporary},
       {}},
      {"tag without the signature",
       [](const fs::path& Root) {
         fs::create_directory(Root / "fake");
         WriteFile(Root / "fake" / "CACHEDIR.TAG", "Signature: 0000\n");
         PlantOld(Root / "fake" / "tmp" / kOwnTemporary);
         return Root / "fake";
       },
       true,
       {"CACHEDIR.TAG", "tmp/" + kOwnTemporary},
       {}},
      // As long as the real one, one digit off: the whole signature is compared.
      {"tag of full length with a wrong signature",
       [](const fs::path& Root) {
         fs::create_directory(Root / "wrong");
         std::string wrong = kTag;
         // "Signature: " takes 11 characters and 31 of the 32 digits follow, so index 42 is the
         // last digit, which changes from 5 to 4.
         wrong[11 + 31] = '4';
         WriteFile(Root / "wrong" / "CACHEDIR.TAG", wrong);
         PlantOld(Root / "wrong" / "tmp" / kOwnTemporary);
         return Root / "wrong";
       },
       true,
       {"CACHEDIR.TAG", "tmp/" + kOwnTemporary},
       {}},
      // Names of the cache's length and shape, but not hexadecimal, are someone else's.
      {"untagged folder with a 64-character name that is not hexadecimal",
       [](const fs::path& Root) {
         fs::create_directories(Root / "nothex" / "ab");
         WriteFile(Root / "nothex" / "ab" / ("ab" + std::string(62, 'z')), "someone's");
         return Root / "nothex";
       },
       true,
       {"ab/ab" + std::string(62, 'z')},
       {}},
      {"tagged folder with a stale temporary-looking name that is not hexadecimal",
       [](const fs::path& Root) {
         fs::create_directory(Root / "nothex-tmp");
         WriteFile(Root / "nothex-tmp" / "CACHEDIR.TAG", kTag);
         // The letter g is the first one past the hexadecimal digits; length, dots and numbers
         // match a real temporary name, so only a check of the digits spares this file.
         PlantOld(Root / "nothex-tmp" / "tmp" / (std::string(64, 'g') + ".123.0"));
         PlantOld(Root / "nothex-tmp" / "tmp" / kOwnTemporary);
         return Root / "nothex-tmp";
       },
       false,
       {"tmp/" + std::string(64, 'g') + ".123.0"},
       "tmp/" + kOwnTemporary},
      {"tagged folder whose tmp links elsewhere",
       [](const fs::path& Root) {
         PlantOld(Root / "elsewhere" / kOwnTemporary);
         fs::create_directory(Root / "linked-tmp");
         WriteFile(Root / "linked-tmp" / "CACHEDIR.TAG", kTag);
         // The file behind the link has the right name and age to be removed, so it survives only
         // if cleaning does not follow a linked tmp. The folder itself is still accepted.
         fs::create_directory_symlink(Root / "elsewhere", Root / "linked-tmp" / "tmp");
         return Root / "linked-tmp";
       },
       false,
       {"../elsewhere/" + kOwnTemporary},
       {}},
      {"link to an empty folder",
       [](const fs::path& Root) {
         fs::create_directory(Root / "target");
         fs::create_directory_symlink(Root / "target", Root / "link");
         return Root / "link";
       },
       false,
       {},
       {}},
      // As a link to the root folder would be: its tmp is the system's.
      {"link to a folder of other files",
       [](const fs::path& Root) {
         fs::create_directory(Root / "system");
         WriteFile(Root / "system" / "etc", "mine");
         PlantOld(Root / "system" / "tmp" / kOwnTemporary);
         fs::create_directory_symlink(Root / "system", Root / "link");
         return Root / "link";
       },
       true,
       {"etc", "tmp/" + kOwnTemporary},
       {}},
  };
  for (const auto& [name, make, refused, kept, removed] : cases) {
    SCOPED_TRACE(name);
    TempDir root;
    const fs::path folder = make(root.path());
    // Asked before a cache is constructed, so the answer describes the folder as make left it,
    // without a tag the constructor might add.
    const std::optional<std::string> problem = PageCache::FolderProblem(folder, false);
    if (refused) {
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(*problem,
                folder.string() +
                    " holds files and no CACHEDIR.TAG: name an empty or new folder, or one Zelkor made");
      try {
        PageCache cache(folder);
        ADD_FAILURE() << "not refused";
      } catch (const std::runtime_error& e) {
        // The constructor has to refuse with the same text that FolderProblem gives, so a caller
        // can ask first and report the same message.
        EXPECT_EQ(e.what(), *problem);
      }
      // A refused folder must not end up tagged, or the next run would accept it and clean files
      // in it.
      EXPECT_NE(ReadFile(folder / "CACHEDIR.TAG"), kTag);
    } else {
      EXPECT_EQ(problem, std::nullopt);
      const PageCache cache(folder);
      EXPECT_EQ(ReadFile(folder / "CACHEDIR.TAG"), kTag);
      const CachedPage page = Page("http://127.0.0.1/p", "kept");
      cache.Store(page);
      ExpectSame(cache.Load(page.URL), page);
      // Tagged now: a second crawl takes it as it is.
      EXPECT_EQ(PageCache::FolderProblem(folder, true), std::nullopt);
    }
    for (const std::string& file : kept) {
      EXPECT_TRUE(fs::exists(folder / file)) << file;
    }
    // Without this guard an empty name would join to the folder itself, which exists, and the
    // check would fail.
    if (!removed.empty()) {
      EXPECT_FALSE(fs::exists(folder / removed));
    }
  }
}

TEST(PageCache, OfflineTheFolderMustExist) {
  TempDir root;
  const fs::path missing = root.path() / "missing";
  // The flag alone makes the difference: a missing folder is fine for a crawl that can fill it,
  // but not for an offline one. Neither question may create the folder.
  EXPECT_EQ(PageCache::FolderProblem(missing, false), std::nullopt);
  EXPECT_EQ(PageCache::FolderProblem(missing, true),
            "the cache folder " + missing.string() +
                " does not exist: an offline crawl takes every page from it, so name the folder an earlier "
                "crawl filled");
  EXPECT_FALSE(fs::exists(missing));
  WriteFile(root / "file", "x");
  EXPECT_NE(PageCache::FolderProblem(root.path() / "file", false)->find("is not a folder"),
            std::string::npos);
}

// Runs Work in a child process; returns its pid.
template <typename Function>
pid_t Fork(Function Work) {
  const pid_t pid = fork();
  if (pid == 0) {
    Work();
    // Without this the child would return into the test and run the rest of it a second time.
    // Unlike exit, _exit also skips the exit handlers and the flushing of buffers inherited from
    // the parent.
    _exit(0);
  }
  return pid;
}

bool HasFiles(const fs::path& Folder) {
  // A default-constructed iterator is the end, so the two are equal just when the folder is empty.
  // A missing folder throws here.
  return fs::directory_iterator(Folder) != fs::directory_iterator();
}

TEST(PageCache, AKillWhileWritingLeavesNoTornEntry) {
  TempDir dir;
  const std::string url = "http://127.0.0.1/big";
  // Bodies of 16 MiB make a write last long enough to be caught midway, and a single repeated
  // letter makes a mixture of two versions show.
  const std::string bodyA(16 << 20, 'a'), bodyB(16 << 20, 'b'), bodyOld = "old";
  {
    const PageCache cache(dir.path());
    // A small entry goes in first, so Load has a whole version to find even if the first big store
    // never completes.
    cache.Store(Page(url, bodyOld));
  }
  // The size of a whole entry of either big version (same header, same length).
  TempDir sizing;
  // Measured in a separate folder, so this store leaves the entry under test alone.
  PageCache(sizing.path()).Store(Page(url, bodyA));
  const uintmax_t wholeSize = fs::file_size(PageCache(sizing.path()).EntryPath(url));
  // Kill a writer that stores two big versions in turn, once one of them is
  // being written (a file is in tmp); try again in the rare case the store
  // ends between that sight and the kill.
  bool killedMidWrite = false;
  for (int attempt = 0; attempt < 20 && !killedMidWrite; ++attempt) {
    const pid_t writer = Fork([&] {
      const PageCache cache(dir.path());
      // The loop has no end of its own; only the kill stops this process.
      for (int i = 0;; ++i) cache.Store(Page(url, i % 2 ? bodyB : bodyA));
    });
    ASSERT_TRUE(test::WaitUntil([&] {
      std::error_code error;
      // With an error the iterator equals the end, so a tmp that cannot be opened counts as empty
      // and the wait goes on. Another attempt starts only if tmp was empty after the last kill, so
      // a file seen here belongs to the current writer.
      return fs::directory_iterator(dir.path() / "tmp", error) != fs::directory_iterator();
    }));
    kill(writer, SIGKILL);
    int status = 0;
    // The writer has to be reaped before tmp is examined, so that nothing changes the folder
    // during the checks.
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
  // Construction does the cleaning; the object is not used further.
  const PageCache later(dir.path());
  EXPECT_FALSE(HasFiles(dir.path() / "tmp"));
}

TEST(PageCache, TwoWritersAndAReaderShareOneFolder) {
  TempDir dir;
  const std::string url = "http://127.0.0.1/shared";
  const std::string bodyA(1 << 20, 'a'), bodyB(1 << 20, 'b');
  const PageCache cache(dir.path());
  // Stored before the writers start, so each load below has an entry to find, and a miss means
  // that a replacement left a gap.
  cache.Store(Page(url, bodyA));
  std::vector<pid_t> writers;
  for (const std::string* body : {&bodyA, &bodyB}) {
    writers.push_back(Fork([&] {
      // Each child opens a cache of its own on the shared folder, as separate crawls would.
      // Temporary names contain the process id, which keeps the two writers' files apart.
      const PageCache mine(dir.path());
      for (int i = 0; i < 150; ++i) mine.Store(Page(url, *body));
    }));
  }
  int seenA = 0, seenB = 0;
  for (int i = 0; i < 300; ++i) {
    const std::optional<CachedPage> loaded = cache.Load(url);
    ASSERT_TRUE(loaded.has_value());
    // A load may see either version, but it has to be whole; one foreign byte makes both
    // comparisons fail.
    ASSERT_TRUE(loaded->Body == bodyA || loaded->Body == bodyB);
    (loaded->Body == bodyA ? seenA : seenB)++;
  }
  for (const pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_GT(seenA + seenB, 0);
  // Both writers have been waited for, so a file still in tmp would be one that a finished store
  // left behind.
  EXPECT_FALSE(HasFiles(dir.path() / "tmp"));
}

}  // namespace
}  // namespace zelkor
