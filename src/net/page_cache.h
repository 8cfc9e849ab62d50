// Pages kept on disk to be asked for again: one file per URL in a folder that
// several crawls may share.
//
// Layout of DIR:
//   DIR/<xx>/<sha256>   one entry per URL: <sha256> is the SHA-256 of the URL
//                       in lower-case hex (printf %s "$URL" | sha256sum), <xx>
//                       its first two digits
//   DIR/tmp/            entries being written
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
// An entry is written to a file of its own in DIR/tmp, then renamed over its
// place: a reader, or a crawl killed at any moment, sees the old entry or the
// new one, never a mix. Two crawls sharing DIR both read whole entries; when
// both store the same URL, the later rename wins. Files are not synced to
// disk: after a power loss an entry may be damaged, and a damaged entry (wrong
// length, wrong checksum, unreadable header, an older layout) reads as
// missing, so the page is fetched again. So does anything in an entry's place
// that is not a regular file (a FIFO is never waited for), and an entry larger
// than the page-size limit plus 1 MiB of header, which is never read. Files a
// killed writer left in DIR/tmp are removed by the next PageCache made on DIR
// once they are an hour old.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "text/sha256.h"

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
  // Makes DIR and its tmp folder when missing (tmp only when it can: reading
  // needs none), and removes stale files from tmp. Throws
  // std::filesystem::filesystem_error when DIR cannot be made or is not a
  // folder. Entries whose body could exceed MaxBodySize read as damaged.
  explicit PageCache(std::filesystem::path Dir, int64_t MaxBodySize = int64_t{64} << 20);

  // The entry kept for URL; nothing when there is none or it is damaged.
  std::optional<CachedPage> Load(const std::string& URL) const;

  // Keeps Page as the entry of Page.URL, replacing any older one whole.
  // Throws std::system_error when it cannot be written (the old entry, if
  // any, is then left as it was), std::invalid_argument when a header value
  // holds a line break.
  void Store(const CachedPage& Page) const;

  // Where the entry of URL lives.
  std::filesystem::path EntryPath(const std::string& URL) const;

  const std::filesystem::path& Dir() const { return Dir_; }

 private:
  std::filesystem::path Dir_;
  int64_t MaxBodySize_;
};

}  // namespace zelkor
