#include "cli/unattended.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "sys/unique_fd.h"

namespace zelkor::cli {

namespace {

struct UrlDeleter {
  void operator()(CURLU* Handle) const { curl_url_cleanup(Handle); }
};

std::optional<std::string> UrlPart(CURLU* Handle, CURLUPart Part, unsigned Flags = 0) {
  char* Value = nullptr;
  if (curl_url_get(Handle, Part, &Value, Flags) != CURLUE_OK || !Value) return std::nullopt;
  std::string Text = Value;
  curl_free(Value);
  return Text;
}

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& c : Result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Result;
}

const char* Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value ? Value : nullptr;
}

// Whether no_proxy's list (commas or blanks between names) exempts Host: "*",
// the name itself, or a domain it lies in (with or without the leading dot).
bool Exempt(const std::string& Host, const char* List) {
  if (!List) return false;
  const std::string host = Lower(Host);
  std::string_view Rest = List;
  while (!Rest.empty()) {
    const size_t End = Rest.find_first_of(", \t");
    std::string Entry = Lower(Rest.substr(0, End));
    Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 1);
    if (Entry.empty()) continue;
    if (Entry == "*") return true;
    if (Entry.front() == '.') Entry.erase(0, 1);
    if (!Entry.empty() && Entry.back() == '.') Entry.pop_back();
    if (host == Entry) return true;
    if (host.size() > Entry.size() && host.compare(host.size() - Entry.size(), Entry.size(), Entry) == 0 &&
        host[host.size() - Entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// Proxy without its user name and password, which must not reach a log.
std::string WithoutCredentials(std::string Proxy) {
  const size_t Scheme = Proxy.find("://");
  const size_t Start = Scheme == std::string::npos ? 0 : Scheme + 3;
  const size_t At = Proxy.find('@', Start);
  const size_t Slash = Proxy.find('/', Start);
  if (At != std::string::npos && (Slash == std::string::npos || At < Slash))
    Proxy.erase(Start, At + 1 - Start);
  return Proxy;
}

// The length of the UTF-8 sequence that starts at Text[At], or 0 when none does.
size_t Utf8Length(std::string_view Text, size_t At) {
  const auto Byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char Lead = Byte(At);
  size_t Length = 0;
  uint32_t Min = 0;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2, Min = 0x80;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3, Min = 0x800;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4, Min = 0x10000;
  } else {
    return 0;
  }
  if (At + Length > Text.size()) return 0;
  uint32_t Code = Lead & (0x7F >> Length);
  for (size_t i = 1; i < Length; ++i) {
    if ((Byte(At + i) & 0xC0) != 0x80) return 0;
    Code = (Code << 6) | (Byte(At + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if (Code < Min || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) return 0;
  return Length;
}

}  // namespace

std::string HostAndPort(const std::string& URL) {
  std::unique_ptr<CURLU, UrlDeleter> Handle(curl_url());
  if (!Handle || curl_url_set(Handle.get(), CURLUPART_URL, URL.c_str(), 0) != CURLUE_OK) return URL;
  const auto Host = UrlPart(Handle.get(), CURLUPART_HOST);
  const auto Port = UrlPart(Handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!Host) return URL;
  return *Host + ":" + Port.value_or("?");
}

std::optional<std::string> ProxyFor(const std::string& URL) {
  std::unique_ptr<CURLU, UrlDeleter> Handle(curl_url());
  if (!Handle || curl_url_set(Handle.get(), CURLUPART_URL, URL.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string Scheme = Lower(UrlPart(Handle.get(), CURLUPART_SCHEME).value_or(""));
  std::string Host = UrlPart(Handle.get(), CURLUPART_HOST).value_or("");
  if (Host.size() > 1 && Host.front() == '[') Host = Host.substr(1, Host.size() - 2);
  const char* Proxy = nullptr;
  // libcurl reads http_proxy only in lower case: a CGI program's HTTP_PROXY
  // comes from a request's Proxy header.
  if (Scheme == "http") Proxy = Environment("http_proxy");
  if (Scheme == "https")
    Proxy = Environment("https_proxy") ? Environment("https_proxy") : Environment("HTTPS_PROXY");
  if (!Proxy) Proxy = Environment("all_proxy") ? Environment("all_proxy") : Environment("ALL_PROXY");
  if (!Proxy) return std::nullopt;
  if (Exempt(Host, Environment("no_proxy") ? Environment("no_proxy") : Environment("NO_PROXY")))
    return std::nullopt;
  return WithoutCredentials(Proxy);
}

bool GotNoAnswer(const FetchResult& Page) {
  if (!Page.Failed || Page.Status != 0) return false;
  switch (Page.ErrorCode) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> URLProblem(const std::string& Text) {
  const std::string lower = Lower(Text.substr(0, 8));
  size_t Start = 0;
  if (lower.rfind("http://", 0) == 0) {
    Start = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    Start = 8;
  } else {
    return "is not an absolute http:// or https:// URL";
  }
  if (Start == Text.size() || Text[Start] == '/' || Text[Start] == '?' || Text[Start] == '#')
    return "names no host";
  for (const char c : Text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return "holds a space or a control character";
  }
  return std::nullopt;
}

std::string JsonEscaped(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size() + 8);
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (c == '"' || c == '\\') {
      Out += '\\';
      Out += static_cast<char>(c);
    } else if (c == '\n') {
      Out += "\\n";
    } else if (c == '\r') {
      Out += "\\r";
    } else if (c == '\t') {
      Out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", c);
      Out += Escape;
    } else if (c < 0x80) {
      Out += static_cast<char>(c);
    } else if (const size_t Length = Utf8Length(Text, i); Length > 0) {
      Out.append(Text, i, Length);
      i += Length;
      continue;
    } else {
      Out += "\\ufffd";
    }
    ++i;
  }
  return Out;
}

std::string SummaryJson(const RunSummary& S) {
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, "%.3f", S.Seconds);
  const auto Quoted = [](const std::string& Text) { return "\"" + JsonEscaped(Text) + "\""; };
  const CrawlProgress& T = S.Tally;
  return "{\"rows\": " + std::to_string(T.RowsWritten) +
         ", \"skipped\": " + std::to_string(T.ClassesSkipped) +
         ", \"failed_downloads\": " + std::to_string(T.FailedDownloads) +
         ", \"error_pages\": " + std::to_string(T.ErrorPages) +
         ", \"pages\": " + std::to_string(T.PagesFetched) +
         ", \"unchanged\": " + std::to_string(T.PagesUnchanged) + ", \"seconds\": " + Seconds +
         ", \"outcome\": " + Quoted(S.Outcome) + ", \"output\": " + Quoted(S.Output) +
         ", \"partial\": " + (S.Partial ? Quoted(*S.Partial) : std::string("null")) +
         ", \"exit_status\": " + std::to_string(S.ExitStatus) + "}\n";
}

std::optional<std::string> WriteFileSafely(const std::string& Path, const std::string& Text) {
  std::string Temporary;
  UniqueFd File;
  for (int Try = 0; Try < 100 && !File.IsOpen(); ++Try) {
    Temporary = Path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(Try);
    // 0666 less the umask, as any new file.
    File.Reset(::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!File.IsOpen() && errno != EEXIST) break;
  }
  if (!File.IsOpen()) return std::string(std::strerror(errno));
  size_t Done = 0;
  int Error = 0;
  while (Done < Text.size()) {
    const ssize_t n = ::write(File.Get(), Text.data() + Done, Text.size() - Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error = n < 0 ? errno : EIO;
      break;
    }
    Done += static_cast<size_t>(n);
  }
  if (!Error && ::fsync(File.Get()) != 0) Error = errno;
  if (const int Closing = File.Close(); !Error) Error = Closing;
  if (!Error && ::rename(Temporary.c_str(), Path.c_str()) != 0) Error = errno;
  if (Error) {
    (void)::unlink(Temporary.c_str());
    return std::string(std::strerror(Error));
  }
  return std::nullopt;
}

std::string DefaultCacheFolder() {
  std::string Base;
  // A relative XDG_CACHE_HOME is to be ignored, as the window's Qt does.
  if (const char* Xdg = Environment("XDG_CACHE_HOME"); Xdg && Xdg[0] == '/') {
    Base = Xdg;
  } else if (const char* Home = Environment("HOME")) {
    Base = std::string(Home) + "/.cache";
  } else if (const passwd* User = ::getpwuid(::getuid()); User && User->pw_dir) {
    Base = std::string(User->pw_dir) + "/.cache";
  } else {
    Base = "/tmp";
  }
  return Base + "/zelkor/pages";
}

}  // namespace zelkor::cli
