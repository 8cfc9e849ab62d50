// zelkor-cli history: reading the history of harvests and importing earlier
// harvests into it.
#pragma once

#include <optional>
#include <string>

namespace zelkor::cli {

// Runs "history list|export|diff|trend|import ..."; argv[0] is "history".
// Returns 0 on success; 2 for a usage error, an unknown harvest id, a
// malformed time or key, or a history that does not exist; 1 when the history
// or a file cannot be read or written. "history diff" returns as "diff" does:
// 0 no change, 1 changes, 2 trouble. ClosedStreams is what
// OpenClosedStandardStreams returned: a command that writes to a closed
// standard output fails (1; "history diff": 2) before it does anything.
int RunHistory(int argc, char** argv, int ClosedStreams = 0);

// The history file the options name: HistoryPath, or the default when empty.
std::string HistoryFile(const std::string& HistoryPath);

}  // namespace zelkor::cli
