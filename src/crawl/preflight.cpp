#include "crawl/preflight.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "crawl/url_parts.h"
#include "history/write_check.h"
#include "net/page_cache.h"
#include "output/output_file.h"
#include "sys/file_io.h"

namespace zelkor {

namespace {

// What a path resolves to: an existing file's device and inode, or, for a
// name not there yet, its folder's device and inode and the name in it.
struct Identity {
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Name;  // empty for an existing file
  bool CharDevice = false;

  bool operator==(const Identity& Other) const {
    return Device == Other.Device && Inode == Other.Inode && Name == Other.Name;
  }
};

std::optional<Identity> Identify(std::string Path) {
  if (Path == "-") Path = "/dev/stdout";
  // A dangling symbolic link names the file it would create: follow the chain by hand.
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) == 0)
      return Identity{Info.st_dev, Info.st_ino, "", S_ISCHR(Info.st_mode)};
    // Stat first, a link at a time: a magic link (/proc/self/fd/1) leads
    // nowhere as text.
    if (auto Next = LinkTarget(Path)) {
      Path = std::move(*Next);
      continue;
    }
    if (::stat(FolderOf(Path).c_str(), &Info) != 0) return std::nullopt;
    return Identity{Info.st_dev, Info.st_ino, NameOf(Path), false};
  }
  return std::nullopt;
}

// With the history on: whether the harvest can be read back to be recorded,
// and whether the history can take it. Looked at before the first request,
// so that a crawl of an hour does not end in a history that cannot be written.
std::optional<PlanProblem> RecordingProblem(const CrawlPlan& Plan) {
  if (Plan.HistoryPath.empty()) return std::nullopt;
  if (IsStandardOutput(Plan.OutputPath))
    return PlanProblem{PlanItem::Recording, true, Plan.OutputPath,
                       "is standard output, from which the harvest cannot be read back to record it in the "
                       "history"};
  struct stat Info {};
  if (::stat(Plan.OutputPath.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode))
    return PlanProblem{
        PlanItem::Recording, true, Plan.OutputPath,
        "is not a regular file, so the harvest cannot be read back to record it in the history"};
  if (auto Problem = history::WriteProblem(Plan.HistoryPath))
    return PlanProblem{PlanItem::History, true, Plan.HistoryPath, std::move(*Problem)};
  return std::nullopt;
}

// The page cache made ready (its folder made and tagged) once everything else
// has passed: a folder it cannot use is refused before the first request.
std::optional<PlanProblem> CacheProblem(const CrawlPlan& Plan) {
  if (Plan.CacheDir.empty()) return std::nullopt;
  try {
    PageCache Probe(Plan.CacheDir);
  } catch (const std::exception& Failure) {
    return PlanProblem{PlanItem::CacheFolder, false, Plan.CacheDir,
                       std::string("cannot be used: ") + Failure.what()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> URLProblem(const std::string& Text) {
  const std::string lower = Lower(std::string_view(Text).substr(0, 8));
  size_t Start = 0;
  if (lower.rfind("http://", 0) == 0) {
    Start = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    Start = 8;
  } else {
    return "is not an absolute http:// or https:// URL";
  }
  if (Start == Text.size() || Text[Start] == '/' || Text[Start] == '?' || Text[Start] == '#')
    return "names no host";
  for (const char c : Text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return "holds a space or a control character";
  }
  const CurlLibrary* Library = nullptr;
  try {
    Library = &Curl();
  } catch (const LibraryUnavailable& E) {
    return std::string("cannot be checked: ") + E.what();
  }
  UniqueUrl Handle(Library->Url());
  if (!Handle) return "cannot be read (out of memory)";
  const CURLUcode Parsed = Library->UrlSet(Handle.get(), CURLUPART_URL, Text.c_str(), 0);
  if (Parsed == CURLUE_BAD_PORT_NUMBER) return "names a port that is not a number from 1 to 65535";
  if (Parsed != CURLUE_OK)
    return std::string("is not a well-formed URL (") + Library->UrlStrerror(Parsed) + ")";
  if (const auto Port = UrlPart(Handle.get(), CURLUPART_PORT); Port && std::atol(Port->c_str()) == 0)
    return "names a port that is not a number from 1 to 65535";
  return std::nullopt;
}

std::string FirstDepartmentPage(const std::string& DepartmentsURL) {
  return DepartmentsURL + "dept-A.html";
}

std::string DefaultCacheFolder() {
  std::string Base;
  const auto Environment = [](const char* Name) -> const char* {
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : nullptr;
  };
  // A relative XDG_CACHE_HOME is to be ignored, as the window's Qt does.
  if (const char* Xdg = Environment("XDG_CACHE_HOME"); Xdg && Xdg[0] == '/') {
    Base = Xdg;
  } else if (const char* Home = Environment("HOME")) {
    Base = std::string(Home) + "/.cache";
  } else if (const passwd* User = ::getpwuid(::getuid()); User && User->pw_dir) {
    Base = std::string(User->pw_dir) + "/.cache";
  } else {
    Base = "/tmp";
  }
  return Base + "/zelkor/pages";
}

bool IsStandardOutput(const std::string& Path) {
  return Path == "-" || Path == "/dev/stdout";
}

bool NamesDescriptorOne(std::string Path) {
  const std::string Own = "/proc/" + std::to_string(::getpid()) + "/fd/1";
  for (int Hop = 0; Hop < 40; ++Hop) {
    if (IsStandardOutput(Path) || Path == "/dev/fd/1" || Path == "/proc/self/fd/1" || Path == Own)
      return true;
    auto Next = LinkTarget(Path);
    if (!Next) return false;
    Path = std::move(*Next);
  }
  return false;
}

bool SameFile(const std::string& A, const std::string& B) {
  const auto a = Identify(A);
  const auto b = Identify(B);
  return a && b && *a == *b;
}

std::vector<std::string> HistoryFiles(const std::string& HistoryPath) {
  const std::string Database = FollowLinks(HistoryPath);
  return {HistoryPath, Database + "-wal", Database + "-shm", Database + "-journal"};
}

std::optional<std::string> HistoryFileAt(const std::string& Path, const std::string& HistoryPath) {
  const auto Target = Identify(Path);
  if (!Target) return std::nullopt;
  for (const std::string& File : HistoryFiles(HistoryPath)) {
    if (Identify(File) == Target) return File;
  }
  return std::nullopt;
}

std::optional<PlanProblem> CheckPlan(const CrawlPlan& Plan) {
  try {
    (void)Curl();
  } catch (const LibraryUnavailable& E) {
    return PlanProblem{PlanItem::Fetcher, false, kCurlLibraryName, E.what(), true};
  }
  for (const auto& [Item, URL] : {std::pair{PlanItem::SubjectsURL, &Plan.SubjectsURL},
                                  std::pair{PlanItem::DepartmentsURL, &Plan.DepartmentsURL}}) {
    if (auto Problem = URLProblem(*URL)) return PlanProblem{Item, true, *URL, std::move(*Problem)};
  }

  const bool HasSummary = !Plan.SummaryPath.empty();
  const bool HasCache = !Plan.CacheDir.empty();
  if (HasCache) {
    if (auto Problem = PageCache::FolderProblem(Plan.CacheDir, Plan.Offline))
      return PlanProblem{PlanItem::CacheFolder, true, Plan.CacheDir, std::move(*Problem), true};
  }

  // Two of the run's files that are one file would overwrite each other (or,
  // for the cache, be cleaned away). Terminals and other character devices
  // take both without harm.
  const auto Clash = [](const std::string& A, const std::string& B) {
    const auto a = Identify(A);
    const auto b = Identify(B);
    return a && b && *a == *b && !(a->CharDevice && b->CharDevice);
  };
  const std::string Partial =
      IsStandardOutput(Plan.OutputPath) ? "" : TOutputFile::PartialPathFor(Plan.OutputPath);
  if (HasSummary) {
    if (Clash(Plan.SummaryPath, Plan.OutputPath))
      return PlanProblem{PlanItem::Summary, true, Plan.SummaryPath,
                         IsStandardOutput(Plan.OutputPath) ? "is standard output, where the rows go"
                                                           : "is the output file " + Plan.OutputPath};
    if (!Partial.empty() && Clash(Plan.SummaryPath, Partial))
      return PlanProblem{PlanItem::Summary, true, Plan.SummaryPath,
                         "is " + Partial + ", where the rows of a crawl that does not run to its end go"};
  }
  if (HasCache) {
    for (const auto& [Item, Path] :
         {std::pair{PlanItem::Output, &Plan.OutputPath}, std::pair{PlanItem::Output, &Partial},
          std::pair{PlanItem::Summary, &Plan.SummaryPath}}) {
      if (!Path->empty() && Clash(*Path, Plan.CacheDir))
        return PlanProblem{Item, true, *Path, "is the cache folder " + Plan.CacheDir};
    }
  }

  // The history is opened as a database after the crawl: none of the run's
  // other files may be it, not even the partial file of a stopped crawl.
  if (!Plan.HistoryPath.empty()) {
    const std::pair<const std::string*, std::string> Others[] = {
        {&Plan.OutputPath, "the output file " + Plan.OutputPath},
        {&Partial, Partial + ", where the rows of a crawl that does not run to its end go"},
        {&Plan.SummaryPath, "the summary file " + Plan.SummaryPath},
        {&Plan.CacheDir, "the cache folder " + Plan.CacheDir}};
    for (const auto& [Path, What] : Others) {
      if (Path->empty()) continue;
      if (Clash(Plan.HistoryPath, *Path))
        return PlanProblem{PlanItem::History, true, Plan.HistoryPath, "is " + What};
      if (const auto Side = HistoryFileAt(*Path, Plan.HistoryPath); Side && *Side != Plan.HistoryPath)
        return PlanProblem{PlanItem::History, true, Plan.HistoryPath,
                           "has the side file " + *Side + " beside it, which is " + What};
    }
  }

  if (auto Problem = TOutputFile::CheckWritable(Plan.OutputPath))
    return PlanProblem{PlanItem::Output, false, Plan.OutputPath, "cannot be written: " + *Problem};
  if (HasSummary && !IsStandardOutput(Plan.SummaryPath)) {
    if (auto Problem = TOutputFile::CheckWritable(Plan.SummaryPath))
      return PlanProblem{PlanItem::Summary, false, Plan.SummaryPath, "cannot be written: " + *Problem};
  }
  if (Plan.StandardOutputClosed) {
    for (const auto& [Item, Path] :
         {std::pair{PlanItem::Output, &Plan.OutputPath}, std::pair{PlanItem::Summary, &Plan.SummaryPath}}) {
      if (!Path->empty() && NamesDescriptorOne(*Path))
        return PlanProblem{Item, false, *Path, "is standard output, which is closed"};
    }
  }
  if (auto Problem = RecordingProblem(Plan)) return Problem;
  return CacheProblem(Plan);
}

}  // namespace zelkor
