#!/usr/bin/env bash
# Whole-crawl benchmark. Generates the 5,000-class sample bulletin
# (sample-bulletin generate --scale), serves it with nginx on 127.0.0.1 (own
# config, free port, stopped after), and times side by side, REPS rounds
# (default 5), reporting medians:
#   wget -i        the same page URLs, fetch only, one process;
#   bench/floor    the same page URLs over one kept-alive connection on raw
#                  sockets, fetch only: the floor of a sequential crawl;
#   bench/curl_floor  the same, through one libcurl easy handle, fetch only:
#                  what the HTTP library itself costs over the raw floor;
#   zelkor-cli     the whole crawl, status lines to /dev/null; targets: <= 1.0 x wget,
#                  <= 1.4 x floor
#   zelkor-cli --jobs 16  the same, 16 pages at once: peak memory <= 2 x --jobs 1's
#   zelkor         the window offscreen, in its scripted run (zelkor-scripted);
#                  target: <= 1.5 x zelkor-cli
# with the peak resident memory of each (/usr/bin/time). The window is left out
# when the build has no zelkor-scripted (no Qt, or neither tests nor benchmarks).
#
# Usage: bench/crawl.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/crawl.md; --update-docs
# also puts it into docs/benchmarks.md between its crawl markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

floor=$build/bench/floor
curl_floor=$build/bench/curl_floor
window=$build/tools/zelkor-scripted/zelkor-scripted
need_built "$cli" "$generator" "$floor" "$curl_floor"
need_commands nginx wget /usr/bin/time python3 curl
with_window=no
[[ -x $window ]] && with_window=yes

work=$build/bench/crawl
rm -rf "$work"
mkdir -p "$work/nginx"
sample=$(realpath "$work")/sample
"$generator" generate "$sample" --scale >/dev/null

port=$(free_port)
base=http://127.0.0.1:$port
prefix=$(realpath "$work/nginx")
start_nginx "$prefix" "$sample" "$port" "access_log off;" "" "$base/cu/bulletin/uwb/subj/"
sed "s|^|$base|" "$sample/urls.txt" >"$work/urls.txt"
pages=$(wc -l <"$work/urls.txt")
subjects=$base/cu/bulletin/uwb/subj/
departments=$base/cu/bulletin/uwb/sel/

# One timed run: appends "<name> <seconds> <peak KiB>" to the results.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "crawl.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  echo "$name $(cat "$work/time.txt")" >>"$work/results.txt"
}

: >"$work/results.txt"
for round in $(seq "$reps"); do
  echo "crawl.sh: round $round of $reps" >&2
  measure wget wget -q -O /dev/null -i "$work/urls.txt"
  measure floor "$floor" "$work/urls.txt"
  measure curl_floor "$curl_floor" "$work/urls.txt"
  measure cli "$cli" --subjects "$subjects" --departments "$departments" --output "$work/cli.csv"
  cmp -s "$work/cli.csv" "$sample/expected.csv" || { echo "crawl.sh: zelkor-cli's file is not the expected one" >&2; exit 1; }
  measure cli16 "$cli" --subjects "$subjects" --departments "$departments" --output "$work/cli16.csv" --jobs 16
  cmp -s "$work/cli16.csv" "$sample/expected.csv" || { echo "crawl.sh: zelkor-cli --jobs 16's file is not the expected one" >&2; exit 1; }
  if [[ $with_window == yes ]]; then
    measure window env QT_QPA_PLATFORM=offscreen "$window" --subjects "$subjects" --departments "$departments" \
      --output "$work/window.csv" --quit
    cmp -s "$work/window.csv" "$work/cli.csv" || { echo "crawl.sh: the window's file differs from zelkor-cli's" >&2; exit 1; }
  fi
done

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), Debian $(cat /etc/debian_version), $(uname -sr)"
python3 - "$work/results.txt" "$pages" "$reps" "$machine" "$(date -u +%Y-%m-%d)" "$(du -sh "$sample/cu" | cut -f1)" \
  "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" >"$work/crawl.md" <<'PY'
import statistics, sys
results, pages, reps, machine, day, size, commit = sys.argv[1:]
runs = {}
for line in open(results):
    name, seconds, kib = line.split()
    runs.setdefault(name, []).append((float(seconds), int(kib)))
label = {"wget": "`wget -i` (fetch only, one process)",
         "floor": "`bench/floor` (fetch only, one kept-alive connection, raw sockets)",
         "curl_floor": "`bench/curl_floor` (fetch only, one libcurl easy handle)",
         "cli": "`zelkor-cli > /dev/null` (status lines written, thrown away)",
         "cli16": "`zelkor-cli --jobs 16 > /dev/null`",
         "window": "`zelkor`, the window offscreen"}
median = {n: (statistics.median(s for s, _ in r), statistics.median(k for _, k in r)) for n, r in runs.items()}
print("<!-- crawl results: begin -->")
print("Measured %s on %s." % (day, machine))
print("Sample: `sample-bulletin generate --scale`, 50 subjects of 100 classes: %s pages in all "
      "(26 department pages, the subject index, 50 listings, 5,000 class pages), %s on disk, served by "
      "nginx on 127.0.0.1. %s rounds, programs interleaved in each; medians." % (pages, size, reps))
print()
print("| program | wall time (s) | pages/s | peak RSS (MiB) | all runs (s) |")
print("|---|---:|---:|---:|---|")
for name in ("wget", "floor", "curl_floor", "cli", "cli16", "window"):
    if name not in median:
        continue
    seconds, kib = median[name]
    print("| %s | %.2f | %.0f | %.1f | %s |" % (label[name], seconds, int(pages) / seconds, kib / 1024,
                                             ", ".join("%.2f" % s for s, _ in runs[name])))
print()
print("| ratio of medians | measured | target |")
print("|---|---:|---:|")
print("| zelkor-cli / wget | %.2f | <= 1.0 |" % (median["cli"][0] / median["wget"][0]))
print("| zelkor-cli / floor | %.2f | <= 1.4 |" % (median["cli"][0] / median["floor"][0]))
print("| curl_floor / floor (libcurl's own share) | %.2f | |" % (median["curl_floor"][0] / median["floor"][0]))
print("| zelkor-cli / curl_floor | %.2f | |" % (median["cli"][0] / median["curl_floor"][0]))
print("| peak RSS, `--jobs 16` / `--jobs 1` | %.2f | <= 2 |" % (median["cli16"][1] / median["cli"][1]))
if "window" in median:
    print("| window / zelkor-cli | %.2f | <= 1.5 |" % (median["window"][0] / median["cli"][0]))
else:
    print("| window / zelkor-cli | not measured: this build has no zelkor-scripted | <= 1.5 |")
print("<!-- crawl results: end -->")
PY
cat "$work/crawl.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc crawl "$work/crawl.md"; fi
