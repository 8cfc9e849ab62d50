#include "app/display_check.h"

namespace zelkor {

namespace {

bool Set(const char* Value) {
  return Value && *Value;
}

}  // namespace

bool DisplayChosen(const std::vector<std::string_view>& Args, const char* Platform, const char* Display,
                   const char* Wayland) {
  if (Set(Platform) || Set(Display) || Set(Wayland)) return true;
  // Qt takes its options with one dash or two, and the value after a blank or "=".
  for (std::string_view arg : Args) {
    if (arg.starts_with("--")) arg.remove_prefix(1);
    if (arg == "-platform" || arg.starts_with("-platform=")) return true;
  }
  return false;
}

}  // namespace zelkor
