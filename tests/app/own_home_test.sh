#!/usr/bin/env bash
# A Qt test program run by hand, with the developer's own folders in its
# environment, leaves them as they were: the window settings it saves and
# clears are in a folder of its own.
# Usage: own_home_test.sh QT-TEST-PROGRAM
set -euo pipefail
program=$1
user=$(mktemp -d)
trap 'rm -rf "$user"' EXIT
mkdir -p "$user/.config/zelkor"
printf '[window]\noutput=/home/someone/registrar.csv\n' >"$user/.config/zelkor/zelkor.conf"
before=$(cd "$user" && find . -printf '%p %s %T@\n' | sort)

HOME=$user XDG_CONFIG_HOME=$user/.config XDG_CACHE_HOME=$user/.cache XDG_DATA_HOME=$user/.local/share \
  QT_QPA_PLATFORM=offscreen "$program" >"$user.out" 2>&1 || { cat "$user.out"; rm -f "$user.out"; exit 1; }
rm -f "$user.out"

after=$(cd "$user" && find . -printf '%p %s %T@\n' | sort)
if [[ $before != "$after" ]]; then
  echo "FAIL: the test program changed the user's own folders:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
echo "ok: the user's folders are as they were"
