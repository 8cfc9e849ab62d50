// A page's control bytes are shown as their Unicode control pictures (U+2400
// to U+241F for 0x00 to 0x1F, U+2421 for DEL), and its C1 controls as \x..
// escapes, so that a page can neither retitle nor clear a terminal, and no
// byte vanishes from the window's list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor {

// The picture of the character Code (C0 and DEL), or 0 for any other.
char32_t ControlPicture(char32_t Code);

// Bytes with every C0 control byte and DEL replaced by its picture in UTF-8,
// and every C1 control escaped: "\xc2\x9b" for U+009B in UTF-8, "\x9b" for a
// byte 0x80 to 0x9F that is not part of a UTF-8 character (a terminal in an
// 8-bit mode takes either as a control). The other bytes, and the C0 control
// bytes in Keep (a report's own line feeds), are left as they are.
std::string WithControlPictures(std::string_view Bytes, std::string_view Keep = {});

}  // namespace zelkor
