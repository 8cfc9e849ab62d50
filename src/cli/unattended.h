// What the companion needs for unattended runs beyond the crawl itself: the
// summary file a script reads.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zelkor::cli {

// Writes Text to Path: a regular file (or a new one) through a temporary file
// beside it, renamed over it once flushed to disk, a symbolic link's own file
// in its place; standard output ("/dev/stdout"), a FIFO or a device directly.
// A FIFO without a reader is waited for until GiveUp() turns true. The error
// in words, or nothing.
std::optional<std::string> WriteSummaryFile(const std::string& Path, const std::string& Text,
                                            const std::function<bool()>& GiveUp = {});

}  // namespace zelkor::cli
