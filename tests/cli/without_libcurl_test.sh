#!/usr/bin/env bash
# zelkor-cli on a machine where libcurl cannot be loaded: the program does not
# link it (nor libxml2, libxlsxwriter or libcrypto), so --version, the history
# commands, diff and export work as ever, and a crawl is refused before
# anything is fetched or made, with exit status 1 and a message that names the
# library and the package to install. libcurl is hidden by an empty file
# mounted over it in a mount namespace of the test's own; the test is skipped
# (77) where no such namespace can be made.
# Usage: without_libcurl_test.sh ZELKOR_CLI FIXTURES_DIR
set -euo pipefail
cli=$(realpath "$1") fixtures=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each is opened when first needed, so that a start that never needs it does not load it.
for library in libcurl libxml2 libxlsxwriter libcrypto; do
  readelf -d "$cli" | grep -q "NEEDED.*$library" && fail "$cli is linked with $library"
done

if [[ -z ${HIDDEN_LIBCURL_IN:-} ]]; then
  mapfile -t libraries < <(ldconfig -p | awk '$1 == "libcurl.so.4" {print $NF}' | xargs -r readlink -f | sort -u)
  [[ ${#libraries[@]} -gt 0 ]] || { echo "SKIP: ldconfig knows no libcurl.so.4"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  : >"$work/empty"
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(--map-root-user)
  mounts=""
  for library in "${libraries[@]}"; do mounts+="mount --bind '$work/empty' '$library' && "; done
  if ! unshare "${as_root[@]}" --mount sh -c "${mounts}true" 2>/dev/null; then
    echo "SKIP: cannot mount over libcurl in a mount namespace of our own"
    exit 77
  fi
  # The mounts are private to the namespace and go with it.
  HIDDEN_LIBCURL_IN=$work unshare "${as_root[@]}" --mount sh -c "${mounts}exec bash '$0' '$cli' '$fixtures'"
  exit
fi

cd "$HIDDEN_LIBCURL_IN"
# The mount took: libcurl itself cannot be loaded here.
python3 -c 'import ctypes; ctypes.CDLL("libcurl.so.4")' 2>/dev/null && fail "libcurl.so.4 still loads"

[[ $("$cli" --version) == "zelkor-cli "* ]] || fail "--version"
"$cli" history import "$fixtures/day1.csv" --at 2026-01-01 --history-file h.sqlite 2>/dev/null || fail "history import"
"$cli" history import "$fixtures/day2.csv" --at 2026-01-02 --history-file h.sqlite 2>/dev/null || fail "history import"
"$cli" history export 1 --history-file h.sqlite | cmp -s - "$fixtures/day1.csv" || fail "history export 1"
status=0
changes=$("$cli" history diff 1 2 --history-file h.sqlite) || status=$?
[[ $status -eq 1 && $changes == "harvest 1 -> harvest 2: 1 changed"* ]] || fail "history diff: $status $changes"
"$cli" history trend --section 2004/fall/ANAT/1210/A1210/001 --history-file h.sqlite >/dev/null ||
  fail "history trend --section"
"$cli" diff "$fixtures/day1.csv" "$fixtures/day2.csv" >/dev/null && fail "diff found no change"
"$cli" export "$fixtures/day1.csv" -o day1.xlsx && [[ -s day1.xlsx ]] || fail "export to a workbook"

status=0
"$cli" --subjects http://127.0.0.1:9/subj/ --departments http://127.0.0.1:9/sel/ -o out.csv 2>err || status=$?
[[ $status -eq 1 ]] || fail "a crawl without libcurl ends with status $status, not 1: $(cat err)"
grep -q '^zelkor-cli: cannot load libcurl (libcurl.so.4): .*; install the libcurl4 package$' err ||
  fail "the message: $(cat err)"
[[ ! -e out.csv ]] || fail "a crawl without libcurl made its output file"
echo "ok: no libcurl needed but by a crawl, which is refused with: $(cat err)"
