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
};

}  // namespace zelkor
