// The CSV form of one field.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

// Control bytes (below 32) become blanks; a value holding a comma or a double
// quote is enclosed in double quotes with every inner double quote doubled.
// Bytes 127 and above are left as they are.
std::string CsvEscape(std::string_view Value);

}  // namespace zelkor
