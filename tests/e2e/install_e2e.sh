#!/usr/bin/env bash
# `cmake --install` of a build tree into a scratch prefix puts the programs in
# bin/, their manual pages, completion for bash, zsh and fish, the documents,
# and the window's desktop entry (named after its AppStream id), icon and
# metainfo where a Linux desktop finds them; nothing that only the demo, tests
# and benchmarks use. zelkor-cli(1) covers every option of diff --help and of
# history COMMAND --help.
# Usage: install_e2e.sh CMAKE BUILD_DIR WINDOW(ON|OFF)
set -euo pipefail
cmake=$1 build=$2 window=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/zelkor-cli ]] || fail "bin/zelkor-cli is missing"
"$prefix/bin/zelkor-cli" --version | grep -q '^zelkor-cli 1\.1' || fail "the installed zelkor-cli does not run"
for program in sample-bulletin zelkor-scripted; do
  [[ ! -e $prefix/bin/$program ]] || fail "bin/$program, a build-tree tool, is installed"
done
page=$(zcat "$prefix/share/man/man1/zelkor-cli.1.gz")
[[ $page == *".SH NAME"* ]] || fail "share/man/man1/zelkor-cli.1.gz is missing"
for command in diff export; do
  for option in $("$prefix/bin/zelkor-cli" "$command" --help | grep -oE '^  -[^ ]*' | tr ',' '\n'); do
    [[ $page == *"${option//-/\\-}"* ]] || fail "zelkor-cli(1) does not document $command $option"
  done
done
for command in list export diff trend import delete; do
  for option in $("$prefix/bin/zelkor-cli" history "$command" --help | grep -oE '^  -[^ ]*' | tr ',' '\n'); do
    [[ $page == *"${option//-/\\-}"* ]] || fail "zelkor-cli(1) does not document history $command $option"
  done
done
for file in bash-completion/completions/zelkor-cli zsh/vendor-completions/_zelkor-cli \
  fish/vendor_completions.d/zelkor-cli.fish doc/zelkor/changelog.gz doc/zelkor/cache.md doc/zelkor/copyright; do
  [[ -s $prefix/share/$file ]] || fail "share/$file is missing"
done
# The user units of a nightly harvest, the service running zelkor-cli where the build installs it.
for unit in zelkor-harvest@.service zelkor-harvest@.timer; do
  [[ -s $prefix/lib/systemd/user/$unit ]] || fail "lib/systemd/user/$unit is missing"
done
bindir=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/bin
grep -qx "ExecStart=$bindir/zelkor-cli --quiet --config %E/zelkor/harvest/%i.conf" \
  "$prefix/lib/systemd/user/zelkor-harvest@.service" || fail "the service does not run $bindir/zelkor-cli"
# The user guide: its index, and every page or picture a page links to inside the installed documents.
doc=$prefix/share/doc/zelkor
[[ -s $doc/guide/README.md ]] || fail "share/doc/zelkor/guide/README.md, the user guide, is missing"
for page in "$doc"/guide/*.md; do
  for link in $(grep -oE '\]\([^)#]+' "$page" | sed 's/^](//' | grep -v '^[a-z]*:'); do
    target=$(realpath -m "$doc/guide/$link")
    [[ $target != "$doc"/* || -e $target ]] || fail "$(basename "$page") links to $link, which is not installed"
  done
done
if [[ $window == ON ]]; then
  [[ -x $prefix/bin/zelkor ]] || fail "bin/zelkor is missing"
  [[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/zelkor" --version) == "zelkor 1."* ]] ||
    fail "zelkor --version does not answer without a display"
  desktops=("$prefix"/share/applications/*.desktop)
  [[ ${#desktops[@]} -eq 1 && -f ${desktops[0]} ]] || fail "not one desktop entry: ${desktops[*]}"
  desktop=${desktops[0]}
  grep -qx 'Exec=zelkor' "$desktop" || fail "the desktop entry does not start zelkor"
  grep -qx 'Icon=zelkor' "$desktop" || fail "the desktop entry names no zelkor icon"
  [[ -s $prefix/share/icons/hicolor/scalable/apps/zelkor.svg ]] || fail "the icon is missing"
  [[ $(zcat "$prefix/share/man/man1/zelkor.1.gz") == *".SH NAME"* ]] || fail "share/man/man1/zelkor.1.gz is missing"
  hints=$(desktop-file-validate "$desktop" 2>&1) || fail "$hints"
  [[ -z $hints ]] || fail "desktop-file-validate: $hints"
  metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
  [[ -f ${metainfo[0]} ]] || fail "share/metainfo holds no metainfo"
  [[ $(basename "$desktop" .desktop) == "$(basename "${metainfo[0]}" .metainfo.xml)" ]] ||
    fail "the desktop entry $desktop is not named after the AppStream id of ${metainfo[0]}"
  appstreamcli validate --no-net --pedantic "${metainfo[@]}" >/dev/null || fail "appstreamcli validate ${metainfo[*]}"
fi
echo ok
