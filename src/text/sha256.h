// SHA-256, for whatever checks that bytes came back as they went in: the page
// cache's entries and the history's harvests.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// The SHA-256 of Head followed by Tail, in lower-case hex.
std::string Sha256Hex(std::string_view Head, std::string_view Tail);

// The SHA-256 of Bytes in lower-case hex.
std::string Sha256Hex(std::string_view Bytes);

}  // namespace zelkor
