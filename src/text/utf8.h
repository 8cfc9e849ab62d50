// The one reading of UTF-8 the program has: well-formed means no overlong
// form, no surrogate and nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelkor {

// The length of the well-formed UTF-8 character that starts Bytes at At (1 for
// an ASCII byte), or 0 when none does.
size_t Utf8CharacterLength(std::string_view Bytes, size_t At);

// Whether all of Bytes is well-formed UTF-8.
bool IsValidUtf8(std::string_view Bytes);

}  // namespace zelkor
