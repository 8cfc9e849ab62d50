// Serves a sample bulletin on 127.0.0.1, optionally spoiling a few pages on
// purpose to show how a crawl copes with a misbehaving server.
#pragma once

#include <chrono>
#include <filesystem>

namespace zelkor::sample {

struct ServeOptions {
  std::filesystem::path Dir;
  int Port = 0;         // 0: any free port
  bool Faults = false;  // stage the faults listed in Dir/faults.txt
  // Each response leaves no sooner than this after its request arrived, as from
  // a far server. Every connection has a thread of its own, so the delays of
  // concurrent requests overlap.
  std::chrono::milliseconds Delay{0};
};

// Binds, prints the port as the first line of standard output and the subjects
// and departments URLs on the next two, and serves until SIGINT or SIGTERM.
// Returns the exit status.
int Serve(const ServeOptions& Options);

}  // namespace zelkor::sample
