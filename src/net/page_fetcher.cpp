#include "net/page_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <optional>

namespace zelkor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "zelkor 1.1";
constexpr const char* kReadFailed = "InternetReadFile Failed";
constexpr const char* kWebProtocols = "http,https";
constexpr long kMaxRedirects = 20;
// Body data is handed on in pieces of at most one read's size.
constexpr size_t kReadSize = 1024;
// The warning's text is cut to this many bytes.
constexpr size_t kMaxTextLength = 255;

struct EasyDeleter {
  void operator()(CURL* Handle) const { curl_easy_cleanup(Handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ShareDeleter {
  void operator()(CURLSH* Handle) const { (void)curl_share_cleanup(Handle); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// curl_global_init is not thread-safe; a function-local static runs it exactly once.
void InitCurlOnce() {
  static const CURLcode Result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)Result;  // a failed init shows up as a failed curl_easy_init
}

CURLSH* NewShare() {
  InitCurlOnce();
  return curl_share_init();
}

WinException ReadFailure(CURLcode Code, std::string Text) {
  return WinException(static_cast<int32_t>(Code), kReadFailed, std::move(Text));
}

// Throws the option's failure like a failed transfer, so that an option this
// libcurl lacks (the protocol limits above all) never goes unnoticed.
template <typename Value>
void SetOption(CURL* Easy, CURLoption Option, Value Setting) {
  const CURLcode Code = curl_easy_setopt(Easy, Option, Setting);
  if (Code != CURLE_OK) throw ReadFailure(Code, curl_easy_strerror(Code));
}

// What one transfer's callbacks share.
struct TransferState {
  CURL* Easy;
  std::string& Body;
  std::chrono::milliseconds IdleTimeout;
  // An error raised while appending, raised again once libcurl has returned.
  std::exception_ptr Failure;
  // Unset while connecting (the connect time-out covers that part), then the
  // last moment at which data arrived.
  std::optional<Clock::time_point> LastReceived;
  curl_off_t Received = -1;
  bool IdleExpired = false;
};

size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  auto& State = *static_cast<TransferState*>(User);
  const size_t Total = Size * Count;
  try {
    for (size_t Done = 0; Done < Total; Done += kReadSize) {
      State.Body.append(Data + Done, std::min(kReadSize, Total - Done));
    }
  } catch (...) {
    // Nothing may unwind through libcurl; returning short makes it stop.
    State.Failure = std::current_exception();
    return 0;
  }
  return Total;
}

// Called once a connection is ready, before each request (redirects included).
int StartIdleClock(void* User, char*, char*, int, int) {
  auto& State = *static_cast<TransferState*>(User);
  State.LastReceived = Clock::now();
  State.Received = -1;
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least once a second while a transfer runs; a non-zero
// result aborts it. It works in milliseconds, which the low-speed options don't.
int CheckIdle(void* User, curl_off_t, curl_off_t Downloaded, curl_off_t, curl_off_t) {
  auto& State = *static_cast<TransferState*>(User);
  if (!State.LastReceived) return 0;
  // Header bytes count as received too: a slow header is not a dead server.
  long HeaderBytes = 0;
  (void)curl_easy_getinfo(State.Easy, CURLINFO_HEADER_SIZE, &HeaderBytes);
  const curl_off_t Received = Downloaded + HeaderBytes;
  const Clock::time_point Now = Clock::now();
  if (Received != State.Received) {
    State.Received = Received;
    State.LastReceived = Now;
    return 0;
  }
  if (Now - *State.LastReceived < State.IdleTimeout) return 0;
  State.IdleExpired = true;
  return 1;
}

}  // namespace

// Connections, cookies, DNS answers and TLS sessions live here between calls,
// so that each call can make and release its own easy handle without paying
// for a new connection.
struct PageFetcher::Shared {
  ShareHandle Handle;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

  Shared() : Handle(NewShare()) {
    if (!Handle) return;  // without it every call connects afresh
    (void)curl_share_setopt(Handle.get(), CURLSHOPT_LOCKFUNC, &Lock);
    (void)curl_share_setopt(Handle.get(), CURLSHOPT_UNLOCKFUNC, &Unlock);
    (void)curl_share_setopt(Handle.get(), CURLSHOPT_USERDATA, this);
    for (const curl_lock_data Data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      (void)curl_share_setopt(Handle.get(), CURLSHOPT_SHARE, Data);
    }
  }

  static void Lock(CURL*, curl_lock_data Data, curl_lock_access, void* User) {
    static_cast<Shared*>(User)->Locks[Data].lock();
  }
  static void Unlock(CURL*, curl_lock_data Data, void* User) {
    static_cast<Shared*>(User)->Locks[Data].unlock();
  }
};

PageFetcher::PageFetcher(DownloadWarning Warn, FetchOptions Options)
    : Warn_(std::move(Warn)), Options_(Options), Shared_(std::make_unique<Shared>()) {}

PageFetcher::~PageFetcher() = default;

std::string PageFetcher::DownloadPage(const std::string& URL) {
  std::string Body;
  try {
    Transfer(URL, Body);
  } catch (const WinException& E) {
    ReportWinException(E);
  }
  return Body;
}

void PageFetcher::Transfer(const std::string& URL, std::string& Body) {
  // Both outlive the handle, which may still report into them while it closes.
  std::array<char, CURL_ERROR_SIZE> ErrorText{};
  TransferState State{
      .Easy = nullptr, .Body = Body, .IdleTimeout = Options_.IdleTimeout, .Failure = {}, .LastReceived = {}};
  const EasyHandle Handle(curl_easy_init());
  if (!Handle) throw ReadFailure(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* const Easy = Handle.get();
  State.Easy = Easy;

  SetOption(Easy, CURLOPT_ERRORBUFFER, ErrorText.data());
  SetOption(Easy, CURLOPT_URL, URL.c_str());
  SetOption(Easy, CURLOPT_USERAGENT, kUserAgent);
  SetOption(Easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  SetOption(Easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  SetOption(Easy, CURLOPT_FOLLOWLOCATION, 1L);
  SetOption(Easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  SetOption(Easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, cookies kept in memory only
  SetOption(Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Options_.ConnectTimeout.count()));
  SetOption(Easy, CURLOPT_NOSIGNAL, 1L);  // the crawl runs on a thread of its own
  SetOption(Easy, CURLOPT_WRITEFUNCTION, &WriteBody);
  SetOption(Easy, CURLOPT_WRITEDATA, &State);
  SetOption(Easy, CURLOPT_PREREQFUNCTION, &StartIdleClock);
  SetOption(Easy, CURLOPT_PREREQDATA, &State);
  SetOption(Easy, CURLOPT_XFERINFOFUNCTION, &CheckIdle);
  SetOption(Easy, CURLOPT_XFERINFODATA, &State);
  SetOption(Easy, CURLOPT_NOPROGRESS, 0L);
  if (Shared_->Handle) SetOption(Easy, CURLOPT_SHARE, Shared_->Handle.get());

  const CURLcode Code = curl_easy_perform(Easy);
  if (State.Failure) std::rethrow_exception(State.Failure);
  if (State.IdleExpired) {
    throw ReadFailure(CURLE_OPERATION_TIMEDOUT, "Operation timed out: nothing received for " +
                                                    std::to_string(Options_.IdleTimeout.count()) +
                                                    " milliseconds");
  }
  if (Code != CURLE_OK) {
    throw ReadFailure(Code, ErrorText[0] != '\0' ? ErrorText.data() : curl_easy_strerror(Code));
  }
}

void PageFetcher::ReportWinException(const WinException& E) {
  if (!Warn_) return;
  Warn_(E.Message + ", Error " + std::to_string(E.ErrorCode), E.SystemText.substr(0, kMaxTextLength));
}

}  // namespace zelkor
