/*
 * Runs the windowed program in a fixed order: it answers --version and --help, checks that a
 * display was chosen, and only then builds QApplication and the window and enters the event loop.
 * The display check comes first because QApplication ends the process itself when it finds no
 * display to use.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/display_check.h"
#include "app/zelkor_window.h"
#include "zelkor_version.h"

namespace {

constexpr const char* kHelp =
    "Usage: zelkor [--help] [--version]\n"
    "\n"
    "Opens the window that harvests a class bulletin web site into one CSV file:\n"
    "enter the Subjects URL, the Departments URL and the text file, then click Go!.\n"
    "Scripts and servers use zelkor-cli, which runs the same crawl without a window.\n"
    "Without a display (DISPLAY and WAYLAND_DISPLAY unset, no Qt platform chosen)\n"
    "it says so and exits with status 1.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Qt's own options (such as -platform) are accepted too; see zelkor(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before QApplication exists, so that they need no display.
  for (int i = 1; i < argc; ++i) {
    // The first match wins and later arguments are not looked at: "--help --version" prints only
    // the help.
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zelkor %s\n", zelkor::kVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  // Views into argv without the program name, taken before QApplication, which removes the options
  // it recognises from argv.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!zelkor::DisplayChosen(args, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                             std::getenv("WAYLAND_DISPLAY"))) {
    std::fprintf(stderr, "%s\n", zelkor::kNoDisplayMessage);
    return 1;
  }
  QApplication app(argc, argv);
  // Lets the desktop match the window with its entry (<AppStream id>.desktop) and icon.
  QGuiApplication::setDesktopFileName(zelkor::kAppStreamId);
  // Declared after app, so it is destroyed first: a widget must not outlive QApplication.
  zelkor::TZelkor window;
  window.show();
  return app.exec();
}
