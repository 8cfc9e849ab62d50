#!/usr/bin/env bash
# The status list's benchmarks: 200,000 lines through the window offscreen
# (bench/window_append.cpp), then select, copy and find on 100,000
# (bench/window_find.cpp). Run after a release build (make bench does both);
# BUILD= picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
program=$build/bench/window_append
[[ -x $program ]] || { echo "window.sh: $program is missing; build the release preset first" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$program" "$@"
[[ -x $build/bench/window_find ]] || { echo "window.sh: $build/bench/window_find is missing" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$build/bench/window_find"
