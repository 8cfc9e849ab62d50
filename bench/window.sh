#!/usr/bin/env bash
# The status list's benchmark (bench/window_append.cpp): 200,000 lines through
# the window offscreen. Run after a release build (make bench does both);
# BUILD= picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
program=$build/bench/window_append
[[ -x $program ]] || { echo "window.sh: $program is missing; build the release preset first" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$program" "$@"
