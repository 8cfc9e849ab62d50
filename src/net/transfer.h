// One reusable libcurl easy handle: its options are set once, then each page
// only changes the URL. Whoever drives it (a multi handle) calls Prepare, then
// KeepGoing while it runs, then Finish with libcurl's result.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/curl_library.h"
#include "net/fetch_options.h"
#include "net/fetch_result.h"

namespace zelkor {

// The error of a failed transfer: libcurl's result code and a message. Raised
// and caught inside the net layer only.
class WinException {
 public:
  WinException(int32_t Code, std::string Text, std::string System = {})
      : ErrorCode(Code), Message(std::move(Text)), SystemText(std::move(System)) {}
  int32_t ErrorCode;
  std::string Message;
  // libcurl's description of the failure (its error buffer, else curl_easy_strerror).
  std::string SystemText;
};

// Text with the user name and password of every URL in it left out
// ("http://user:pw@proxy:3128/" becomes "http://proxy:3128/"): libcurl's
// messages may quote a proxy's URL whole, and credentials must reach no message.
std::string WithoutCredentials(std::string_view Text);

// The error of a transfer that libcurl ended with Code (or could not start):
// its warning's caption is "InternetReadFile Failed, Error <Code>", its text
// without credentials.
WinException ReadFailure(CURLcode Code, std::string Text);

// The warning of a failed transfer, as a failed result: caption
// "InternetReadFile Failed, Error N" and the text cut to 255 bytes.
FetchResult ReportWinException(const WinException& E);

// Opens libcurl and runs curl_global_init, once; safe from any thread.
// Throws WinException (CURLE_FAILED_INIT, why) when libcurl cannot be loaded.
const CurlLibrary& InitCurlOnce();

// A handle exists only once libcurl is loaded, so Curl() cannot throw here.
struct EasyDeleter {
  void operator()(CURL* Handle) const { Curl().EasyCleanup(Handle); }
};
struct MultiDeleter {
  void operator()(CURLM* Handle) const { (void)Curl().MultiCleanup(Handle); }
};
struct ShareDeleter {
  void operator()(CURLSH* Handle) const { (void)Curl().ShareCleanup(Handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  // Share, when given, holds the cookies, DNS answers and TLS sessions of
  // several transfers. Throws WinException when libcurl cannot be set up.
  explicit Transfer(const FetchOptions& Options, CURLSH* Share = nullptr);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* Easy() const { return Easy_.get(); }

  // Readies the handle for URL, forgetting the last transfer. IfNoneMatch and
  // IfModifiedSince, when not empty, make the request conditional.
  void Prepare(const std::string& URL, const std::string& IfNoneMatch = {},
               const std::string& IfModifiedSince = {});
  // False once the transfer has become too slow to go on (it must be aborted).
  // A paused transfer is never too slow: its time counts from Resume.
  bool KeepGoing(Clock::time_point Now);

  // Asked before body bytes are kept, with the memory they add (the room
  // allocated for them, which the body then holds): true takes them, false
  // pauses the transfer (libcurl holds the bytes back) until Resume. Kept
  // across pages.
  using BodyGate = std::function<bool(int64_t Bytes)>;
  void SetGate(BodyGate Gate) { Gate_ = std::move(Gate); }
  // Whether the gate paused the transfer, and the memory it was asked for then.
  bool Paused() const { return Paused_; }
  int64_t Offered() const { return Offered_; }
  // Lets a paused transfer go on; the gate is asked again at once.
  void Resume(Clock::time_point Now);
  // The result of the transfer that libcurl ended with Code.
  FetchResult Finish(CURLcode Code);

  // Whether to wait for a connection that can carry several transfers at
  // once (HTTP/2) rather than open one more; kept across pages.
  void WaitForMultiplex(bool Wait);
  // Of the last transfer: connections it opened (0: it reused one), the local
  // port of the one it used (0: none), and the time until the answer's first
  // byte from the request's start.
  int64_t NewConnections() const { return NewConnections_; }
  long LocalPort() const { return LocalPort_; }
  std::chrono::microseconds FirstByte() const { return FirstByte_; }

  // The last response's Retry-After header, as sent; empty when none came.
  const std::string& RetryAfter() const { return RetryAfter_; }
  // libcurl's result code of the last transfer.
  CURLcode LastCode() const { return LastCode_; }

 private:
  static size_t WriteBody(char* Data, size_t Size, size_t Count, void* User);
  static size_t ReadHeader(char* Data, size_t Size, size_t Count, void* User);
  static int StartClock(void* User, char*, char*, int, int);
  // Whether libcurl ended the transfer (with Code) over a response header too large to hold.
  bool HeaderTooLarge(CURLcode Code) const;
  // What keeping Total more body bytes adds to the memory the body takes (the
  // gate is asked for that): the room its string grows by, or new blocks.
  size_t GrowthFor(size_t Total) const;
  size_t InPlaceRoom(size_t Size) const;
  size_t BlockSizeAt(size_t Stored) const;
  void Keep(const char* Data, size_t Total);
  // Puts the blocks after Body, freeing each once copied.
  void JoinBody(std::string& Body);
  // Takes the connection's, the bytes' and the protocol's figures of the transfer just ended.
  void NoteConnection(FetchResult& Result);
  // Whether the server answered with something that is not HTTP.
  bool NotHTTP(CURLcode Code, long Status) const;

  // libcurl, opened by the constructor: looked up once, not at every call.
  const CurlLibrary& Curl_;
  FetchOptions Options_;
  EasyHandle Easy_;
  struct curl_slist* Headers_ = nullptr;
  std::array<char, CURL_ERROR_SIZE> ErrorText_{};

  // This transfer's state.
  FetchResult Result_;
  std::exception_ptr Failure_;  // raised while appending, raised again once libcurl returns
  bool TooLarge_ = false;
  bool TooSlow_ = false;
  int64_t Received_ = 0;      // header and body bytes, all responses
  int64_t HeaderBytes_ = 0;   // of the response under way
  bool BodyStarted_ = false;  // the response under way has given body bytes
  // The body past its first bytes (in Result_.Body), and its whole size.
  struct Block {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
    size_t Used = 0;
  };
  std::vector<Block> Blocks_;
  size_t BodyBytes_ = 0;
  BodyGate Gate_;
  bool Paused_ = false;
  int64_t Offered_ = 0;
  // (moment, Received_) samples over the last SlowWindow; empty while connecting.
  std::deque<std::pair<Clock::time_point, int64_t>> Samples_;
  std::string RetryAfter_;
  int64_t NewConnections_ = 0;
  long LocalPort_ = 0;
  std::chrono::microseconds FirstByte_{0};
  CURLcode LastCode_ = CURLE_OK;
  Clock::time_point Started_{};
};

// The retry policy. A try (number Attempt, from 1) that libcurl ended with
// Code and HTTP Status is tried again only when it may pass on another try (a
// connection reset or closed early, a time-out, or HTTP 429, 500, 502, 503,
// 504; not a refused connection, a name look-up, a refused protocol or a
// redirect loop), at most Retries more times. Then the result is the wait
// before the next try: 1 s, 2 s, 4 s ... at most 30 s, or what RetryAfter
// (the response's Retry-After: seconds, or an HTTP date compared with Now)
// asks, at most 120 s; a Retry-After that is neither counts as none. Nothing:
// the page is done.
std::optional<std::chrono::milliseconds> RetryWait(int Attempt, int Retries, CURLcode Code, long Status,
                                                   std::string_view RetryAfter, std::time_t Now);

// The adaptive wait (--wait auto): the wait between requests after a response
// that took Latency to its first byte, given the wait until now. It moves
// halfway towards Latency / Concurrency (the wait that keeps about Concurrency
// requests at the server at once, Concurrency being the number of transfers),
// so it follows a server that slows down or speeds up within a few requests.
// An answer 429 or 503 doubles it (at least 1 s); another error answer
// (Status 400 or more) never shortens it, nor does a failed transfer (Status
// 0) change it. The result lies from Floor (--wait, a Crawl-delay) to Max,
// Floor winning when Max is below it.
std::chrono::milliseconds AutoWaitNext(std::chrono::milliseconds Current, std::chrono::microseconds Latency,
                                       long Status, int Concurrency, std::chrono::milliseconds Floor,
                                       std::chrono::milliseconds Max);

}  // namespace zelkor
