#!/usr/bin/env bash
# Start-up of zelkor-cli: `--version` and `history trend --section` (30 days of
# the 5,000-class sample) against bench/startup_floor, a C++ program that
# prints a line and links only SQLite. Interleaved pairs of whole processes,
# medians (bench/paired.py), REPS pairs (default 40). Target: the short
# commands start as fast as a program that links only what they need.
#
# Usage: bench/startup.sh [HISTORY]   (after a release build; BUILD= picks another)
# HISTORY: a 30-day history, copied first; default the one bench/history.sh
# leaves in $BUILD/bench/history.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash
reps=${REPS:-40}

floor=$build/bench/startup_floor
need_built "$cli" "$floor"
original=${1:-$build/bench/history/history-30.sqlite}
[[ -f $original ]] || { echo "$me: no history $original (run bench/history.sh first, or name one)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$original" "$work/history.sqlite"
history=$work/history.sqlite
# The first row of the first harvest names the section followed.
"$cli" history export 1 --history-file "$history" >"$work/day1.csv"
key=$(python3 -c 'import csv, sys; r = next(csv.reader(open(sys.argv[1], newline=""))); print("/".join(r[i] for i in (11, 12, 5, 1, 8, 10)))' "$work/day1.csv")

echo "## zelkor-cli --version against the floor"
bench/paired.py -n "$reps" --vs "$floor" -- "$cli" --version
echo "## zelkor-cli history trend --section $key (30 days) against the floor"
bench/paired.py -n "$reps" --vs "$floor" -- "$cli" history trend --section "$key" --history-file "$history"
echo "## which objects each maps before main"
printf '%s: %d\n' "zelkor-cli" "$(ldd "$cli" | wc -l)" "startup_floor" "$(ldd "$floor" | wc -l)"
