// Whether the window has somewhere to open, decided before Qt is asked: Qt
// aborts the process when it finds no platform to draw on.
#pragma once

#include <string_view>
#include <vector>

namespace zelkor {

inline constexpr const char* kNoDisplayMessage =
    "zelkor: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); zelkor-cli harvests "
    "without one";

// True when Qt has a platform to use: one chosen by QT_QPA_PLATFORM (Platform)
// or by a -platform option among Args, or a display named by DISPLAY or
// WAYLAND_DISPLAY. A variable that is null or empty is unset.
bool DisplayChosen(const std::vector<std::string_view>& Args, const char* Platform, const char* Display,
                   const char* Wayland);

}  // namespace zelkor
