#!/usr/bin/env bash
# Crawls against a far server. Generates a 1,000-class sample bulletin (10
# subjects of 100 classes, 1,037 pages), serves it with
# `sample-bulletin serve --delay MS` (every answer MS after its request, each
# connection on its own thread), and times side by side, REPS rounds (default
# 5) alternating the programs, reporting medians as ratios:
#   at 5 ms:  zelkor-cli --jobs 1, --jobs 8, and the window's scripted run
#             (time and CPU time against the companion's);
#   at 20 ms: zelkor-cli --jobs 1, --jobs 8, and curl -Z --parallel-max 8 -K
#             fetching the same 1,037 URLs.
# Every crawl's file is compared with the sample's expected.csv.
#
# Usage: bench/latency.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/latency.md; --update-docs
# also puts it into docs/benchmarks.md between its latency markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

window=$build/tools/zelkor-scripted/zelkor-scripted
need_built "$cli" "$generator"
need_commands curl /usr/bin/time python3
with_window=no
[[ -x $window ]] && with_window=yes

work=$build/bench/latency
rm -rf "$work"
mkdir -p "$work"
sample=$(realpath "$work")/sample
"$generator" generate "$sample" --subjects 10 --classes 100 >/dev/null
pages=$(wc -l <"$sample/urls.txt")

# The window reads its Preferences from here: the defaults (one connection), and
# 8 connections for the second window run; the user's own stay untouched.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$work/config8/zelkor"
printf '[crawl]\nconnections=8\n' >"$work/config8/zelkor/zelkor.conf"

servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
# Starts a server delaying MS; sets base to its address.
serve() {
  "$generator" serve "$sample" --delay "$1" >"$work/port-$1" &
  servers+=($!)
  for _ in $(seq 50); do
    [[ -s $work/port-$1 ]] && break
    sleep 0.1
  done
  base=http://127.0.0.1:$(head -1 "$work/port-$1")
}

# One timed run: appends "<name> <seconds> <cpu seconds> <peak KiB>" to the results.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "latency.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  echo "$name $(awk '{printf "%s %.2f %s", $1, $2 + $3, $4}' "$work/time.txt")" >>"$work/results.txt"
}

crawl() {  # name base jobs
  measure "$1" "$cli" --subjects "$2/cu/bulletin/uwb/subj/" --departments "$2/cu/bulletin/uwb/sel/" \
    --output "$work/$1.csv" --jobs "$3"
  cmp -s "$work/$1.csv" "$sample/expected.csv" || { echo "latency.sh: $1's file is not the expected one" >&2; exit 1; }
}

serve 5
base5=$base
serve 20
base20=$base
sed "s|^\(.*\)$|url = \"$base20\1\"\noutput = \"/dev/null\"|" "$sample/urls.txt" >"$work/curl.cfg"

: >"$work/results.txt"
for round in $(seq "$reps"); do
  echo "latency.sh: round $round of $reps" >&2
  crawl cli1_5 "$base5" 1
  crawl cli8_5 "$base5" 8
  if [[ $with_window == yes ]]; then
    measure window_5 env QT_QPA_PLATFORM=offscreen "$window" --subjects "$base5/cu/bulletin/uwb/subj/" \
      --departments "$base5/cu/bulletin/uwb/sel/" --output "$work/window.csv" --quit
    cmp -s "$work/window.csv" "$sample/expected.csv" || { echo "latency.sh: the window's file is not the expected one" >&2; exit 1; }
    # The same window with 8 connections in its Preferences.
    XDG_CONFIG_HOME=$work/config8 measure window8_5 env QT_QPA_PLATFORM=offscreen "$window" \
      --subjects "$base5/cu/bulletin/uwb/subj/" --departments "$base5/cu/bulletin/uwb/sel/" \
      --output "$work/window8.csv" --quit
    cmp -s "$work/window8.csv" "$sample/expected.csv" || { echo "latency.sh: the window's file with 8 connections is not the expected one" >&2; exit 1; }
  fi
  crawl cli1_20 "$base20" 1
  crawl cli8_20 "$base20" 8
  measure curl8_20 curl -s -Z --parallel-max 8 -K "$work/curl.cfg"
done

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$work/results.txt" "$pages" "$reps" "$machine" "$(date -u +%Y-%m-%d)" \
  "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" >"$work/latency.md" <<'PY'
import statistics, sys
results, pages, reps, machine, day, commit = sys.argv[1:]
runs = {}
for line in open(results):
    name, seconds, cpu, kib = line.split()
    runs.setdefault(name, []).append((float(seconds), float(cpu)))
med = {n: (statistics.median(s for s, _ in r), statistics.median(c for _, c in r)) for n, r in runs.items()}
label = {"cli1_5": "`zelkor-cli --jobs 1`, 5 ms", "cli8_5": "`zelkor-cli --jobs 8`, 5 ms",
         "window_5": "`zelkor`, the window offscreen, 5 ms",
         "window8_5": "`zelkor`, the window offscreen, 8 connections, 5 ms", "cli1_20": "`zelkor-cli --jobs 1`, 20 ms",
         "cli8_20": "`zelkor-cli --jobs 8`, 20 ms", "curl8_20": "`curl -Z --parallel-max 8 -K`, 20 ms"}
print("<!-- latency results: begin -->")
print("Measured %s on %s. Sample: 10 subjects of 100 classes, %s pages, served by "
      "`sample-bulletin serve --delay MS` on 127.0.0.1. %s rounds, programs alternating; medians."
      % (day, machine, pages, reps))
print()
print("| program, delay per answer | wall time (s) | CPU time (s) | all runs (s) |")
print("|---|---:|---:|---|")
for name in label:
    if name in med:
        print("| %s | %.2f | %.2f | %s |" % (label[name], med[name][0], med[name][1],
                                             ", ".join("%.2f" % s for s, _ in runs[name])))
print()
print("| ratio of medians | measured | goal |")
print("|---|---:|---:|")
print("| `--jobs 1` time / (pages x 5 ms) | %.2f | |" % (med["cli1_5"][0] / (int(pages) * 0.005)))
print("| `--jobs 1` / `--jobs 8`, 5 ms | %.2f | >= 6 |" % (med["cli1_5"][0] / med["cli8_5"][0]))
print("| `--jobs 1` / `--jobs 8`, 20 ms | %.2f | >= 6 |" % (med["cli1_20"][0] / med["cli8_20"][0]))
print("| `--jobs 8` / curl, 20 ms | %.2f | <= 1.2 |" % (med["cli8_20"][0] / med["curl8_20"][0]))
if "window_5" in med:
    print("| window / `zelkor-cli`, time, 5 ms | %.2f | <= 1.10 |" % (med["window_5"][0] / med["cli1_5"][0]))
    print("| window / `zelkor-cli`, CPU time, 5 ms | %.1f | <= 3 |" % (med["window_5"][1] / med["cli1_5"][1]))
if "window8_5" in med:
    print("| window, 1 connection / 8 connections, 5 ms | %.2f | >= 4 |" % (med["window_5"][0] / med["window8_5"][0]))
print("<!-- latency results: end -->")
PY
cat "$work/latency.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc latency "$work/latency.md"; fi
