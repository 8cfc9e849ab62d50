/*
 * Turns one value into a CSV field, sized first, then copied byte by byte.
 */
#include "output/csv_writer.h"

#include <algorithm>

namespace zelkor {

std::string CsvEscape(std::string_view Value) {
  const bool enclose = Value.find_first_of(",\"") != std::string_view::npos;
  std::string out;
  // The exact final length: a"b needs 3 + 2 + 1 = 6 bytes.
  out.reserve(Value.size() +
              (enclose ? 2 + static_cast<size_t>(std::count(Value.begin(), Value.end(), '"')) : 0));
  if (enclose) out.push_back('"');
  for (const char c : Value) {
    // Without the cast, bytes above 127 would be blanked where char is signed.
    if (static_cast<unsigned char>(c) < 32) {
      out.push_back(' ');
    } else {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
  }
  if (enclose) out.push_back('"');
  return out;
}

}  // namespace zelkor
