// The command-line companion: one crawl, no window.
#pragma once

namespace zelkor::cli {

// Parses the options, runs the crawl and returns the exit status: 0 after a
// normal end, 1 when an error ended the crawl, 2 for a usage error, 130 or 143
// when SIGINT or SIGTERM stopped it.
int Run(int argc, char** argv);

}  // namespace zelkor::cli
