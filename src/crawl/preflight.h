// The checks a host makes before a crawl's first request, the same for the
// window and the companion: the two URLs, the cache folder, and the files the
// run will write. What can be known before fetching is refused before
// fetching, so no page is asked for and no file is made for a run that cannot
// succeed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelkor {

// Why Text cannot be a URL to crawl, or nothing when it is an absolute
// http:// or https:// URL with a well-formed host, a port from 1 to 65535 and
// neither spaces nor control bytes.
std::optional<std::string> URLProblem(const std::string& Text);

// The first department page a crawl of DepartmentsURL asks for: the crawl
// appends "dept-A.html" to the URL as it is given.
std::string FirstDepartmentPage(const std::string& DepartmentsURL);

// $XDG_CACHE_HOME/zelkor/pages, else ~/.cache/zelkor/pages: the page cache's
// folder when none is named.
std::string DefaultCacheFolder();

// What a run is about to do, as far as the checks need it.
struct CrawlPlan {
  std::string SubjectsURL{};
  std::string DepartmentsURL{};
  // The CSV file; "-" and "/dev/stdout" are standard output.
  std::string OutputPath{};
  // The summary file (the companion's --summary-json); "-" is standard
  // output; empty: none.
  std::string SummaryPath{};
  // The page cache's folder; empty: no cache.
  std::string CacheDir{};
  bool Offline = false;
  // Standard output was closed when the program started (/dev/null stands in
  // for it): rows or a summary meant for it would be lost.
  bool StandardOutputClosed = false;
  // The history database the finished crawl is recorded in; empty: none.
  std::string HistoryPath{};
};

// The part of a plan that a problem is about.
// Fetcher: libcurl, which every crawl needs (its problem is a whole sentence).
// Recording: the output, which the history must be able to read back (a
// regular file, not standard output).
enum class PlanItem {
  Fetcher,
  SubjectsURL,
  DepartmentsURL,
  Output,
  Summary,
  CacheFolder,
  History,
  Recording
};

struct PlanProblem {
  PlanItem Item;
  // The input itself is wrong (a usage error), rather than the file system
  // refusing a file the input names.
  bool Usage = true;
  // What was given, as given.
  std::string Value;
  // What is wrong with it, to follow the value: "is not an absolute http://
  // or https:// URL", "is the output file out.csv", ...
  std::string Problem;
  // Problem is a whole sentence that names the value itself (the cache folder's).
  bool Whole = false;
};

// The first problem of Plan, in the order the items are listed above, or
// nothing when the crawl may start. Fetches nothing. Once everything else has
// passed, it makes the page cache's folder ready, as the crawl would (so that
// a folder the cache cannot use is refused now); the history it only looks
// at and reads, and a new one is made by the first recording.
std::optional<PlanProblem> CheckPlan(const CrawlPlan& Plan);

// Whether Path is how the user names standard output: "-" or "/dev/stdout".
bool IsStandardOutput(const std::string& Path);

// Whether Path is one of the names of descriptor 1, or a symbolic link that
// leads to one: "-", /dev/stdout, /dev/fd/1, /proc/self/fd/1, /proc/<pid>/fd/1.
bool NamesDescriptorOne(std::string Path);

// Whether two paths name the same file or folder (device and inode, symbolic
// links followed), or would once created (the same name in the same folder).
bool SameFile(const std::string& A, const std::string& B);

// The files that are the history database at HistoryPath: the database, then
// the side files SQLite keeps beside the file its links lead to while it is in
// use ("-wal", "-shm", "-journal"). Writing or deleting any of them damages
// the history, or loses what was written there when SQLite deletes its own.
std::vector<std::string> HistoryFiles(const std::string& HistoryPath);

// Which of HistoryFiles(HistoryPath) Path is, by SameFile, or nothing.
std::optional<std::string> HistoryFileAt(const std::string& Path, const std::string& HistoryPath);

}  // namespace zelkor
