// Whether a history can take a harvest, found out before a crawl's first
// request: the crawl of an hour is not to end in a history that cannot be
// written.
#pragma once

#include <optional>
#include <string>

namespace zelkor::history {

// Why a harvest could not be recorded in the history at Path, in words that
// follow the path ("is read-only", "is not an SQLite database", ...), or
// nothing when it can (a history that is not there yet can be made). Looks
// and reads only: makes no file, changes no journal mode and takes no write
// lock, so that another program writing to the history holds it up no more
// than a moment. A file its owner made read-only counts as read-only, for
// root too.
std::optional<std::string> WriteProblem(const std::string& Path);

}  // namespace zelkor::history
