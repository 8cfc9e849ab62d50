#include "text/control_pictures.h"

namespace zelkor {

char32_t ControlPicture(char32_t Code) {
  if (Code < 0x20) return 0x2400 + Code;
  if (Code == 0x7F) return 0x2421;
  return 0;
}

std::string WithControlPictures(std::string_view Bytes, std::string_view Keep) {
  std::string Shown;
  Shown.reserve(Bytes.size());
  for (const char C : Bytes) {
    const char32_t Picture = ControlPicture(static_cast<unsigned char>(C));
    if (Picture == 0 || Keep.find(C) != std::string_view::npos) {
      Shown += C;
      continue;
    }
    // Every picture lies in U+2400..U+2421: three bytes of UTF-8.
    Shown += static_cast<char>(0xE0 | (Picture >> 12));
    Shown += static_cast<char>(0x80 | ((Picture >> 6) & 0x3F));
    Shown += static_cast<char>(0x80 | (Picture & 0x3F));
  }
  return Shown;
}

}  // namespace zelkor
