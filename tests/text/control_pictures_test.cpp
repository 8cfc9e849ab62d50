/*
 * Runs a table of byte strings through WithControlPictures and compares each result with the exact
 * text expected. Every case passes a line feed as the second argument, and the expected strings
 * keep that byte while the carriage return, escape and NUL become pictures. A failing case prints
 * its name, and the loop goes on to the rest.
 */
#include "text/control_pictures.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

// What a terminal is shown for each kind of byte: controls as pictures or
// escapes, every character of well-formed UTF-8 as it is.
TEST(ControlPictures, EveryControlIsShownAndEveryCharacterKept) {
  const struct {
    const char* name;
    // A std::string because the first case holds a NUL: its length, 10, is given so that the NUL
    // and the b after it are not cut off.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"C0 and DEL", std::string("a\x1b]0;x\x07\x7f\0b", 10), "a\u241b]0;x\u2407\u2421\u2400b"},
      {"the line feed a report keeps", "one\ntwo\r\n", "one\ntwo\u240d\n"},
      {"C1 in UTF-8",
       "\xc2\x9b"
       "2J \xc2\x80 \xc2\x9f",
       "\\xc2\\x9b2J \\xc2\\x80 \\xc2\\x9f"},
      {"lone bytes 80 to 9F",
       "\x9b"
       "2J \x80 \x9f \x85",
       "\\x9b2J \\x80 \\x9f \\x85"},
      {"U+00A0 and on are characters", "\xc2\xa0 caf\xc3\xa9", "\xc2\xa0 caf\xc3\xa9"},
      {"continuation bytes 80 to 9F inside a character", "\xe2\x82\xac \xf0\x9f\x93\x85 \xed\x9f\xbf",
       "\xe2\x82\xac \xf0\x9f\x93\x85 \xed\x9f\xbf"},
      {"Latin-1 and other lone bytes A0 to FF", "caf\xe9 \xa0 \xff", "caf\xe9 \xa0 \xff"},
      {"a character cut short", "\xe2\x82", "\xe2\\x82"},
      {"a lead byte before a C1 character", "\xc2\xc2\x9b", "\xc2\\xc2\\x9b"},
      {"a lead byte at the end", "x\xc2", "x\xc2"},
      {"overlong forms", "\xc0\x80 \xe0\x80\x80", "\xc0\\x80 \xe0\\x80\\x80"},
      {"surrogates", "\xed\xa0\x80", "\xed\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
  };
  for (const auto& [name, bytes, shown] : cases) EXPECT_EQ(WithControlPictures(bytes, "\n"), shown) << name;
}

}  // namespace
}  // namespace zelkor
