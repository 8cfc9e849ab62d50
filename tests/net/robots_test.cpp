/*
 * Feeds robots.txt text and a crawler name to RobotsRules::Parse, then asks the resulting rules
 * about one path after another and compares each verdict with a table. Calls that leave the name
 * out expect the groups for zelkor to apply. The path spelling and the URL split that such a
 * lookup rests on are compared directly with expected strings. The tests share nothing but
 * constant text, so they may run in any order.
 */
#include "net/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelkor {
namespace {

using namespace std::chrono_literals;

// Holds bare pointers, so a path built at run time must outlive the ExpectVerdicts call; the
// tables here use literals.
struct Case {
  const char* Path;
  bool Allowed;
};

// Failures are reported at the line in this helper, so What is what leads back to the calling
// table. EXPECT rather than ASSERT lets the remaining paths still be checked after a wrong
// verdict.
void ExpectVerdicts(const RobotsRules& Rules, const std::vector<Case>& Cases, const std::string& What) {
  for (const Case& Each : Cases)
    EXPECT_EQ(Rules.Allows(Each.Path), Each.Allowed) << What << ": " << Each.Path;
}

// The example file of RFC 9309 (5.1), read by each of its crawlers.
constexpr const char* kExample = R"(User-Agent: *
Disallow: *.gif$
Disallow: /example/
Allow: /publications/

User-Agent: foobot
Disallow:/
Allow:/example/page.html
Allow:/example/allowed.gif

User-Agent: barbot
User-Agent: bazbot
Disallow: /example/page.html

User-Agent: quxbot

EOF
)";

TEST(RobotsTest, TheExampleFileForEachCrawler) {
  // "/example/page.html" matches both "/" (1 character) and the Allow (18 characters), so the
  // Allow wins. "/publications/" is refused although the "*" group allows it: a crawler with its
  // own group takes nothing from "*". "/robots.txt" stays allowed even under "Disallow:/".
  ExpectVerdicts(RobotsRules::Parse(kExample, "foobot"),
                 {{"/", false},
                  {"/example/page.html", true},
                  {"/example/allowed.gif", true},
                  {"/example/other.html", false},
                  {"/publications/", false},
                  {"/robots.txt", true}},
                 "foobot");
  // Two user-agent lines, one group; the "*" group is not theirs.
  for (const char* Bot : {"barbot", "BazBot"})
    ExpectVerdicts(RobotsRules::Parse(kExample, Bot),
                   {{"/example/page.html", false}, {"/example/", true}, {"/a.gif", true}}, Bot);
  // A group with no rule allows everything.
  ExpectVerdicts(RobotsRules::Parse(kExample, "quxbot"), {{"/example/page.html", true}, {"/", true}},
                 "quxbot");
  // Any other crawler follows "*".
  ExpectVerdicts(RobotsRules::Parse(kExample, "zelkor"),
                 {{"/", true},
                  {"/a/b.gif", false},
                  {"/a/b.gif?x", true},  // "$" ends the match
                  {"/example/", false},
                  {"/example/x", false},
                  {"/publications/", true},
                  {"/publications/x.gif", true}},  // the longer Allow wins
                 "zelkor");
}

TEST(RobotsTest, LongestMatchAllowOnTieAndPatterns) {
  // RFC 9309 5.2: the most specific match wins.
  ExpectVerdicts(
      RobotsRules::Parse("User-Agent: zelkor\nAllow: /example/page/\n"
                         "Disallow: /example/page/disallowed.gif\n"),
      {{"/example/page/", true}, {"/example/page/disallowed.gif", false}, {"/example/page/x", true}}, "5.2");
  // Equal length: Allow, whichever comes first.
  for (const char* Text :
       {"User-agent: *\nDisallow: /page\nAllow: /page\n", "User-agent: *\nAllow: /page\nDisallow: /page\n"})
    ExpectVerdicts(RobotsRules::Parse(Text), {{"/page", true}, {"/pages", true}}, Text);
  // "*" also runs across slashes, so "/this/a/b/exactly" is caught, and it may stand for nothing,
  // so "/fish" is too. For "/fish.html" the Allow (11 characters) beats "/fish*" (6); with "?x"
  // added, "$" stops the Allow from matching and only the Disallow is left.
  ExpectVerdicts(RobotsRules::Parse("User-agent: *\nDisallow: /this/*/exactly$\nDisallow: /*.php\n"
                                    "Disallow: /fish*\nAllow: /fish.html$\n"),
                 {{"/this/a/b/exactly", false},
                  {"/this/exactly", true},  // "/*/" needs two slashes
                  {"/this/a/exactly/more", true},
                  {"/index.php", false},
                  {"/x/y.php?z", false},
                  {"/x.PHP", true},  // paths are compared case-sensitively
                  {"/fish", false},
                  {"/fish.html", true},  // the longer Allow, for exactly this path
                  {"/fish.html?x", false},
                  {"/Fish", true}},
                 "patterns");
  // Empty values: a Disallow of nothing disallows nothing.
  ExpectVerdicts(RobotsRules::Parse("User-agent: *\nDisallow:\n"), {{"/", true}}, "empty");
  // Refusing everything still leaves "/robots.txt" allowed, the same exception as for a parsed
  // "Disallow: /".
  ExpectVerdicts(RobotsRules::DisallowAll(), {{"/", false}, {"/a", false}, {"/robots.txt", true}}, "all");
  ExpectVerdicts(RobotsRules::AllowAll(), {{"/", true}, {"/a", true}}, "none");
}

TEST(RobotsTest, PercentEncodingComparedInOneSpelling) {
  // RFC 9309 2.2.2's table: what each path is matched as.
  const struct {
    const char* Path;
    const char* Matched;
  } Spellings[] = {
      {"/foo/bar?baz=quz", "/foo/bar?baz=quz"},
      {"/foo/bar/\xE3\x83\x84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%E3%83%84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%e3%83%84", "/foo/bar/%E3%83%84"},
      {"/foo/bar/%62%61%7A", "/foo/bar/baz"},
      {"/foo/bar?baz=https%3A%2F%2Ffoo.bar", "/foo/bar?baz=https%3A%2F%2Ffoo.bar"},
      {"/a*b$", "/a%2Ab%24"},
  };
  // Raw non-ASCII bytes become escapes, hex digits become upper case, and escaped letters are
  // decoded. "%3A" and "%2F" stay escaped, since decoding them would turn data into delimiters. A
  // literal "*" or "$" in a path is escaped, which keeps it apart from the pattern signs.
  for (const auto& Each : Spellings) EXPECT_EQ(NormalisedPath(Each.Path), Each.Matched) << Each.Path;
  // Rules and paths must both be normalised, or "/%7Ejoe/" would miss "/~joe/index.html". The
  // rule's "%2A" means a real star: it catches "file-with-a-*.html" but not "file-with-a-x.html",
  // which a bare "*" would catch.
  ExpectVerdicts(RobotsRules::Parse("User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\nDisallow: /%7Ejoe/\n"
                                    "Disallow: /path/file-with-a-%2A.html\n"),
                 {{"/foo/bar/%E3%83%84", false},
                  {"/foo/bar/%e3%83%84", false},
                  {"/~joe/index.html", false},
                  {"/%7ejoe/index.html", false},
                  {"/path/file-with-a-*.html", false},
                  {"/path/file-with-a-x.html", true}},
                 "encodings");
}

TEST(RobotsTest, GroupsCrawlDelayAndLineForms) {
  // Our groups merge; "*" is only the fallback; the name is the value's token.
  const char* Text =
      "\xEF\xBB\xBF# comment\r\n"
      "user-agent: other\r\ndisallow: /\r\n\r\n"
      "User-Agent: Zelkor/1.1 (+https://example.org)\r\nDisallow: /a # not /a#\r\nCrawl-delay: 0.2\r\n"
      "Sitemap: https://example.org/sitemap.xml\r\n"
      "User-agent: *\r\nDisallow: /b\r\nCrawl-delay: 30\r\n"
      "USER-AGENT: ZELKOR\r\nDISALLOW: /c\r\n";
  // The byte order mark and the CRLF endings must not leak into names or values. "Zelkor/1.1
  // (...)" and "ZELKOR" both count as zelkor, so "/a" and "/c" come from two separate groups.
  const RobotsRules Ours = RobotsRules::Parse(Text);
  ExpectVerdicts(Ours, {{"/a", false}, {"/b", true}, {"/c", false}, {"/d", true}}, "zelkor");
  // The fraction has to survive: 0.2 seconds is 200 ms, and the 30 of the "*" group must not
  // replace it.
  EXPECT_EQ(Ours.CrawlDelay(), 200ms);
  const RobotsRules Theirs = RobotsRules::Parse(Text, "nobot");
  ExpectVerdicts(Theirs, {{"/a", true}, {"/b", false}}, "nobot");
  EXPECT_EQ(Theirs.CrawlDelay(), 30s);
  // A token that only begins with ours is another crawler's.
  ExpectVerdicts(RobotsRules::Parse("User-agent: zelkorbot\nDisallow: /\n"), {{"/", true}}, "zelkorbot");
  // A delay that is no number is none; a huge one is held to an hour.
  EXPECT_FALSE(RobotsRules::Parse("User-agent: *\nCrawl-delay: soon\n").CrawlDelay());
  // The exponent must be read too: stopping after the "1" would give one second instead of the
  // ceiling.
  EXPECT_EQ(RobotsRules::Parse("User-agent: *\nCrawl-delay: 1e9\n").CrawlDelay(), 3600s);
  // No delay is an empty result, distinct from a delay of zero, so callers must test it before
  // using the value.
  EXPECT_FALSE(RobotsRules::Parse("").CrawlDelay());
}

TEST(RobotsTest, OriginAndPath) {
  const struct {
    const char* URL;
    const char* Origin;
    const char* Path;
  } Cases[] = {
      {"http://127.0.0.1:8080/cu/bulletin/?a=b#top", "http://127.0.0.1:8080", "/cu/bulletin/?a=b"},
      {"HTTPS://Bulletin.Example.EDU", "https://bulletin.example.edu", "/"},
      {"https://user:pw@host/x", "https://host", "/x"},
      {"http://host?q", "http://host", "/?q"},
  };
  for (const auto& Each : Cases) {
    const auto Split = SplitOrigin(Each.URL);
    // ASSERT, because the next lines dereference Split.
    ASSERT_TRUE(Split) << Each.URL;
    EXPECT_EQ(Split->Origin, Each.Origin) << Each.URL;
    EXPECT_EQ(Split->PathAndQuery, Each.Path) << Each.URL;
  }
  // Another scheme, or none, gives an empty result rather than a guessed origin.
  EXPECT_FALSE(SplitOrigin("ftp://host/x"));
  EXPECT_FALSE(SplitOrigin("host/x"));
}

}  // namespace
}  // namespace zelkor
