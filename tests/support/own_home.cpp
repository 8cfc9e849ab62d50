// Linked into every Qt test program: its settings, cache and data folders are
// a folder of its own under the build tree, and it has no session bus, also
// when it is run by hand rather than by CTest. The window saves what a test
// gives it and the tests clear the settings they find, so a test run with the
// developer's own folders would wipe the developer's settings.
#include <cstdlib>
#include <string>

namespace {

// Before main, so before Qt reads any of them.
const bool kOwnHome = [] {
  const std::string home = ZELKOR_TEST_HOME;
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  // A crawl that ends in a test never notifies the desktop (the notification
  // test starts a bus of its own).
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-session-bus").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

}  // namespace
