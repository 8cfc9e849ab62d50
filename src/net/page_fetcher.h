// Fetches one URL over HTTP(S) into one byte string, with libcurl.
//
// A download never fails towards its caller: a failed transfer is reported once
// through the warning callback and the caller gets the bytes that arrived before
// the failure (often none). Runs on the crawl's thread; the callback is called on
// that thread too, and the fetch waits until it returns. Calls from other threads
// are safe as well (the kept connections are locked), but the crawl makes none.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zelkor {

// The error of a failed transfer: libcurl's result code and a message. Raised
// and caught inside the fetcher only.
class WinException {
 public:
  WinException(int32_t Code, std::string Text, std::string System = {})
      : ErrorCode(Code), Message(std::move(Text)), SystemText(std::move(System)) {}
  int32_t ErrorCode;
  std::string Message;
  // libcurl's description of the failure (its error buffer, else curl_easy_strerror).
  std::string SystemText;
};

// Shows a failed download to the user: a caption such as
// "InternetReadFile Failed, Error 7" and the platform's text (at most 255 bytes).
// It returns when the user has closed the warning; whatever it throws passes
// through DownloadPage to the caller.
using DownloadWarning = std::function<void(const std::string& Caption, const std::string& Text)>;

// Both limits must be positive; the program uses 60 s for both.
struct FetchOptions {
  // A connect (TLS handshake included) that takes longer than this fails.
  std::chrono::milliseconds ConnectTimeout{60'000};
  // A transfer that receives nothing for this long fails.
  std::chrono::milliseconds IdleTimeout{60'000};
};

class PageFetcher {
 public:
  explicit PageFetcher(DownloadWarning Warn, FetchOptions Options = {});
  ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // The whole response body, byte for byte, whatever the HTTP status. Redirects
  // are followed (at most 20), over http and https only.
  std::string DownloadPage(const std::string& URL);

 private:
  // Fetches URL into Body; throws WinException when the transfer fails, leaving
  // in Body what arrived before.
  void Transfer(const std::string& URL, std::string& Body);
  void ReportWinException(const WinException& E);

  struct Shared;  // connections, cookies and DNS answers kept between calls
  DownloadWarning Warn_;
  FetchOptions Options_;
  std::unique_ptr<Shared> Shared_;
};

}  // namespace zelkor
