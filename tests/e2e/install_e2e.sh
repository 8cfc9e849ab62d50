#!/usr/bin/env bash
# `cmake --install` of a build tree into a scratch prefix puts the programs in
# bin/, their manual pages, the bash completion, and the window's desktop entry,
# icon and AppStream metainfo where a Linux desktop finds them; nothing that only
# tests and benchmarks use.
# Usage: install_e2e.sh CMAKE BUILD_DIR WINDOW(ON|OFF)
set -euo pipefail
cmake=$1 build=$2 window=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/zelkor-cli ]] || fail "bin/zelkor-cli is missing"
"$prefix/bin/zelkor-cli" --version | grep -q '^zelkor-cli 1\.1' || fail "the installed zelkor-cli does not run"
[[ -x $prefix/bin/sample-bulletin ]] || fail "bin/sample-bulletin is missing"
[[ ! -e $prefix/bin/zelkor-scripted ]] || fail "the scripted window is installed"
for page in zelkor-cli sample-bulletin; do
  [[ $(zcat "$prefix/share/man/man1/$page.1.gz") == *".SH NAME"* ]] || fail "share/man/man1/$page.1.gz is missing"
done
[[ -s $prefix/share/bash-completion/completions/zelkor-cli ]] || fail "the bash completion is missing"
if [[ $window == ON ]]; then
  [[ -x $prefix/bin/zelkor ]] || fail "bin/zelkor is missing"
  desktop=$prefix/share/applications/zelkor.desktop
  [[ -f $desktop ]] || fail "share/applications/zelkor.desktop is missing"
  grep -qx 'Exec=zelkor' "$desktop" || fail "the desktop entry does not start zelkor"
  grep -qx 'Icon=zelkor' "$desktop" || fail "the desktop entry names no zelkor icon"
  [[ -s $prefix/share/icons/hicolor/scalable/apps/zelkor.svg ]] || fail "the icon is missing"
  [[ $(zcat "$prefix/share/man/man1/zelkor.1.gz") == *".SH NAME"* ]] || fail "share/man/man1/zelkor.1.gz is missing"
  hints=$(desktop-file-validate "$desktop" 2>&1) || fail "$hints"
  [[ -z $hints ]] || fail "desktop-file-validate: $hints"
  metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
  [[ -f ${metainfo[0]} ]] || fail "share/metainfo holds no metainfo"
  appstreamcli validate --no-net --pedantic "${metainfo[@]}" >/dev/null || fail "appstreamcli validate ${metainfo[*]}"
fi
echo ok
