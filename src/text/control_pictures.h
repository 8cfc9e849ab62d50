// A page's control bytes are shown as their Unicode control pictures (U+2400
// to U+241F for 0x00 to 0x1F, U+2421 for DEL), so that a page can neither
// retitle nor clear a terminal, and no byte vanishes from the window's list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

// The picture of the character Code (C0 and DEL), or 0 for any other.
char32_t ControlPicture(char32_t Code);

// Bytes with every control byte replaced by its picture in UTF-8; the other
// bytes, and the control bytes in Keep (a report's own line feeds), are left
// as they are.
std::string WithControlPictures(std::string_view Bytes, std::string_view Keep = {});

}  // namespace zelkor
