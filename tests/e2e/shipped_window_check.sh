#!/usr/bin/env bash
# The shipped window reads no environment of its own and starts no crawl by
# itself: `strings` of it shows no variable name of a scripted run (ZELKOR_...,
# AUTORUN), while zelkor-scripted, built from the same window code, shows its
# own option text (so the search itself works).
# Usage: shipped_window_check.sh ZELKOR ZELKOR_SCRIPTED
set -euo pipefail
shipped=$1 scripted=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

found=$(strings -a "$shipped" | grep -E 'ZELKOR_[A-Z_]{2,}|[Aa][Uu][Tt][Oo][Rr][Uu][Nn]' || true)
[[ -z $found ]] || fail "$shipped holds the name of a scripted run: $(head -n 3 <<<"$found")"
strings -a "$scripted" | grep 'Close when the crawl is over' >/dev/null ||
  fail "the search finds nothing in $scripted either: is strings working?"
echo ok
