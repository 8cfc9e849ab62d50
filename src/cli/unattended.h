// What the companion needs for unattended runs beyond the crawl itself: telling
// an unreachable server from a failed page, checking the URLs it is given, and
// the summary a script reads (JSON).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crawl/crawl_host.h"
#include "net/fetch_result.h"

namespace zelkor::cli {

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
// the server's first bytes.
bool GotNoAnswer(const FetchResult& Page);

// Why Text cannot be a URL to crawl, or nothing when it is an absolute
// http:// or https:// URL with a host and without spaces or control bytes.
std::optional<std::string> URLProblem(const std::string& Text);

// Text as the contents of a JSON string (without the quotes): quotes,
// backslashes and control bytes escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonEscaped(const std::string& Text);

// The companion's summary for scripts, written when the crawl ends.
struct RunSummary {
  CrawlProgress Tally;  // rows, skipped, failed downloads, error pages, pages, unchanged
  double Seconds = 0;
  std::string Outcome;  // created, replaced, kept or partial
  std::string Output;
  std::optional<std::string> Partial;
  int ExitStatus = 0;
};

// One JSON object, one line, with a line feed.
std::string SummaryJson(const RunSummary& Summary);

// Writes Text to Path through a temporary file beside it, renamed over it once
// flushed to disk; the error in words, or nothing.
std::optional<std::string> WriteFileSafely(const std::string& Path, const std::string& Text);

// $XDG_CACHE_HOME/zelkor/pages, else ~/.cache/zelkor/pages: where the window
// keeps its pages too.
std::string DefaultCacheFolder();

}  // namespace zelkor::cli
