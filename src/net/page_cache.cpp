#include "net/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "sys/unique_fd.h"
#include "text/sha256.h"

namespace zelkor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "zelkor-page-cache 2";
constexpr std::string_view kChecksumName = "Entry-SHA256";
// What an entry's header may take besides its body: the URLs and validators.
constexpr int64_t kMaxHeaderBytes = 1 << 20;
// A file in tmp this old belongs to a writer that died.
constexpr auto kStaleAfter = std::chrono::hours(1);

[[noreturn]] void RaiseErrno(const std::string& What) {
  throw std::system_error(errno, std::generic_category(), What);
}

// Reads the entry file Fd into Bytes: false when it is no regular file or is
// larger than Limit (an entry grown past any page the crawl keeps is damaged,
// and is never read whole).
bool ReadBounded(int Fd, int64_t Limit, std::string& Bytes) {
  struct stat Info;
  if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > Limit) return false;
  Bytes.resize(static_cast<size_t>(Info.st_size));
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Got = read(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    Done += static_cast<size_t>(Got);
  }
  // One byte more means it grew while being read: not a whole entry.
  char More;
  ssize_t Extra;
  do {
    Extra = read(Fd, &More, 1);
  } while (Extra < 0 && errno == EINTR);
  return Extra == 0;
}

// The SHA-256 of Head followed by Tail, in lower-case hex.
bool WriteWhole(int Fd, std::string_view Header, std::string_view Body) {
  iovec Parts[2] = {{const_cast<char*>(Header.data()), Header.size()},
                    {const_cast<char*>(Body.data()), Body.size()}};
  iovec* Next = Parts;
  int Count = 2;
  while (Count > 0) {
    const ssize_t Wrote = writev(Fd, Next, Count);
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote < 0) return false;
    auto Left = static_cast<size_t>(Wrote);
    while (Count > 0 && Left >= Next->iov_len) {
      Left -= Next->iov_len;
      ++Next;
      --Count;
    }
    if (Count > 0) {
      Next->iov_base = static_cast<char*>(Next->iov_base) + Left;
      Next->iov_len -= Left;
    }
  }
  return true;
}

void AddHeader(std::string& Header, std::string_view Name, std::string_view Value) {
  if (Value.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("a line break in the " + std::string(Name) + " of a page to keep");
  Header.append(Name).append(": ").append(Value).append("\n");
}

// Parses an entry's bytes; nothing when they are not a whole entry of URL.
std::optional<CachedPage> ParseEntry(const std::string& URL, std::string_view Bytes) {
  const size_t End = Bytes.find("\n\n");
  if (End == std::string_view::npos) return std::nullopt;
  std::string_view Header = Bytes.substr(0, End + 1);
  std::string_view Body = Bytes.substr(End + 2);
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
  Page.Body = Body;
  return Page;
}

void RemoveStaleFiles(const fs::path& Tmp) {
  std::error_code Error;
  const auto Now = fs::file_time_type::clock::now();
  for (fs::directory_iterator It(Tmp, Error), End; !Error && It != End; It.increment(Error)) {
    std::error_code Ignored;  // another crawl may be removing it too
    const auto Written = It->last_write_time(Ignored);
    if (!Ignored && Now - Written > kStaleAfter) fs::remove(It->path(), Ignored);
  }
}

}  // namespace

PageCache::PageCache(fs::path Dir, int64_t MaxBodySize) : Dir_(std::move(Dir)), MaxBodySize_(MaxBodySize) {
  if (!fs::is_directory(Dir_)) fs::create_directories(Dir_);
  // Reading needs no tmp: a read-only folder still serves --offline.
  std::error_code Ignored;
  fs::create_directory(Dir_ / "tmp", Ignored);
  RemoveStaleFiles(Dir_ / "tmp");
}

fs::path PageCache::EntryPath(const std::string& URL) const {
  const std::string Hash = Sha256Hex(URL);
  return Dir_ / Hash.substr(0, 2) / Hash;
}

std::optional<CachedPage> PageCache::Load(const std::string& URL) const {
  // Without blocking: a FIFO planted in an entry's place must not hang the crawl.
  const UniqueFd File(open(EntryPath(URL).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::string Bytes;
  const int64_t Limit = MaxBodySize_ > std::numeric_limits<int64_t>::max() - kMaxHeaderBytes
                            ? std::numeric_limits<int64_t>::max()
                            : MaxBodySize_ + kMaxHeaderBytes;
  if (File.Get() < 0 || !ReadBounded(File.Get(), Limit, Bytes)) return std::nullopt;
  return ParseEntry(URL, Bytes);
}

void PageCache::Store(const CachedPage& Page) const {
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
  // Unique among the crawls and threads sharing the folder.
  static std::atomic<uint64_t> Written{0};
  const fs::path Temporary = Dir_ / "tmp" /
                             (Target.filename().string() + "." + std::to_string(getpid()) + "." +
                              std::to_string(Written.fetch_add(1)));
  std::error_code Error;
  fs::create_directories(Dir_ / "tmp", Error);
  if (!Error) fs::create_directories(Target.parent_path(), Error);
  if (Error) throw std::system_error(Error, "cannot make the cache folder " + Target.parent_path().string());

  UniqueFd File(open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (File.Get() < 0) RaiseErrno("cannot write the cache entry " + Temporary.string());
  if (!WriteWhole(File.Get(), Header, Page.Body) || File.Close() != 0 ||
      rename(Temporary.c_str(), Target.c_str()) != 0) {
    const int Failure = errno;
    (void)unlink(Temporary.c_str());
    errno = Failure;
    RaiseErrno("cannot write the cache entry " + Target.string());
  }
}

}  // namespace zelkor
