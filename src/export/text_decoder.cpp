#include "export/text_decoder.h"

#include <cerrno>

#include "text/utf8.h"

namespace zelkor::exporting {

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

}  // namespace

void AppendUtf8(char32_t Code, std::string& Out) {
  if (Code < 0x80) {
    Out.push_back(static_cast<char>(Code));
  } else if (Code < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else if (Code < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  }
}

TextDecoder::TextDecoder(const std::string& Encoding)
    : Iconv_(iconv_open("UTF-8", Encoding.empty() ? "WINDOWS-1252" : Encoding.c_str())),
      GuessUtf8_(Encoding.empty()) {
  if (Iconv_ == reinterpret_cast<iconv_t>(-1)) {
    throw UnknownEncoding("no encoding is called '" + Encoding +
                          "' here; iconv --list shows the names, such as WINDOWS-1252, ISO-8859-2 or UTF-8");
  }
}

TextDecoder::~TextDecoder() {
  (void)iconv_close(Iconv_);
}

void TextDecoder::Decode(std::string_view Bytes, std::string& Out) {
  if (!GuessUtf8_) {
    Convert(Bytes, Out);
    return;
  }
  size_t At = 0;
  while (At < Bytes.size()) {
    // The longest stretch of well-formed UTF-8 (ASCII included) goes as it is.
    size_t End = At;
    while (End < Bytes.size()) {
      if (Bytes[End] == '\0') break;  // decoded below, into the replacement character
      const size_t Length = Utf8CharacterLength(Bytes, End);
      if (Length == 0) break;
      End += Length;
    }
    Out.append(Bytes.substr(At, End - At));
    At = End;
    // Then the bytes that are not, up to the next well-formed character.
    while (End < Bytes.size() && (Bytes[End] == '\0' || Utf8CharacterLength(Bytes, End) == 0)) ++End;
    Convert(Bytes.substr(At, End - At), Out);
    At = End;
  }
}

void TextDecoder::Convert(std::string_view Bytes, std::string& Out) {
  // Back to the initial state: an earlier value's stray byte must not shift this one.
  (void)iconv(Iconv_, nullptr, nullptr, nullptr, nullptr);
  char* In = const_cast<char*>(Bytes.data());
  size_t InLeft = Bytes.size();
  char Buffer[256];
  const size_t Start = Out.size();
  while (InLeft > 0) {
    char* Next = Buffer;
    size_t Room = sizeof Buffer;
    const size_t Done = iconv(Iconv_, &In, &InLeft, &Next, &Room);
    Out.append(Buffer, static_cast<size_t>(Next - Buffer));
    if (Done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte the encoding does not define (EILSEQ), or a character cut off at
    // the end of the value (EINVAL): one replacement character for the byte.
    Out.append(kReplacement);
    ++In;
    --InLeft;
    (void)iconv(Iconv_, nullptr, nullptr, nullptr, nullptr);
  }
  // A stateful encoding's return to its initial shift state.
  char* Next = Buffer;
  size_t Room = sizeof Buffer;
  (void)iconv(Iconv_, nullptr, nullptr, &Next, &Room);
  Out.append(Buffer, static_cast<size_t>(Next - Buffer));
  // No cell can hold a zero character.
  for (size_t Zero = Out.find('\0', Start); Zero != std::string::npos; Zero = Out.find('\0', Zero)) {
    Out.replace(Zero, 1, kReplacement);
  }
}

}  // namespace zelkor::exporting
