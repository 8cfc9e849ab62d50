#include "crawl/reachability.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "crawl/url_parts.h"

namespace zelkor {

namespace {

// An empty variable counts as unset, so callers fall through to the next name.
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
    // A comma followed by a blank yields an empty entry between the two names.
    if (Entry.empty()) continue;
    if (Entry == "*") return true;
    if (Entry.front() == '.') Entry.erase(0, 1);
    if (!Entry.empty() && Entry.back() == '.') Entry.pop_back();
    if (host == Entry) return true;
    // The byte before the matching tail must be a dot: a.b.edu lies in b.edu, but ab.edu does not.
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
  // The authority ends at the path; its last "@" ends the credentials, which
  // may hold one themselves (a user name that is an e-mail address).
  const size_t Slash = Proxy.find('/', Start);
  const size_t At = Proxy.rfind('@', Slash == std::string::npos ? std::string::npos : Slash);
  if (At != std::string::npos && At >= Start && (Slash == std::string::npos || At < Slash))
    Proxy.erase(Start, At + 1 - Start);
  return Proxy;
}

}  // namespace

std::string HostAndPort(const std::string& URL) {
  const UniqueUrl Handle = ParsedUrl(URL);
  if (!Handle) return URL;
  const auto Host = UrlPart(Handle.get(), CURLUPART_HOST);
  const auto Port = UrlPart(Handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!Host) return URL;
  return *Host + ":" + Port.value_or("?");
}

std::optional<std::string> ProxyFor(const std::string& URL) {
  const UniqueUrl Handle = ParsedUrl(URL);
  if (!Handle) return std::nullopt;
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
  // A nonzero status means that a response had begun, even if the transfer broke off later, so it
  // does not count as no answer.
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

std::string Unreachable::Sentence() const {
  std::string Text = "the server at " + HostPort;
  if (Proxy) Text += " (through the proxy " + *Proxy + ")";
  return Text + " could not be reached (" + Reason + ")";
}

Unreachable UnreachableFrom(const std::string& URL, const FetchResult& Page) {
  return {HostAndPort(URL), ProxyFor(URL), Page.Text};
}

}  // namespace zelkor
