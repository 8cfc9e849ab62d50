// A site's robots.txt (RFC 9309), read for one crawler: which paths it may
// fetch, and the Crawl-delay the site asks of it. Pure: no I/O.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The product token the crawler's rules are looked up by.
inline constexpr const char* kRobotsProductToken = "zelkor";

class RobotsRules {
 public:
  // Every path allowed: a robots.txt that is missing (4xx) or empty.
  static RobotsRules AllowAll() { return RobotsRules(); }
  // Every path disallowed: a robots.txt the site could not serve (5xx, no answer).
  static RobotsRules DisallowAll();
  // The rules of the groups whose user-agent names ProductToken (compared
  // without regard to case, the name being the value's leading letters, "_"
  // and "-"), all merged; else those of the "*" groups; else none. Only the
  // first 500 KiB are read.
  static RobotsRules Parse(std::string_view Text, std::string_view ProductToken = kRobotsProductToken);

  // Whether PathAndQuery ("/a/b?c", as in the request line) may be fetched:
  // the longest pattern that matches it decides, Allow winning a tie; none
  // matching allows it. "/robots.txt" is always allowed.
  bool Allows(std::string_view PathAndQuery) const;

  // The group's Crawl-delay (seconds, fractions allowed), when it gives one.
  std::optional<std::chrono::milliseconds> CrawlDelay() const { return CrawlDelay_; }

 private:
  struct Rule {
    bool Allow = false;
    std::string Pattern;  // normalised as a path is (NormalisedPath)
  };
  std::vector<Rule> Rules_;
  std::optional<std::chrono::milliseconds> CrawlDelay_;
};

// Path and query compared in one spelling: percent-encodings of unreserved
// characters (letters, digits, "-", ".", "_", "~") decoded, other
// percent-encodings in upper case, and bytes outside printable US-ASCII
// percent-encoded. Reserved characters are left as they are written, but for
// "*" and "$", which a pattern can only name percent-encoded.
std::string NormalisedPath(std::string_view Path);

// Whether Pattern (normalised; "*" any run of bytes, a final "$" the end)
// matches the start of Path (normalised).
bool RobotsPatternMatches(std::string_view Pattern, std::string_view Path);

// The origin of an http:// or https:// URL ("https://host:port", as written)
// and its path and query ("/" when it has none); nullopt for another URL.
struct UrlOrigin {
  std::string Origin;
  std::string PathAndQuery;
};
std::optional<UrlOrigin> SplitOrigin(std::string_view URL);

}  // namespace zelkor
