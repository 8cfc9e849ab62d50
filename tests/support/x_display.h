// A real X display of the test's own: Xvfb on a display number it chooses
// itself, with the openbox window manager managing it, for the window tests
// that depend on how a window manager places, frames and focuses windows.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace zelkor::test {

class XDisplay {
 public:
  // Starts Xvfb and openbox on it and waits until openbox manages the screen.
  // On failure Problem() says what was missing.
  bool Start() {
    // The X clients the tests drive the display with.
    for (const char* client : {"xprop", "xdotool"}) {
      if (std::system(("command -v " + std::string(client) + " >/dev/null 2>&1").c_str()) != 0) {
        problem_ = std::string(client) + " is not installed (packages x11-utils and xdotool)";
        return false;
      }
    }
    if (!server_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                       3)) {
      problem_ = "Xvfb could not be started (install the xvfb package)";
      return false;
    }
    const std::optional<std::string> number = server_.Announcement();
    if (!number || number->empty()) {
      problem_ = "Xvfb started but did not announce a display";
      return false;
    }
    display_ = ":" + *number;
    if (!manager_.Start({"openbox", "--sm-disable"}, {{"DISPLAY", display_}})) {
      problem_ = "openbox could not be started (install the openbox package)";
      return false;
    }
    // A window manager announces itself on the root window; openbox has done
    // so once it manages the screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Managed()) {
      if (!manager_.Running() || std::chrono::steady_clock::now() > deadline) {
        problem_ = "openbox did not start managing " + display_;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  const std::string& Display() const { return display_; }
  const std::string& Problem() const { return problem_; }

  // Runs an X client (xdotool, xprop) on this display; its standard output.
  std::string Run(const std::string& Command) const {
    std::string out;
    FILE* pipe = popen(("DISPLAY=" + display_ + " " + Command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

 private:
  bool Managed() const {
    return Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  }

  ChildProcess server_;
  ChildProcess manager_;
  std::string display_;
  std::string problem_;
};

}  // namespace zelkor::test
