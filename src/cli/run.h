// The command-line companion: one crawl, no window.
#pragma once

namespace zelkor::cli {

// Puts /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file or socket opened later (libcurl's own) takes its
// number; returns the closed ones as bits (1 << fd). Call first thing.
int OpenClosedStandardStreams();

// Parses the options, runs the crawl and returns the exit status: 0 after a
// normal end, 1 when an error ended the crawl, 2 for a usage error, 3 when
// something was not harvested, 129, 130 or 143 when SIGHUP, SIGINT or SIGTERM
// stopped it. ClosedStreams is what OpenClosedStandardStreams returned.
int Run(int argc, char** argv, int ClosedStreams = 0);

}  // namespace zelkor::cli
