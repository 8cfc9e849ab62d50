// Harvest bytes as UTF-8 text for people: the pages gave 8-bit bytes in
// whatever encoding their server used, and a spreadsheet wants Unicode.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zelkor::exporting {

// An encoding iconv does not know; the message names it.
class UnknownEncoding : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Turns one value's bytes into UTF-8. Without an encoding, each well-formed
// UTF-8 character stays as it is and every other byte is read as
// Windows-1252, so a bulletin written in either (or a value that mixes an
// old page's Latin-1 name with a new page's UTF-8 one) reads right. With an
// encoding (an iconv name, such as ISO-8859-2), every byte is read in it. A
// byte the encoding does not define (0x81 in Windows-1252) becomes U+FFFD,
// the replacement character, and so does a zero byte, which no cell can hold.
class TextDecoder {
 public:
  // Encoding empty: UTF-8, else Windows-1252. Raises UnknownEncoding.
  explicit TextDecoder(const std::string& Encoding = {});
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Appends Bytes, decoded, to Out.
  void Decode(std::string_view Bytes, std::string& Out);
  std::string Decode(std::string_view Bytes) {
    std::string Out;
    Decode(Bytes, Out);
    return Out;
  }

 private:
  // Appends Bytes read in the iconv encoding to Out.
  void Convert(std::string_view Bytes, std::string& Out);

  iconv_t Iconv_;
  bool GuessUtf8_;
};

// The UTF-8 form of code point Code.
void AppendUtf8(char32_t Code, std::string& Out);

}  // namespace zelkor::exporting
