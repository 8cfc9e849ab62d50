// libcurl's URL parser, owned: the one way this code takes a URL apart.
#pragma once

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/curl_library.h"

namespace zelkor {

// A handle exists only once libcurl is loaded, so Curl() cannot throw here.
struct UrlDeleter {
  void operator()(CURLU* Handle) const { Curl().UrlCleanup(Handle); }
};
using UniqueUrl = std::unique_ptr<CURLU, UrlDeleter>;

// URL parsed, or null when it is not a URL (or libcurl cannot be loaded, in
// which case the checks before a crawl refused its URLs already).
inline UniqueUrl ParsedUrl(const std::string& URL) {
  try {
    UniqueUrl Handle(Curl().Url());
    if (Handle && Curl().UrlSet(Handle.get(), CURLUPART_URL, URL.c_str(), 0) == CURLUE_OK) return Handle;
  } catch (const LibraryUnavailable&) {
  }
  return nullptr;
}

// One part of a parsed URL, or nothing when it has none.
inline std::optional<std::string> UrlPart(CURLU* Handle, CURLUPart Part, unsigned Flags = 0) {
  char* Value = nullptr;
  if (Curl().UrlGet(Handle, Part, &Value, Flags) != CURLUE_OK || !Value) return std::nullopt;
  std::string Text = Value;
  Curl().Free(Value);
  return Text;
}

// Text with its ASCII letters in lower case: URL schemes and host names compare so.
inline std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& c : Result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Result;
}

}  // namespace zelkor
