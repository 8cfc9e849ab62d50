#!/usr/bin/env bash
# `cmake --install` of a build tree into a scratch prefix puts the programs in
# bin/ and the window's desktop entry and icon where a Linux desktop finds them.
# Usage: install_e2e.sh CMAKE BUILD_DIR WINDOW(ON|OFF)
set -euo pipefail
cmake=$1 build=$2 window=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/zelkor-cli ]] || fail "bin/zelkor-cli is missing"
"$prefix/bin/zelkor-cli" --version | grep -q '^zelkor-cli 1\.1' || fail "the installed zelkor-cli does not run"
if [[ $window == ON ]]; then
  [[ -x $prefix/bin/zelkor ]] || fail "bin/zelkor is missing"
  desktop=$prefix/share/applications/zelkor.desktop
  [[ -f $desktop ]] || fail "share/applications/zelkor.desktop is missing"
  grep -qx 'Exec=zelkor' "$desktop" || fail "the desktop entry does not start zelkor"
  grep -qx 'Icon=zelkor' "$desktop" || fail "the desktop entry names no zelkor icon"
  [[ -s $prefix/share/icons/hicolor/scalable/apps/zelkor.svg ]] || fail "the icon is missing"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
fi
echo ok
