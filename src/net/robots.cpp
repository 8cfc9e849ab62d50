#include "net/robots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelkor {
namespace {

// RFC 9309 asks a crawler to read at least this much of a robots.txt.
constexpr size_t kReadLimit = 500 * 1024;

char Lower(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool EqualNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return Lower(X) == Lower(Y); });
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool Unreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
         C == '_' || C == '~';
}

void AppendEncoded(std::string& Out, unsigned char C) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Out += '%';
  Out += kHex[C >> 4];
  Out += kHex[C & 15];
}

// Pattern: "*" and "$" keep their meaning; in a path they are bytes like others.
std::string Normalised(std::string_view Text, bool Pattern) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto C = static_cast<unsigned char>(Text[i]);
    if (C == '%' && i + 2 < Text.size() && HexValue(Text[i + 1]) >= 0 && HexValue(Text[i + 2]) >= 0) {
      const auto Decoded = static_cast<unsigned char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2]));
      if (Unreserved(Decoded)) {
        Out += static_cast<char>(Decoded);
      } else {
        AppendEncoded(Out, Decoded);
      }
      i += 2;
    } else if (C <= 0x20 || C >= 0x7f || (!Pattern && (C == '*' || C == '$'))) {
      AppendEncoded(Out, C);
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return Text;
}

// The product token a user-agent line names: its leading letters, "_" and "-".
std::string_view ProductName(std::string_view Value) {
  size_t End = 0;
  while (End < Value.size() &&
         ((Value[End] >= 'a' && Value[End] <= 'z') || (Value[End] >= 'A' && Value[End] <= 'Z') ||
          Value[End] == '_' || Value[End] == '-'))
    ++End;
  return Value.substr(0, End);
}

// Seconds, as a robots.txt writes them ("10", "0.5"); nothing for anything else.
std::optional<std::chrono::milliseconds> DelayOf(std::string_view Value) {
  if (Value.empty() || Value.size() > 20) return std::nullopt;
  const std::string Text(Value);
  double Seconds = 0;
  char Rest = 0;
  if (std::sscanf(Text.c_str(), "%lf%c", &Seconds, &Rest) != 1 || !std::isfinite(Seconds) || Seconds < 0)
    return std::nullopt;
  // --wait's own ceiling: a site cannot make one request an hour's wait longer.
  Seconds = std::min(Seconds, 3600.0);
  return std::chrono::milliseconds(std::llround(Seconds * 1000));
}

}  // namespace

std::string NormalisedPath(std::string_view Path) {
  return Normalised(Path, false);
}

bool RobotsPatternMatches(std::string_view Pattern, std::string_view Path) {
  // A pattern matches a path's start: as if it ended in "*", unless it ends in "$".
  const bool Anchored = !Pattern.empty() && Pattern.back() == '$';
  if (Anchored) Pattern.remove_suffix(1);
  size_t P = 0;
  size_t S = 0;
  size_t Star = std::string_view::npos;  // the last "*" seen, and where its run began
  size_t Mark = 0;
  while (S < Path.size()) {
    if (P < Pattern.size() && Pattern[P] == '*') {
      Star = P++;
      Mark = S;
    } else if (P < Pattern.size() && Pattern[P] == Path[S]) {
      ++P;
      ++S;
    } else if (P == Pattern.size() && !Anchored) {
      return true;
    } else if (Star != std::string_view::npos) {
      P = Star + 1;
      S = ++Mark;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && Pattern[P] == '*') ++P;
  return P == Pattern.size();
}

RobotsRules RobotsRules::DisallowAll() {
  RobotsRules Rules;
  Rules.Rules_.push_back({false, "/"});
  return Rules;
}

RobotsRules RobotsRules::Parse(std::string_view Text, std::string_view ProductToken) {
  Text = Text.substr(0, kReadLimit);
  RobotsRules Mine;
  RobotsRules Anyone;
  bool MineFound = false;
  bool AnyoneFound = false;
  // The group being read: whether it is ours or "*"'s, and whether a rule has
  // come (a user-agent line after one starts the next group).
  bool ForMe = false;
  bool ForAnyone = false;
  bool InRules = false;
  size_t Start = 0;
  // A byte-order mark before the first line is no part of it.
  if (Text.substr(0, 3) == "\xEF\xBB\xBF") Start = 3;
  while (Start < Text.size()) {
    size_t End = Text.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) End = Text.size();
    std::string_view Line = Text.substr(Start, End - Start);
    Start = End + 1;
    if (const size_t Hash = Line.find('#'); Hash != std::string_view::npos) Line = Line.substr(0, Hash);
    const size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos) continue;
    const std::string_view Key = Trim(Line.substr(0, Colon));
    const std::string_view Value = Trim(Line.substr(Colon + 1));
    if (EqualNoCase(Key, "user-agent")) {
      if (InRules) ForMe = ForAnyone = InRules = false;
      if (Value == "*") {
        ForAnyone = AnyoneFound = true;
      } else if (!ProductToken.empty() && EqualNoCase(ProductName(Value), ProductToken)) {
        ForMe = MineFound = true;
      }
      continue;
    }
    const bool Allow = EqualNoCase(Key, "allow");
    const bool Disallow = EqualNoCase(Key, "disallow");
    const bool Delay = EqualNoCase(Key, "crawl-delay");
    if (!Allow && !Disallow && !Delay) continue;  // sitemap and the like belong to no group
    InRules = true;
    for (RobotsRules* Into : {ForMe ? &Mine : nullptr, ForAnyone ? &Anyone : nullptr}) {
      if (!Into) continue;
      if (Delay) {
        if (const auto Asked = DelayOf(Value))
          Into->CrawlDelay_ = std::max(Into->CrawlDelay_.value_or(*Asked), *Asked);
      } else if (!Value.empty()) {
        // An empty Disallow disallows nothing; an empty Allow allows nothing more.
        Into->Rules_.push_back({Allow, Normalised(Value, true)});
      }
    }
  }
  if (MineFound) return Mine;
  if (AnyoneFound) return Anyone;
  return AllowAll();
}

bool RobotsRules::Allows(std::string_view PathAndQuery) const {
  const std::string Path = NormalisedPath(PathAndQuery);
  if (Path == "/robots.txt") return true;
  size_t Longest = 0;
  bool Allowed = true;
  bool Matched = false;
  for (const Rule& Each : Rules_) {
    if (!RobotsPatternMatches(Each.Pattern, Path)) continue;
    const size_t Length = Each.Pattern.size();
    if (!Matched || Length > Longest || (Length == Longest && Each.Allow)) {
      Allowed = Each.Allow;
      Longest = Length;
      Matched = true;
    }
  }
  return Allowed;
}

std::optional<UrlOrigin> SplitOrigin(std::string_view URL) {
  const size_t Scheme = URL.find("://");
  if (Scheme == std::string_view::npos) return std::nullopt;
  std::string Origin;
  for (const char C : URL.substr(0, Scheme)) Origin += Lower(C);
  if (Origin != "http" && Origin != "https") return std::nullopt;
  const size_t HostStart = Scheme + 3;
  size_t PathStart = URL.find_first_of("/?#", HostStart);
  if (PathStart == std::string_view::npos) PathStart = URL.size();
  Origin += "://";
  std::string_view Authority = URL.substr(HostStart, PathStart - HostStart);
  // A user name and password are no part of the site.
  if (const size_t At = Authority.rfind('@'); At != std::string_view::npos) Authority.remove_prefix(At + 1);
  for (const char C : Authority) Origin += Lower(C);
  std::string_view Rest = URL.substr(PathStart);
  if (const size_t Fragment = Rest.find('#'); Fragment != std::string_view::npos)
    Rest = Rest.substr(0, Fragment);
  std::string Path(Rest);
  if (Path.empty() || Path.front() != '/') Path.insert(0, "/");
  return UrlOrigin{std::move(Origin), std::move(Path)};
}

}  // namespace zelkor
