// Pages kept on disk to be asked for again: one file per URL in a folder that
// several crawls may share.
//
// Layout of DIR:
//   DIR/<xx>/<sha256>   one entry per URL: <sha256> is the SHA-256 of the URL
//                       in lower-case hex (printf %s "$URL" | sha256sum), <xx>
//                       its first two digits
//   DIR/tmp/            entries being written
//   DIR/CACHEDIR.TAG    the mark of a cache folder (below)
// An entry is a header of "Name: value" lines ended by LF, an empty line, then
// the body byte for byte:
//   zelkor-page-cache 2
//   URL: <the URL asked for>
//   Final-URL: <where the redirects ended>
//   Status: <HTTP status>
//   ETag: <validator, the line left out when the server sent none>
//   Last-Modified: <validator, likewise>
//   Body-Length: <bytes>
//   Entry-SHA256: <SHA-256, lower-case hex, of the lines above followed by the body>
//
//   <body>
// so `sed '/^$/q' ENTRY` shows the header and `tail -c <Body-Length> ENTRY`
// the body.
//
// The folder is marked as a cache by DIR/CACHEDIR.TAG (the Cache Directory
// Tagging convention: a first line "Signature: 8a477f597d28d172789f06886806bc55",
// so backup and indexing tools can skip it). The cache writes its tag into a
// new or empty folder, and refuses a folder that holds anything else and no
// tag: it never writes into, or cleans, someone else's folder. A folder
// holding only the layout's own names (tmp and two-digit folders, as made by
// a version before the tag) counts as empty and is tagged.
//
// An entry is written to a file of its own in DIR/tmp, named
// <sha256>.<pid>.<count>, then renamed over its place: a reader, or a crawl
// killed at any moment, sees the old entry or the new one, never a mix. Two
// crawls sharing DIR both read whole entries; when both store the same URL,
// the later rename wins. Files are not synced to disk: after a power loss an
// entry may be damaged, and a damaged entry (wrong length, wrong checksum,
// unreadable header, an older layout) reads as missing, so the page is
// fetched again. So does anything in an entry's place that is not a regular
// file (a FIFO is never waited for), an entry whose size is not what its
// header's Body-Length says (checked before the body is read), one whose body
// exceeds the page-size limit, and one that cannot be held in memory. Files a
// killed writer left in DIR/tmp are removed by the next PageCache made on a
// tagged DIR once they are an hour old: regular files of the name above only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelkor {

struct CachedPage {
  std::string URL;
  std::string FinalURL;
  long Status = 0;
  std::string ETag;
  std::string LastModified;
  std::string Body;
};

class PageCache {
 public:
  // Makes DIR when missing and tags it when new or empty; then, in a tagged
  // DIR, makes its tmp folder (when it can: reading needs none) and removes
  // stale files from tmp. Throws std::filesystem::filesystem_error when DIR
  // cannot be made or is not a folder, std::runtime_error (with the text of
  // FolderProblem) when it holds files and no tag. Entries whose body exceeds
  // MaxBodySize read as damaged.
  explicit PageCache(std::filesystem::path Dir, int64_t MaxBodySize = int64_t{64} << 20);

  // Why Dir cannot serve as a cache folder, in words for the user; nothing
  // when it can (a tagged folder, an empty one, or one still to be made).
  // Offline, the folder is the only source of pages: a missing one is a
  // problem too. Makes and changes nothing: call it before any request.
  static std::optional<std::string> FolderProblem(const std::filesystem::path& Dir, bool Offline);

  // The entry kept for URL; nothing when there is none or it is damaged.
  std::optional<CachedPage> Load(const std::string& URL) const;

  // Keeps Page as the entry of Page.URL, replacing any older one whole.
  // Throws std::system_error when it cannot be written (the old entry, if
  // any, is then left as it was; a folder without a tag is never written),
  // std::invalid_argument when a header value holds a line break.
  void Store(const CachedPage& Page) const;

  // Where the entry of URL lives.
  std::filesystem::path EntryPath(const std::string& URL) const;

  const std::filesystem::path& Dir() const { return Dir_; }

 private:
  std::filesystem::path Dir_;
  int64_t MaxBodySize_;
  bool Tagged_ = false;
};

// The name of the tag file and its first line.
inline constexpr const char* kCacheTagName = "CACHEDIR.TAG";
inline constexpr const char* kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

}  // namespace zelkor
