#include "net/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace zelkor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "zelkor-page-cache 1";
// A file in tmp this old belongs to a writer that died.
constexpr auto kStaleAfter = std::chrono::hours(1);

[[noreturn]] void RaiseErrno(const std::string& What) {
  throw std::system_error(errno, std::generic_category(), What);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int Fd) : Fd_(Fd) {}
  ~FileDescriptor() {
    if (Fd_ >= 0) (void)close(Fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return Fd_; }
  // Closes now, reporting the error a late write may only show here.
  int Close() {
    const int Result = close(Fd_);
    Fd_ = -1;
    return Result;
  }

 private:
  int Fd_;
};

bool ReadWhole(int Fd, std::string& Bytes) {
  struct stat Info;
  if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  Bytes.resize(static_cast<size_t>(Info.st_size));
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Got = read(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    Done += static_cast<size_t>(Got);
  }
  return true;
}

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
  Header.remove_prefix(kMagic.size() + 1);

  CachedPage Page;
  bool HasURL = false, HasStatus = false, HasLength = false;
  std::string_view Checksum;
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
    } else if (Name == "Body-SHA256") {
      Checksum = Value;
    }
  }
  if (!HasURL || !HasStatus || !HasLength || Checksum != Sha256Hex(Body)) return std::nullopt;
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

std::string Sha256Hex(std::string_view Bytes) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  if (EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string Hex;
  Hex.reserve(2 * Size);
  for (unsigned int i = 0; i < Size; ++i) {
    Hex += kDigits[Digest[i] >> 4];
    Hex += kDigits[Digest[i] & 15];
  }
  return Hex;
}

PageCache::PageCache(fs::path Dir) : Dir_(std::move(Dir)) {
  fs::create_directories(Dir_ / "tmp");
  RemoveStaleFiles(Dir_ / "tmp");
}

fs::path PageCache::EntryPath(const std::string& URL) const {
  const std::string Hash = Sha256Hex(URL);
  return Dir_ / Hash.substr(0, 2) / Hash;
}

std::optional<CachedPage> PageCache::Load(const std::string& URL) const {
  const FileDescriptor File(open(EntryPath(URL).c_str(), O_RDONLY | O_CLOEXEC));
  std::string Bytes;
  if (File.Get() < 0 || !ReadWhole(File.Get(), Bytes)) return std::nullopt;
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
  AddHeader(Header, "Body-SHA256", Sha256Hex(Page.Body));
  Header += '\n';

  const fs::path Target = EntryPath(Page.URL);
  // Unique among the crawls and threads sharing the folder.
  static std::atomic<uint64_t> Written{0};
  const fs::path Temporary = Dir_ / "tmp" /
                             (Target.filename().string() + "." + std::to_string(getpid()) + "." +
                              std::to_string(Written.fetch_add(1)));
  std::error_code Error;
  fs::create_directories(Target.parent_path(), Error);
  if (Error) throw std::system_error(Error, "cannot make the cache folder " + Target.parent_path().string());

  FileDescriptor File(open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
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
