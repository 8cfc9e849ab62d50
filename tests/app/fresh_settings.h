// The window's remembered settings, forgotten before each test so that no test
// sees what an earlier one saved. (The tests' XDG_CONFIG_HOME is a folder of
// their own; see tests/support/own_home.cpp.)
#pragma once

#include <QSettings>

namespace zelkor::test {

inline void ForgetWindowSettings() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "zelkor", "zelkor");
  settings.clear();
  settings.sync();
}

}  // namespace zelkor::test
