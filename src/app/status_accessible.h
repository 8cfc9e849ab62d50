// The status list as assistive technology reads it: a list whose items are
// the status lines. The list is an item view of its own kind, which Qt's
// accessibility knows only as a plain widget, so without this its lines could
// not be read at all. Items are made as a screen reader asks for them, so a
// list of 100,000 lines costs nothing until then.
#pragma once

namespace zelkor {

// Lets QAccessible describe every TStatusView this way; once per process.
void InstallStatusListAccessibility();

}  // namespace zelkor
