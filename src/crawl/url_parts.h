// libcurl's URL parser, owned: the one way this code takes a URL apart.
#pragma once

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelkor {

struct UrlDeleter {
  void operator()(CURLU* Handle) const { curl_url_cleanup(Handle); }
};
using UniqueUrl = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL, or nothing when it has none.
inline std::optional<std::string> UrlPart(CURLU* Handle, CURLUPart Part, unsigned Flags = 0) {
  char* Value = nullptr;
  if (curl_url_get(Handle, Part, &Value, Flags) != CURLUE_OK || !Value) return std::nullopt;
  std::string Text = Value;
  curl_free(Value);
  return Text;
}

// Text with its ASCII letters in lower case: URL schemes and host names compare so.
inline std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& c : Result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Result;
}

}  // namespace zelkor
