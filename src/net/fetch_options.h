// The settings every transfer of a crawl shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "zelkor_version.h"

namespace zelkor {

struct FetchOptions {
  // A connect (TLS handshake included) that takes longer than this fails.
  std::chrono::milliseconds ConnectTimeout{60'000};
  // A transfer that receives fewer than MinBytesPerSecond on average over this
  // long fails as timed out; silence for that long is the plainest case.
  std::chrono::milliseconds SlowWindow{60'000};
  int64_t MinBytesPerSecond = 100;
  // A page larger than this is abandoned as a failed download.
  int64_t MaxPageSize = int64_t{64} << 20;
  std::string UserAgent = "zelkor " ZELKOR_VERSION;
  // Certificates an HTTPS server's must chain to: a PEM file (it replaces
  // libcurl's bundle) and a folder of hashed ones. Empty: libcurl's default.
  std::string CaFile;
  std::string CaPath;
  // Failed transfers that may pass on another try are tried this many more times.
  int Retries = 0;
  // At least this long between one response and the next request.
  std::chrono::milliseconds Wait{0};

  // The politeness options; each is off unless asked for, and then the
  // requests are those of a crawl without it but for what it adds.
  // Ask for compressed bodies (Accept-Encoding: whatever libcurl can decode).
  // The body, the size limit and the page cache are the decoded bytes.
  bool Compressed = false;
  // Not empty: sent as the From header of every request (an e-mail address).
  std::string From;
  // Not empty: "(+Contact)" is added to the User-Agent (a URL saying who crawls).
  std::string Contact;
  // The wait follows the server's response times (AutoWaitNext in
  // net/transfer.h), from Wait up to AutoWaitMax.
  bool AutoWait = false;
  std::chrono::milliseconds AutoWaitMax{60'000};
};

// The User-Agent header the options give: UserAgent, and "(+Contact)" after it.
inline std::string UserAgentHeader(const FetchOptions& Options) {
  if (Options.Contact.empty()) return Options.UserAgent;
  return Options.UserAgent + " (+" + Options.Contact + ")";
}

}  // namespace zelkor
