#include "net/transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>

namespace zelkor {
namespace {

constexpr const char* kReadFailed = "InternetReadFile Failed";
constexpr const char* kWebProtocols = "http,https";
constexpr long kMaxRedirects = 20;
// Body data is handed on in pieces of at most one read's size.
constexpr size_t kReadSize = 1024;
// A body grows in place up to this size; past it, in blocks joined once at the
// end: a string doubling its room would hold its old copy and the new one at
// once, and a large page would briefly take twice its size.
constexpr size_t kInPlaceBytes = 64 << 10;
constexpr size_t kBlockBytes = 1 << 20;
// The warning's text is cut to this many bytes.
constexpr size_t kMaxTextLength = 255;
// How many rate samples the slow-transfer check keeps over its window.
constexpr int kSamplesPerWindow = 60;
// A response header this long that ends a transfer in an error is too large
// (libcurl's own limit for one header line is 100 kB, for all 300 kB).
constexpr int64_t kLargeHeader = 100'000;

// Throws the option's failure like a failed transfer, so that an option this
// libcurl lacks (the protocol limits above all) never goes unnoticed.
template <typename Value>
void SetOption(const CurlLibrary& Curl, CURL* Easy, CURLoption Option, Value Setting) {
  const CURLcode Code = Curl.EasySetopt(Easy, Option, Setting);
  if (Code != CURLE_OK) throw ReadFailure(Code, Curl.EasyStrerror(Code));
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(Text[i])) !=
        std::tolower(static_cast<unsigned char>(Prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
  return Text;
}

}  // namespace

namespace {

// Where the credentials of the authority that starts at Start end (just past
// their "@"), or Start when there are none.
size_t PastCredentials(std::string_view Text, size_t Start) {
  // The authority ends at a path, a query, a fragment, a blank or a quote;
  // its last "@" ends the credentials, which may hold one themselves.
  size_t End = Start;
  while (End < Text.size() && std::string_view("/?#'\" \t\r\n<>").find(Text[End]) == std::string_view::npos)
    ++End;
  const size_t At = Text.substr(Start, End - Start).rfind('@');
  return At == std::string_view::npos ? Start : Start + At + 1;
}

}  // namespace

std::string WithoutCredentials(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t At = 0;;) {
    const size_t Scheme = Text.find("://", At);
    if (Scheme == std::string_view::npos) {
      Out.append(Text.substr(At));
      return Out;
    }
    const size_t Start = Scheme + 3;
    Out.append(Text.substr(At, Start - At));
    At = PastCredentials(Text, Start);
  }
}

namespace {

// Text without the credentials of the proxies libcurl takes from the
// environment, wherever they stand: a proxy written without a scheme is quoted
// by libcurl as it was written.
std::string WithoutProxyCredentials(std::string Text) {
  for (const char* Name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* Value = std::getenv(Name);
    if (!Value) continue;
    const std::string_view Proxy(Value);
    const size_t Scheme = Proxy.find("://");
    const size_t Start = Scheme == std::string_view::npos ? 0 : Scheme + 3;
    const std::string Credentials(Proxy.substr(Start, PastCredentials(Proxy, Start) - Start));
    if (Credentials.empty()) continue;
    for (size_t Found; (Found = Text.find(Credentials)) != std::string::npos;)
      Text.erase(Found, Credentials.size());
  }
  return Text;
}

}  // namespace

WinException ReadFailure(CURLcode Code, std::string Text) {
  return WinException(static_cast<int32_t>(Code), kReadFailed,
                      WithoutProxyCredentials(WithoutCredentials(Text)));
}

FetchResult ReportWinException(const WinException& E) {
  FetchResult Result;
  Result.Failed = true;
  Result.Caption = E.Message + ", Error " + std::to_string(E.ErrorCode);
  Result.Text = E.SystemText.substr(0, kMaxTextLength);
  Result.ErrorCode = E.ErrorCode;
  return Result;
}

const CurlLibrary& InitCurlOnce() {
  const CurlLibrary* Library = nullptr;
  try {
    Library = &Curl();
  } catch (const LibraryUnavailable& E) {
    throw ReadFailure(CURLE_FAILED_INIT, E.what());
  }
  // curl_global_init is not thread-safe; a function-local static runs it exactly once.
  static const CURLcode Result = Library->GlobalInit(CURL_GLOBAL_DEFAULT);
  (void)Result;  // a failed init shows up as a failed curl_easy_init
  return *Library;
}

Transfer::Transfer(const FetchOptions& Options, CURLSH* Share) : Curl_(InitCurlOnce()), Options_(Options) {
  Easy_.reset(Curl_.EasyInit());
  if (!Easy_) throw ReadFailure(CURLE_FAILED_INIT, Curl_.EasyStrerror(CURLE_FAILED_INIT));
  CURL* const Easy = Easy_.get();
  SetOption(Curl_, Easy, CURLOPT_ERRORBUFFER, ErrorText_.data());
  SetOption(Curl_, Easy, CURLOPT_USERAGENT, UserAgentHeader(Options_).c_str());
  // "": every encoding this libcurl can decode; the body handed on is decoded.
  if (Options_.Compressed) SetOption(Curl_, Easy, CURLOPT_ACCEPT_ENCODING, "");
  SetOption(Curl_, Easy, CURLOPT_PROTOCOLS_STR, kWebProtocols);
  SetOption(Curl_, Easy, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
  SetOption(Curl_, Easy, CURLOPT_FOLLOWLOCATION, 1L);
  SetOption(Curl_, Easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  SetOption(Curl_, Easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, cookies kept in memory only
  SetOption(Curl_, Easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Options_.ConnectTimeout.count()));
  SetOption(Curl_, Easy, CURLOPT_NOSIGNAL, 1L);  // the crawl runs on a thread of its own
  SetOption(Curl_, Easy, CURLOPT_WRITEFUNCTION, &WriteBody);
  SetOption(Curl_, Easy, CURLOPT_WRITEDATA, this);
  SetOption(Curl_, Easy, CURLOPT_HEADERFUNCTION, &ReadHeader);
  SetOption(Curl_, Easy, CURLOPT_HEADERDATA, this);
  SetOption(Curl_, Easy, CURLOPT_PREREQFUNCTION, &StartClock);
  SetOption(Curl_, Easy, CURLOPT_PREREQDATA, this);
  if (!Options_.CaFile.empty()) SetOption(Curl_, Easy, CURLOPT_CAINFO, Options_.CaFile.c_str());
  if (!Options_.CaPath.empty()) SetOption(Curl_, Easy, CURLOPT_CAPATH, Options_.CaPath.c_str());
  if (Share) SetOption(Curl_, Easy, CURLOPT_SHARE, Share);
}

Transfer::~Transfer() {
  Curl_.SlistFreeAll(Headers_);
}

void Transfer::Prepare(const std::string& URL, const std::string& IfNoneMatch,
                       const std::string& IfModifiedSince) {
  Result_ = FetchResult{};
  Failure_ = nullptr;
  TooLarge_ = false;
  TooSlow_ = false;
  Received_ = 0;
  HeaderBytes_ = 0;
  BodyStarted_ = false;
  Blocks_.clear();
  BodyBytes_ = 0;
  Paused_ = false;
  Offered_ = 0;
  Samples_.clear();
  RetryAfter_.clear();
  ErrorText_[0] = '\0';
  Started_ = Clock::now();

  NewConnections_ = 0;
  LocalPort_ = 0;
  FirstByte_ = {};

  Curl_.SlistFreeAll(Headers_);
  Headers_ = nullptr;
  if (!Options_.From.empty()) Headers_ = Curl_.SlistAppend(Headers_, ("From: " + Options_.From).c_str());
  if (!IfNoneMatch.empty()) Headers_ = Curl_.SlistAppend(Headers_, ("If-None-Match: " + IfNoneMatch).c_str());
  if (!IfModifiedSince.empty()) {
    Headers_ = Curl_.SlistAppend(Headers_, ("If-Modified-Since: " + IfModifiedSince).c_str());
  }
  SetOption(Curl_, Easy_.get(), CURLOPT_HTTPHEADER, Headers_);
  SetOption(Curl_, Easy_.get(), CURLOPT_URL, URL.c_str());
}

size_t Transfer::WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  auto& Self = *static_cast<Transfer*>(User);
  const size_t Total = Size * Count;
  if (static_cast<int64_t>(Self.BodyBytes_ + Total) > Self.Options_.MaxPageSize) {
    // Returning short makes libcurl stop; memory stays bounded by the limit.
    Self.TooLarge_ = true;
    return 0;
  }
  if (Self.Gate_) {
    const auto Cost = static_cast<int64_t>(Self.GrowthFor(Total));
    if (Cost > 0 && !Self.Gate_(Cost)) {
      // libcurl offers the same bytes again once resumed.
      Self.Paused_ = true;
      Self.Offered_ = Cost;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  Self.Received_ += static_cast<int64_t>(Total);
  Self.BodyBytes_ += Total;
  Self.BodyStarted_ = true;
  try {
    Self.Keep(Data, Total);
  } catch (...) {
    // Nothing may unwind through libcurl.
    Self.Failure_ = std::current_exception();
    return 0;
  }
  return Total;
}

// The room the body's in-place string takes to hold Size bytes.
size_t Transfer::InPlaceRoom(size_t Size) const {
  const size_t Room = Result_.Body.capacity();
  return Size <= Room ? Room : std::min(std::max(Size, 2 * Room), kInPlaceBytes);
}

// The size of a block begun once Stored bytes are kept: never room for more
// than the page size limit allows.
size_t Transfer::BlockSizeAt(size_t Stored) const {
  return static_cast<size_t>(
      std::min<uint64_t>(kBlockBytes, static_cast<uint64_t>(Options_.MaxPageSize) - Stored));
}

size_t Transfer::GrowthFor(size_t Total) const {
  const std::string& Body = Result_.Body;
  if (Blocks_.empty() && Body.size() + Total <= kInPlaceBytes)
    return InPlaceRoom(Body.size() + Total) - Body.capacity();
  const size_t Free = Blocks_.empty() ? 0 : Blocks_.back().Size - Blocks_.back().Used;
  size_t Cost = 0;
  size_t Stored = BodyBytes_ + std::min(Free, Total);
  for (size_t Left = Total > Free ? Total - Free : 0; Left > 0;) {
    const size_t Block = BlockSizeAt(Stored);
    const size_t Piece = std::min(Left, Block);
    Cost += Block;
    Stored += Piece;
    Left -= Piece;
  }
  return Cost;
}

// Appends Total bytes (already counted in BodyBytes_) to the body.
void Transfer::Keep(const char* Data, size_t Total) {
  std::string& Body = Result_.Body;
  if (Blocks_.empty() && Body.size() + Total <= kInPlaceBytes) {
    Body.reserve(InPlaceRoom(Body.size() + Total));
    for (size_t Done = 0; Done < Total; Done += kReadSize)
      Body.append(Data + Done, std::min(kReadSize, Total - Done));
    return;
  }
  size_t Stored = BodyBytes_ - Total;
  for (size_t Done = 0; Done < Total;) {
    if (Blocks_.empty() || Blocks_.back().Used == Blocks_.back().Size) {
      const size_t Size = BlockSizeAt(Stored);
      Blocks_.push_back(Block{std::unique_ptr<char[]>(new char[Size]), Size, 0});
    }
    Block& Last = Blocks_.back();
    const size_t Piece = std::min(Total - Done, Last.Size - Last.Used);
    std::memcpy(Last.Data.get() + Last.Used, Data + Done, Piece);
    Last.Used += Piece;
    Done += Piece;
    Stored += Piece;
  }
}

size_t Transfer::ReadHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto& Self = *static_cast<Transfer*>(User);
  const size_t Total = Size * Count;
  Self.Received_ += static_cast<int64_t>(Total);
  const std::string_view Line(Data, Total);
  Self.HeaderBytes_ += static_cast<int64_t>(Total);
  try {
    if (StartsWithNoCase(Line, "HTTP/")) {
      // A new response (after a redirect): what the last one said no longer counts.
      Self.HeaderBytes_ = 0;
      Self.BodyStarted_ = false;
      Self.Result_.ETag.clear();
      Self.Result_.LastModified.clear();
      Self.RetryAfter_.clear();
    } else if (StartsWithNoCase(Line, "ETag:")) {
      Self.Result_.ETag = Trim(Line.substr(5));
    } else if (StartsWithNoCase(Line, "Last-Modified:")) {
      Self.Result_.LastModified = Trim(Line.substr(14));
    } else if (StartsWithNoCase(Line, "Retry-After:")) {
      Self.RetryAfter_ = Trim(Line.substr(12));
    }
  } catch (...) {
    Self.Failure_ = std::current_exception();
    return 0;
  }
  return Total;
}

// Called once a connection is ready, before each request (redirects included):
// the connect time-out covers what came before.
int Transfer::StartClock(void* User, char*, char*, int, int) {
  auto& Self = *static_cast<Transfer*>(User);
  if (Self.Samples_.empty()) Self.Samples_.emplace_back(Clock::now(), Self.Received_);
  return CURL_PREREQFUNC_OK;
}

void Transfer::WaitForMultiplex(bool Wait) {
  SetOption(Curl_, Easy_.get(), CURLOPT_PIPEWAIT, Wait ? 1L : 0L);
}

void Transfer::Resume(Clock::time_point Now) {
  if (!Paused_) return;
  Paused_ = false;
  // The rate counts from here: a pause is no slowness of the server's.
  if (!Samples_.empty()) Samples_.assign(1, {Now, Received_});
  (void)Curl_.EasyPause(Easy_.get(), CURLPAUSE_CONT);
}

bool Transfer::KeepGoing(Clock::time_point Now) {
  if (Samples_.empty() || Paused_) return true;
  const auto Window = Options_.SlowWindow;
  if (Now - Samples_.back().first >= Window / kSamplesPerWindow) Samples_.emplace_back(Now, Received_);
  // Keep the newest sample that is at least a window old, and the ones after it.
  while (Samples_.size() > 1 && Now - Samples_[1].first >= Window) Samples_.pop_front();
  if (Now - Samples_.front().first < Window) return true;
  const double Seconds = std::chrono::duration<double>(Now - Samples_.front().first).count();
  if (static_cast<double>(Received_ - Samples_.front().second) >=
      static_cast<double>(Options_.MinBytesPerSecond) * Seconds) {
    return true;
  }
  TooSlow_ = true;
  return false;
}

bool Transfer::HeaderTooLarge(CURLcode Code) const {
  if (BodyStarted_) return false;
    // Older libcurl gives "Out of memory" for a header line over its limit,
    // newer ones CURLE_TOO_LARGE; a whole header over its limit is a receive error.
#if LIBCURL_VERSION_NUM >= 0x080600
  if (Code == CURLE_TOO_LARGE) return true;
#endif
  return Code == CURLE_OUT_OF_MEMORY || (Code == CURLE_RECV_ERROR && HeaderBytes_ > kLargeHeader);
}

void Transfer::NoteConnection(FetchResult& Result) {
  CURL* const Easy = Easy_.get();
  long Connects = 0;
  if (Curl_.EasyGetinfo(Easy, CURLINFO_NUM_CONNECTS, &Connects) == CURLE_OK) NewConnections_ = Connects;
  if (Curl_.EasyGetinfo(Easy, CURLINFO_LOCAL_PORT, &LocalPort_) != CURLE_OK) LocalPort_ = 0;
  long Headers = 0;
  curl_off_t Body = 0;
  (void)Curl_.EasyGetinfo(Easy, CURLINFO_HEADER_SIZE, &Headers);
  // The body's bytes as they came, before any decoding.
  (void)Curl_.EasyGetinfo(Easy, CURLINFO_SIZE_DOWNLOAD_T, &Body);
  Result.WireBytes = Headers + Body;
  curl_off_t Start = 0;
  curl_off_t FirstByte = 0;
  (void)Curl_.EasyGetinfo(Easy, CURLINFO_PRETRANSFER_TIME_T, &Start);
  (void)Curl_.EasyGetinfo(Easy, CURLINFO_STARTTRANSFER_TIME_T, &FirstByte);
  FirstByte_ = std::chrono::microseconds(std::max<curl_off_t>(0, FirstByte - Start));
  long Version = 0;
  if (Result.Status == 0 || Curl_.EasyGetinfo(Easy, CURLINFO_HTTP_VERSION, &Version) != CURLE_OK) return;
  switch (Version) {
    case CURL_HTTP_VERSION_1_0:
      Result.Protocol = "HTTP/1.0";
      break;
    case CURL_HTTP_VERSION_1_1:
      Result.Protocol = "HTTP/1.1";
      break;
    case CURL_HTTP_VERSION_2_0:
      Result.Protocol = "HTTP/2";
      break;
    case CURL_HTTP_VERSION_3:
      Result.Protocol = "HTTP/3";
      break;
    default:
      break;
  }
}

bool Transfer::NotHTTP(CURLcode Code, long Status) const {
  if (Code != CURLE_UNSUPPORTED_PROTOCOL || Status != 0) return false;
  // A URL of another scheme is refused before any connection is made.
  char* Address = nullptr;
  return Curl_.EasyGetinfo(Easy_.get(), CURLINFO_PRIMARY_IP, &Address) == CURLE_OK && Address &&
         *Address != '\0';
}

void Transfer::JoinBody(std::string& Body) {
  if (Blocks_.empty()) return;
  std::string Whole;
  Whole.reserve(BodyBytes_);
  Whole.append(Body);
  Body = std::string();
  // Each block goes as soon as it is copied: the page is held about once.
  for (Block& Each : Blocks_) {
    Whole.append(Each.Data.get(), Each.Used);
    Each.Data.reset();
  }
  Blocks_.clear();
  Body = std::move(Whole);
}

FetchResult Transfer::Finish(CURLcode Code) {
  LastCode_ = Code;
  FetchResult Result = std::move(Result_);
  Result_ = FetchResult{};
  if (!TooLarge_ && !Failure_) {
    try {
      JoinBody(Result.Body);
    } catch (...) {
      Failure_ = std::current_exception();
    }
  }
  Blocks_.clear();
  const size_t DecodedBytes = BodyBytes_;
  BodyBytes_ = 0;
  CURL* const Easy = Easy_.get();
  (void)Curl_.EasyGetinfo(Easy, CURLINFO_RESPONSE_CODE, &Result.Status);
  if (char* Final = nullptr; Curl_.EasyGetinfo(Easy, CURLINFO_EFFECTIVE_URL, &Final) == CURLE_OK && Final) {
    Result.FinalURL = Final;
  }
  Result.Elapsed = Clock::now() - Started_;
  Result.Attempts = 1;
  Result.DecodedBytes = static_cast<int64_t>(DecodedBytes);
  NoteConnection(Result);

  std::optional<WinException> Failure;
  if (Failure_) {
    try {
      std::rethrow_exception(Failure_);
    } catch (const std::exception& E) {
      Failure = ReadFailure(CURLE_WRITE_ERROR, E.what());
    } catch (...) {
      Failure = ReadFailure(CURLE_WRITE_ERROR, "unexpected error");
    }
  } else if (TooLarge_) {
    // An abandoned page is cut: nothing parses it, so it keeps no bytes.
    Result.Body = std::string();
    LastCode_ = CURLE_FILESIZE_EXCEEDED;
    Failure = ReadFailure(CURLE_FILESIZE_EXCEEDED, "The page is larger than the limit of " +
                                                       std::to_string(Options_.MaxPageSize) +
                                                       " bytes; it was abandoned");
  } else if (TooSlow_) {
    LastCode_ = CURLE_OPERATION_TIMEDOUT;
    Failure = ReadFailure(CURLE_OPERATION_TIMEDOUT,
                          "Operation timed out: fewer than " + std::to_string(Options_.MinBytesPerSecond) +
                              " bytes per second over " + std::to_string(Options_.SlowWindow.count()) +
                              " milliseconds");
  } else if (HeaderTooLarge(Code)) {
    Failure = ReadFailure(Code, "the response header is too large");
  } else if (NotHTTP(Code, Result.Status)) {
    // A server that speaks something else on the port gave no HTTP answer
    // at all: libcurl calls it an HTTP/0.9 reply it does not accept.
    LastCode_ = CURLE_WEIRD_SERVER_REPLY;
    Failure = ReadFailure(CURLE_WEIRD_SERVER_REPLY,
                          std::string("the server's reply is not HTTP (") +
                              (ErrorText_[0] != '\0' ? ErrorText_.data() : Curl_.EasyStrerror(Code)) + ")");
  } else if (Code != CURLE_OK) {
    Failure = ReadFailure(Code, ErrorText_[0] != '\0' ? ErrorText_.data() : Curl_.EasyStrerror(Code));
  }
  if (Failure) {
    FetchResult Warning = ReportWinException(*Failure);
    Result.Failed = true;
    Result.Caption = std::move(Warning.Caption);
    Result.Text = std::move(Warning.Text);
    Result.ErrorCode = Warning.ErrorCode;
  }
  return Result;
}

namespace {

bool MayPassOnRetry(CURLcode Code, long Status) {
  switch (Code) {
    case CURLE_OK:
      return Status == 429 || Status == 500 || Status == 502 || Status == 503 || Status == 504;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
      return true;
    default:
      return false;
  }
}

// Retry-After is either seconds or an HTTP date.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view Value, std::time_t Now) {
  if (!Value.empty() &&
      std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; })) {
    if (Value.size() > 9) return std::chrono::seconds(1'000'000'000);
    return std::chrono::seconds(std::stol(std::string(Value)));
  }
  const time_t When = Curl().GetDate(std::string(Value).c_str(), nullptr);
  if (When < 0) return std::nullopt;
  return std::chrono::seconds(std::max<time_t>(0, When - Now));
}

}  // namespace

std::optional<std::chrono::milliseconds> RetryWait(int Attempt, int Retries, CURLcode Code, long Status,
                                                   std::string_view RetryAfter, std::time_t Now) {
  using std::chrono::seconds;
  if (Attempt > Retries || !MayPassOnRetry(Code, Status)) return std::nullopt;
  if (const auto Asked = ParseRetryAfter(RetryAfter, Now)) return std::min<seconds>(*Asked, seconds(120));
  const int Shift = std::min(Attempt - 1, 5);
  return std::min<seconds>(seconds(int64_t{1} << Shift), seconds(30));
}

std::chrono::milliseconds AutoWaitNext(std::chrono::milliseconds Current, std::chrono::microseconds Latency,
                                       long Status, int Concurrency, std::chrono::milliseconds Floor,
                                       std::chrono::milliseconds Max) {
  using std::chrono::milliseconds;
  milliseconds Next = Current;
  if (Status == 429 || Status == 503) {
    Next = std::max<milliseconds>(2 * Current, std::chrono::seconds(1));
  } else if (Status != 0) {
    const std::chrono::microseconds Target = Latency / std::max(Concurrency, 1);
    Next = std::chrono::round<milliseconds>((std::chrono::microseconds(Current) + Target) / 2);
    // A slow error answer says little of the server's load; a quick one even less.
    if (Status >= 400) Next = std::max(Next, Current);
  }
  return std::max(std::min(Next, Max), Floor);
}

}  // namespace zelkor
