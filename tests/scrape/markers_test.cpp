#include "scrape/markers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string_view>

namespace zelkor {
namespace {

using namespace std::string_view_literals;

TEST(CopyText, ClampsIndexAndCount) {
  struct Case {
    std::string_view text;
    int32_t index;
    int32_t count;
    std::string_view expected;
  };
  constexpr std::array kCases = {
      Case{"window", 0, 3, "win"},
      Case{"window", 1, 3, "win"},  // an Index below 1 keeps the full Count
      Case{"window", -2, 3, "win"},
      Case{"window", INT32_MIN, 2, "wi"},
      Case{"window", 5, 10, "ow"},
      Case{"window", 6, 1, "w"},
      Case{"window", 7, 1, ""},
      Case{"window", 2, -1, ""},
      Case{"window", 2, 0, ""},
      Case{"window", 2, INT32_MAX, "indow"},
      Case{"window", INT32_MAX, 1, ""},
      Case{"", 1, 5, ""},
      Case{"", 0, 0, ""},
      Case{"a\0b"sv, 1, 3, "a\0b"sv},  // a zero byte is copied like any other
  };
  for (const auto& [text, index, count, expected] : kCases) {
    EXPECT_EQ(CopyText(text, index, count), expected) << "index " << index << " count " << count;
  }
}

TEST(FindFrom, FindsFirstMarkerAtOrAfterStart) {
  struct Case {
    std::string_view marker;
    std::string_view text;
    int32_t start;
    int32_t expected;
  };
  constexpr std::array kCases = {
      Case{"y", "xyzxyz", 1, 2},
      Case{"y", "xyzxyz", 3, 5},
      Case{"y", "xyzxyz", 0, 2},
      Case{"y", "xyzxyz", -5, 2},
      Case{"y", "xyzxyz", INT32_MIN, 2},
      Case{"y", "xyzxyz", 7, 0},
      Case{"y", "xyzxyz", INT32_MAX, 0},
      Case{"z", "xyzxyz", 6, 6},   // Start = Length finds a one-byte marker there
      Case{"yz", "xyzxyz", 6, 0},  // ... and nothing longer
      Case{"xyz", "xyzxyz", 2, 4},
      Case{"xyzw", "xyz", 1, 0},
      Case{"Y", "xyzxyz", 1, 0},  // case-sensitive
      Case{"z", "", 1, 0},
      // An empty marker gives 1, not Start, while Start lies inside the text.
      Case{"", "xyz", -3, 1},
      Case{"", "xyz", 1, 1},
      Case{"", "xyz", 3, 1},
      Case{"", "xyz", 4, 0},
      Case{"", "xyz", 9, 0},
      Case{"", "", 1, 0},
      Case{"", "", 0, 0},
  };
  for (const auto& [marker, text, start, expected] : kCases) {
    EXPECT_EQ(FindFrom(marker, text, start), expected)
        << "marker '" << marker << "' in '" << text << "' from " << start;
  }
}

TEST(FindFrom, SearchAreaEndsAtFirstZeroByteFromStart) {
  struct Case {
    std::string_view marker;
    std::string_view text;
    int32_t start;
    int32_t expected;
  };
  constexpr std::array kCases = {
      Case{"c", "ab\0c"sv, 1, 0},       // the zero byte ends the area
      Case{"c", "ab\0c"sv, 3, 0},       // ... also when Start is the zero byte itself
      Case{"c", "ab\0c"sv, 4, 4},       // a zero byte before Start does not matter
      Case{"ab", "ab\0ab"sv, 1, 1},     // a match wholly before the zero byte counts
      Case{"ab", "xa\0b"sv, 1, 0},      // one that reaches the zero byte does not
      Case{"b\0c"sv, "ab\0c"sv, 1, 0},  // nor one that contains it
      Case{"a", "\0a"sv, 1, 0},        Case{"a", "\0a"sv, 2, 2},
      Case{"b", "a\0b\0b"sv, 3, 3},    Case{"", "\0a"sv, 1, 1},  // the empty marker still gives 1
  };
  for (const auto& [marker, text, start, expected] : kCases) {
    EXPECT_EQ(FindFrom(marker, text, start), expected) << "from " << start;
  }
}

TEST(ExtractField, TextBetweenOpenAndCloseAfterLabel) {
  constexpr std::string_view kNameAge = "Name: <b>Ann</b> Age: <b>30</b>";
  struct Case {
    std::string_view label;
    std::string_view open;
    std::string_view close;
    std::string_view text;
    int32_t start;
    std::string_view expected;
  };
  constexpr std::array kCases = {
      Case{"Name:", "<b>", "</b>", kNameAge, 1, "Ann"},
      Case{"Age:", "<b>", "</b>", kNameAge, 1, "30"},
      Case{"Size:", "<b>", "</b>", kNameAge, 1, ""},  // label missing
      Case{"Name:", "<b>", "</b>", kNameAge, 3, ""},  // label lies before Start
      Case{"", "<b>", "</b>", kNameAge, 15, "Ann"},   // empty label: from position 1
      Case{"", "<b>", "</b>", kNameAge, 99, ""},      // ... unless Start is past the end
      Case{"Name:", "<b>", "<b>", kNameAge, 1, ""},   // Close found at the Open itself
      // The Open is searched from the label's own position, so it is found inside it.
      Case{"<td>Name</td>", "<td>", "</td>", "<tr><td>Name</td><td>Ann</td></tr>", 1, "Name"},
      Case{"Name:", "<i>", "</b>", kNameAge, 1, ""},             // Open missing
      Case{"Name:", "<b>", "</i>", kNameAge, 1, ""},             // Close missing
      Case{"Name:", "<b>", "</b>", "Name: </b>x<b>Ann", 1, ""},  // Close only before Open
      Case{"Name:", "<b>", "b>", "Name: <b>Ann</b>", 1, ""},     // Close begins inside Open
      Case{"Name:", "<b>", "</b>", "Name: <b></b>", 1, ""},      // Open directly before Close
      Case{"Name:", "<b>", "</b>", "Name: <b> A\r\n<i>x</i> </b>", 1, " A\r\n<i>x</i> "},  // raw
      Case{"Name:", "<b>", "</b>", "Name: <b>A\0B</b>"sv, 1, ""},  // Close beyond a zero byte
      Case{"Name:", "<b>", "</b>", "", 1, ""},
  };
  for (const auto& [label, open, close, text, start, expected] : kCases) {
    EXPECT_EQ(ExtractField(label, open, close, text, start), expected)
        << "label '" << label << "' in '" << text << "' from " << start;
  }
}

TEST(StripTags, RemovesTagsAndFoldsWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  constexpr std::array kCases = {
      Case{"  <b>Intro  to</b>\r\n <i>CS</i>  ", "Intro to CS"},
      Case{"a<b>b", "ab"},   // a tag joins its neighbours
      Case{"x > y", "x y"},  // a '>' without '<' is dropped
      Case{"a>b", "ab"},
      Case{"a<b", "a"},  // an unclosed tag drops the rest
      Case{"<p> </p>", ""},
      Case{" \t\r\n<br> <hr>\v ", ""},  // only white space and tags
      Case{"", ""},
      Case{"a\xA0"
           "b",
           "a\xA0"
           "b"},  // bytes from 128 on are visible
      Case{"\xFF", "\xFF"},
      Case{"A &amp; B", "A &amp; B"},  // entities are not decoded
      Case{"a <i> </i> b", "a b"},     // one blank where tags stand inside the run
      Case{"a<br>\nb", "a b"},
      Case{"<a title=\"x>y\">z</a>", "y\"z"},  // quotes get no special treatment
      Case{"<b a='1  2'>x</b>", "x"},          // white space inside a tag counts for nothing
      Case{"a\0b"sv, "a b"},                   // bytes 0 to 32 are white space
      Case{"a\x1F"
           "b",
           "a b"},
      Case{"a!b", "a!b"},  // 33 is visible
      Case{"a\x01\x02 \x03z", "a z"},
  };
  for (const auto& [text, expected] : kCases) {
    EXPECT_EQ(StripTags(text), expected) << "'" << text << "'";
  }
}

TEST(LeadingDigits, TakesDigitRunAtStart) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  constexpr std::array kCases = {
      Case{"42 (max 50)", "42"},
      Case{" 42", ""},  // leading blanks are not skipped
      Case{"007", "007"},
      Case{"", ""},
      Case{"12\0"
           "3"sv,
           "12"},
      Case{"-5", ""},
      Case{"+5", ""},
      Case{"3.14", "3"},
      Case{"9<b>", "9"},
      Case{"<b>9", ""},
      Case{"\xB2", ""},  // only '0' to '9'
      Case{"1234567890x", "1234567890"},
  };
  for (const auto& [text, expected] : kCases) {
    EXPECT_EQ(LeadingDigits(text), expected) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace zelkor
