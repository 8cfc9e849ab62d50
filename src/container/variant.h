// The value type of the keyed table: nothing, or a string compared byte for byte.
// Strings are all this program stores; the empty alternative is what a
// default-made key or value holds.
#pragma once

#include <string>
#include <variant>

namespace zelkor {

using TVariant = std::variant<std::monostate, std::string>;

// The text form of a variant: the string itself, or "" for nothing.
inline const std::string& VariantText(const TVariant& v) {
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : kEmpty;
}

}  // namespace zelkor
