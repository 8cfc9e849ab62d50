// Whether a bulletin can be reached at all, and how to say that it cannot: the
// rule that ends a crawl at once when its very first request gets no HTTP
// answer, shared by the window and the companion.
#pragma once

#include <optional>
#include <string>

#include "net/fetch_result.h"

namespace zelkor {

// "host:port" of an http:// or https:// URL, the port filled in from the
// scheme when the URL has none; the URL itself when it cannot be parsed.
std::string HostAndPort(const std::string& URL);

// The proxy libcurl takes for URL from the environment (http_proxy for
// http://, https_proxy or HTTPS_PROXY for https://, else all_proxy or
// ALL_PROXY), unless no_proxy (or NO_PROXY) names the host; credentials in it
// are left out. Nothing when the URL is fetched directly.
std::optional<std::string> ProxyFor(const std::string& URL);

// Whether a failed page got no HTTP answer at all: no status came, and
// libcurl gave up on resolving, connecting, the TLS handshake, the proxy or
// the server's first bytes (or those bytes were not HTTP).
bool GotNoAnswer(const FetchResult& Page);

// A bulletin that did not answer the crawl's first request.
struct Unreachable {
  std::string HostPort;              // "bulletin.example.edu:80"
  std::optional<std::string> Proxy;  // the proxy the request went through
  std::string Reason;                // libcurl's words for the failure

  // "the server at host:port could not be reached (reason)", with the proxy when there was one.
  std::string Sentence() const;
};

// What to say of URL's first page when it got no HTTP answer.
Unreachable UnreachableFrom(const std::string& URL, const FetchResult& Page);

}  // namespace zelkor
