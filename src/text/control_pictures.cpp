/*
 * Makes control characters visible in one pass over the bytes, copying other text unchanged. Bytes
 * from 0x80 up are measured with Utf8CharacterLength, so that a continuation byte inside a
 * character is not mistaken for a C1 control; lower bytes go through ControlPicture and the Keep
 * list.
 */
#include "text/control_pictures.h"

#include "text/utf8.h"

namespace zelkor {

namespace {

void AppendEscape(std::string& Shown, unsigned char Byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  Shown += "\\x";
  Shown += kHex[Byte >> 4];
  Shown += kHex[Byte & 0xF];
}

}  // namespace

char32_t ControlPicture(char32_t Code) {
  // The pictures follow the order of the codes, so ESC, 0x1B, becomes U+241B.
  if (Code < 0x20) return 0x2400 + Code;
  if (Code == 0x7F) return 0x2421;
  return 0;
}

std::string WithControlPictures(std::string_view Bytes, std::string_view Keep) {
  std::string Shown;
  Shown.reserve(Bytes.size());
  for (size_t At = 0; At < Bytes.size();) {
    const char C = Bytes[At];
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte >= 0x80) {
      const size_t Length = Utf8CharacterLength(Bytes, At);
      if (Length == 0) {
        // A byte outside any character: only 0x80 to 0x9F is a control.
        if (Byte <= 0x9F) {
          AppendEscape(Shown, Byte);
        } else {
          Shown += C;
        }
        // Stepping a single byte lets a valid character right after a stray byte still be
        // recognised.
        ++At;
      } else if (Byte == 0xC2 && static_cast<unsigned char>(Bytes[At + 1]) <= 0x9F) {
        // U+0080 to U+009F: the C1 controls.
        AppendEscape(Shown, Byte);
        AppendEscape(Shown, static_cast<unsigned char>(Bytes[At + 1]));
        At += 2;
      } else {
        Shown.append(Bytes.substr(At, Length));
        At += Length;
      }
      continue;
    }
    ++At;
    const char32_t Picture = ControlPicture(Byte);
    if (Picture == 0 || Keep.find(C) != std::string_view::npos) {
      Shown += C;
      continue;
    }
    // Every picture lies in U+2400..U+2421: three bytes of UTF-8.
    Shown += static_cast<char>(0xE0 | (Picture >> 12));
    // For U+241B the three bytes are 0xE2, 0x90 and 0x9B.
    Shown += static_cast<char>(0x80 | ((Picture >> 6) & 0x3F));
    Shown += static_cast<char>(0x80 | (Picture & 0x3F));
  }
  return Shown;
}

}  // namespace zelkor
