#include "net/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "sys/file_io.h"
#include "sys/unique_fd.h"
#include "text/sha256.h"

namespace zelkor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "zelkor-page-cache 2";
constexpr std::string_view kChecksumName = "Entry-SHA256";
// What an entry's header may take besides its body: the URLs and validators.
constexpr int64_t kMaxHeaderBytes = 1 << 20;
// The first read of an entry: the whole of most.
constexpr uint64_t kFirstRead = 64 << 10;
// A file in tmp this old belongs to a writer that died.
constexpr auto kStaleAfter = std::chrono::hours(1);

// Reads from Fd until Bytes holds Size bytes: false when the file ends first or a read fails.
bool ReadMore(int Fd, std::string& Bytes, size_t Size) {
  return TryReadUpTo(Fd, Bytes, Size) == 0 && Bytes.size() == Size;
}

// The Body-Length a header states; nothing when it states none.
std::optional<uint64_t> StatedBodyLength(std::string_view Header) {
  constexpr std::string_view kName = "\nBody-Length: ";
  const size_t At = Header.find(kName);
  if (At == std::string_view::npos) return std::nullopt;
  const char* First = Header.data() + At + kName.size();
  const char* Last = Header.data() + Header.size();
  uint64_t Length = 0;
  const auto [End, Error] = std::from_chars(First, Last, Length);
  if (Error != std::errc() || End == Last || *End != '\n') return std::nullopt;
  return Length;
}

// Reads the entry file Fd into Bytes: false when it is no regular file, when
// its header is longer than an entry's may be, when the body its header
// states is over MaxBody or does not fill the file exactly. The header is
// read first: a file grown past its entry, or one that states a body larger
// than the crawl keeps, is never read whole.
bool ReadEntry(int Fd, int64_t MaxBody, std::string& Bytes) {
  struct stat Info;
  if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  const auto Size = static_cast<uint64_t>(Info.st_size);
  // Most entries are read at one go; a long header in a few steps.
  size_t HeaderEnd = std::string::npos;
  for (uint64_t Ask = kFirstRead; HeaderEnd == std::string::npos; Ask *= 2) {
    const uint64_t Want = std::min({Ask, Size, static_cast<uint64_t>(kMaxHeaderBytes) + 2});
    if (Want <= Bytes.size()) return false;  // no end of header where one may be
    if (!ReadMore(Fd, Bytes, static_cast<size_t>(Want))) return false;
    HeaderEnd = Bytes.find("\n\n");
  }
  const std::optional<uint64_t> Length = StatedBodyLength(std::string_view(Bytes).substr(0, HeaderEnd + 1));
  if (!Length || *Length > static_cast<uint64_t>(MaxBody) || HeaderEnd + 2 + *Length != Size) return false;
  // Room for the whole entry and the byte that shows it grew: read in place, never copied.
  Bytes.reserve(static_cast<size_t>(Size) + 1);
  if (!ReadMore(Fd, Bytes, static_cast<size_t>(Size))) return false;
  // One byte more means it grew while being read: not a whole entry.
  return TryReadUpTo(Fd, Bytes, Bytes.size() + 1) == 0 && Bytes.size() == Size;
}

void AddHeader(std::string& Header, std::string_view Name, std::string_view Value) {
  if (Value.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("a line break in the " + std::string(Name) + " of a page to keep");
  Header.append(Name).append(": ").append(Value).append("\n");
}

// Parses an entry's bytes; nothing when they are not a whole entry of URL.
// The body is moved out of Bytes, not copied.
std::optional<CachedPage> ParseEntry(const std::string& URL, std::string&& Bytes) {
  const size_t End = Bytes.find("\n\n");
  if (End == std::string::npos) return std::nullopt;
  std::string_view Header = std::string_view(Bytes).substr(0, End + 1);
  std::string_view Body = std::string_view(Bytes).substr(End + 2);
  if (Header.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n") return std::nullopt;
  // The checksum is the header's last line and covers every byte before it and the body.
  const size_t LastLine = Header.rfind('\n', Header.size() - 2) + 1;
  const std::string_view Checked = Header.substr(0, LastLine);
  const std::string_view ChecksumLine = Header.substr(LastLine, Header.size() - 1 - LastLine);
  if (ChecksumLine.substr(0, kChecksumName.size() + 2) != std::string(kChecksumName) + ": " ||
      ChecksumLine.substr(kChecksumName.size() + 2) != Sha256Hex(Checked, Body)) {
    return std::nullopt;
  }
  Header = Checked.substr(kMagic.size() + 1);

  CachedPage Page;
  bool HasURL = false, HasStatus = false, HasLength = false;
  while (!Header.empty()) {
    const size_t LineEnd = Header.find('\n');
    const std::string_view Line = Header.substr(0, LineEnd);
    Header.remove_prefix(LineEnd + 1);
    const size_t Colon = Line.find(": ");
    if (Colon == std::string_view::npos) return std::nullopt;
    const std::string_view Name = Line.substr(0, Colon), Value = Line.substr(Colon + 2);
    if (Name == "URL") {
      if (Value != URL) return std::nullopt;  // another URL with the same hash
      Page.URL = Value;
      HasURL = true;
    } else if (Name == "Final-URL") {
      Page.FinalURL = Value;
    } else if (Name == "Status") {
      HasStatus = std::from_chars(Value.data(), Value.data() + Value.size(), Page.Status).ec == std::errc();
    } else if (Name == "ETag") {
      Page.ETag = Value;
    } else if (Name == "Last-Modified") {
      Page.LastModified = Value;
    } else if (Name == "Body-Length") {
      size_t Length = 0;
      HasLength = std::from_chars(Value.data(), Value.data() + Value.size(), Length).ec == std::errc() &&
                  Length == Body.size();
    }
  }
  if (!HasURL || !HasStatus || !HasLength) return std::nullopt;
  Bytes.erase(0, End + 2);
  Page.Body = std::move(Bytes);
  return Page;
}

bool IsHex(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f');
  });
}

bool IsDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Whether Name is that of a file Store writes in tmp: <sha256>.<pid>.<count>.
bool IsTemporaryName(std::string_view Name) {
  if (Name.size() < 68 || !IsHex(Name.substr(0, 64)) || Name[64] != '.') return false;
  Name.remove_prefix(65);
  const size_t Dot = Name.find('.');
  return Dot != std::string_view::npos && IsDigits(Name.substr(0, Dot)) && IsDigits(Name.substr(Dot + 1));
}

// Removes the files a killed writer left in Tmp: regular files of Store's
// naming, an hour old. Tmp itself must be a folder, not a link to one.
void RemoveStaleFiles(const fs::path& Tmp) {
  std::error_code Error;
  if (!fs::is_directory(fs::symlink_status(Tmp, Error))) return;
  const auto Now = fs::file_time_type::clock::now();
  for (fs::directory_iterator It(Tmp, Error), End; !Error && It != End; It.increment(Error)) {
    std::error_code Ignored;  // another crawl may be removing it too
    if (!IsTemporaryName(It->path().filename().native()) || !It->is_regular_file(Ignored) ||
        It->is_symlink(Ignored)) {
      continue;
    }
    const auto Written = It->last_write_time(Ignored);
    if (!Ignored && Now - Written > kStaleAfter) fs::remove(It->path(), Ignored);
  }
}

constexpr std::string_view kTagText =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by Zelkor.\n"
    "# For information about cache directory tags see https://bford.info/cachedir/\n";

// Whether Dir carries a tag: a regular file whose first bytes are the signature.
bool HasTag(const fs::path& Dir) {
  const UniqueFd File(open((Dir / kCacheTagName).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat Info;
  if (File.Get() < 0 || fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  const std::string_view Signature = kCacheTagSignature;
  std::string Head;
  return ReadMore(File.Get(), Head, Signature.size()) && Head == Signature;
}

enum class Contents { Tagged, Empty, Foreign, Unreadable };

// Whether every name in Folder is one this cache makes there: entries
// (<xx><62 hex digits>) in a two-digit folder, temporary files in tmp.
bool OnlyOwnNames(const fs::path& Folder, std::string_view Name, std::error_code& Error) {
  for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Inner = It->path().filename().string();
    std::error_code Ignored;
    if (It->symlink_status(Ignored).type() != fs::file_type::regular) return false;
    const bool Own = Name == "tmp" ? IsTemporaryName(Inner)
                                   : Inner.size() == 64 && IsHex(Inner) && Inner.compare(0, 2, Name) == 0;
    if (!Own) return false;
  }
  return !Error;
}

// What Dir holds. Empty: nothing but what the layout makes (tmp and
// two-digit folders holding only names of this cache's making), as a folder
// of a version before the tag does.
Contents Classify(const fs::path& Dir, std::error_code& Error) {
  if (HasTag(Dir)) return Contents::Tagged;
  for (fs::directory_iterator It(Dir, Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Name = It->path().filename().string();
    std::error_code Ignored;
    const bool Folder = It->symlink_status(Ignored).type() == fs::file_type::directory;
    if (!Folder || !(Name == "tmp" || (Name.size() == 2 && IsHex(Name)))) return Contents::Foreign;
    std::error_code Inner;
    if (!OnlyOwnNames(It->path(), Name, Inner)) {
      if (!Inner) return Contents::Foreign;
      Error = Inner;
      break;
    }
  }
  return Error ? Contents::Unreadable : Contents::Empty;
}

// Writes the tag into Dir unless another crawl did first.
void WriteTag(const fs::path& Dir) {
  const UniqueFd File(open((Dir / kCacheTagName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (File.Get() < 0) return;  // there already, or the folder cannot be written
  (void)TryWriteAll(File.Get(), kTagText);
}

std::string ForeignFolderText(const fs::path& Dir) {
  return Dir.string() + " holds files and no " + kCacheTagName +
         ": name an empty or new folder, or one Zelkor made";
}

}  // namespace

PageCache::PageCache(fs::path Dir, int64_t MaxBodySize) : Dir_(std::move(Dir)), MaxBodySize_(MaxBodySize) {
  if (!fs::is_directory(Dir_)) fs::create_directories(Dir_);
  std::error_code Error;
  switch (Classify(Dir_, Error)) {
    case Contents::Tagged:
      break;
    case Contents::Foreign:
      throw std::runtime_error(ForeignFolderText(Dir_));
    case Contents::Unreadable:
      throw fs::filesystem_error("cannot list the cache folder", Dir_, Error);
    case Contents::Empty:
      WriteTag(Dir_);
      break;
  }
  // A folder that cannot be written (a copy on read-only media) and has no
  // tag still serves its entries, but is never written or cleaned.
  Tagged_ = HasTag(Dir_);
  if (!Tagged_) return;
  // Reading needs no tmp: a read-only folder still serves --offline.
  fs::create_directory(Dir_ / "tmp", Error);
  RemoveStaleFiles(Dir_ / "tmp");
}

std::optional<std::string> PageCache::FolderProblem(const fs::path& Dir, bool Offline) {
  std::error_code Error;
  const fs::file_status Status = fs::status(Dir, Error);
  if (Status.type() == fs::file_type::not_found) {
    if (!Offline) return std::nullopt;  // made when the crawl starts
    return "the cache folder " + Dir.string() +
           " does not exist: an offline crawl takes every page from it, so name the folder an earlier "
           "crawl filled";
  }
  if (Error) return "cannot use the cache folder " + Dir.string() + ": " + Error.message();
  if (Status.type() != fs::file_type::directory)
    return "the cache folder " + Dir.string() +
           " is not a folder: name an empty or new folder, or one Zelkor made";
  switch (Classify(Dir, Error)) {
    case Contents::Foreign:
      return ForeignFolderText(Dir);
    case Contents::Unreadable:
      return "cannot list the cache folder " + Dir.string() + ": " + Error.message();
    default:
      return std::nullopt;
  }
}

fs::path PageCache::EntryPath(const std::string& URL) const {
  const std::string Hash = Sha256Hex(URL);
  return Dir_ / Hash.substr(0, 2) / Hash;
}

std::optional<CachedPage> PageCache::Load(const std::string& URL) const {
  try {
    // Without blocking: a FIFO planted in an entry's place must not hang the crawl.
    const UniqueFd File(open(EntryPath(URL).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::string Bytes;
    if (File.Get() < 0 || !ReadEntry(File.Get(), MaxBodySize_, Bytes)) return std::nullopt;
    return ParseEntry(URL, std::move(Bytes));
  } catch (const std::exception&) {
    // An entry that cannot be held (std::bad_alloc under a memory limit) is
    // as good as missing: the page is fetched again.
    return std::nullopt;
  }
}

void PageCache::Store(const CachedPage& Page) const {
  if (!Tagged_) {
    throw std::system_error(EACCES, std::generic_category(),
                            "the cache folder " + Dir_.string() + " carries no " + kCacheTagName);
  }
  std::string Header(kMagic);
  Header += '\n';
  AddHeader(Header, "URL", Page.URL);
  AddHeader(Header, "Final-URL", Page.FinalURL);
  AddHeader(Header, "Status", std::to_string(Page.Status));
  if (!Page.ETag.empty()) AddHeader(Header, "ETag", Page.ETag);
  if (!Page.LastModified.empty()) AddHeader(Header, "Last-Modified", Page.LastModified);
  AddHeader(Header, "Body-Length", std::to_string(Page.Body.size()));
  AddHeader(Header, kChecksumName, Sha256Hex(Header, Page.Body));
  Header += '\n';

  const fs::path Target = EntryPath(Page.URL);
  std::error_code Error;
  fs::create_directories(Dir_ / "tmp", Error);
  if (!Error) fs::create_directories(Target.parent_path(), Error);
  if (Error) throw std::system_error(Error, "cannot make the cache folder " + Target.parent_path().string());
  // Written in tmp, where a later crawl removes what a killed writer left. An
  // entry is checked before it is read, so it need not reach the disk first.
  ReplaceOptions Options;
  Options.TemporaryFolder = (Dir_ / "tmp").string();
  Options.Mode = 0644;
  Options.Sync = false;
  Options.FollowLink = false;  // a link planted in the folder is replaced, never written through
  try {
    ReplaceFileAtomically(Target.string(), {Header, Page.Body}, Options);
  } catch (const std::system_error& Failure) {
    throw std::system_error(Failure.code(), "cannot write the cache entry " + Target.string());
  }
}

}  // namespace zelkor
