// What one download gave: the page text and how it came.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelkor {

struct FetchResult {
  // The bytes that arrived: the whole body, or what came before a failure.
  std::string Body;
  // The HTTP status of the last response (after redirects); 0 when none came.
  long Status = 0;
  // Where the redirects ended.
  std::string FinalURL;
  // The transfer failed: Caption and Text are the warning to show for it, such as
  // "InternetReadFile Failed, Error 7" and libcurl's description (at most 255 bytes).
  bool Failed = false;
  std::string Caption;
  std::string Text;
  // The failure's code (libcurl's CURLcode for a failed transfer); 0 when none.
  int32_t ErrorCode = 0;
  // A stop request aborted the transfer: the page is neither shown, parsed nor written.
  bool Stopped = false;
  // The response's validators, for asking again conditionally.
  std::string ETag;
  std::string LastModified;
  // The page came from a kept copy because the server said it had not changed.
  bool Unchanged = false;
  // Tries made (more than one when failures were retried) and the time they took.
  int Attempts = 0;
  std::chrono::steady_clock::duration Elapsed{};
  // How the last try came: "HTTP/1.1", "HTTP/2" ... (empty when no answer
  // came), over which of the source's connections (numbered from 1 in the
  // order they were opened; 0 when none), and the bytes every try received
  // on the wire (headers and the body as sent) and once decoded.
  std::string Protocol;
  int64_t Connection = 0;
  int64_t WireBytes = 0;
  int64_t DecodedBytes = 0;

  // The result of a page that a stop request aborted (or never let start).
  static FetchResult StoppedByRequest() {
    FetchResult Result;
    Result.Stopped = true;
    return Result;
  }
};

}  // namespace zelkor

namespace zelkor {

// What a page source's transfers did over a whole crawl.
struct TransferTally {
  // The protocols the answers came in, as FetchResult names them, joined by
  // ", " in the order first seen; empty when no answer came.
  std::string Protocols;
  int64_t ConnectionsOpened = 0;
  int64_t WireBytes = 0;
  int64_t DecodedBytes = 0;
  // The least wait between requests in force at the end (--wait, Crawl-delay
  // or the adaptive wait).
  std::chrono::milliseconds Wait{0};
};

}  // namespace zelkor
