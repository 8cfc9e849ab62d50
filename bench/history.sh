#!/usr/bin/env bash
# Benchmark of the history of harvests. Makes a 30-day series of the
# 5,000-class sample (sample-bulletin generate --scale, then evolve --percent 1
# day after day) and measures, REPS rounds (default 5) of interleaved pairs,
# medians of the pair by pair ratios:
#   size       the history of the 30 days (history import of each day's
#              expected.csv) against the 30 files; target: <= 6 MB;
#   record     a crawl of the sample served by nginx on 127.0.0.1 with
#              --history-file into a history that holds the sample's harvest
#              of the day before (a copy made before each run), against the
#              same crawl without; target: <= 1.10 x; and the same into a new
#              history, where every section is new;
#   diff       history diff of days 29 and 30 against zelkor-cli diff of their
#              exported files; target: <= 1.5 x;
#   trend      history trend --subject over the 30 days against one history
#              export; target: <= 1 x;
#   scale      recording (history import) a 40,000-class harvest
#              (generate --subjects 400 --classes 100) against a 5,000-class
#              one, each into a new history; target: <= 9 x.
# Whole processes, start-up included, timed from outside.
#
# Usage: bench/history.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/history.md; --update-docs
# also puts it into docs/benchmarks.md between its history markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

cli=$build/src/cli/zelkor-cli
generator=$build/tools/sample-bulletin/sample-bulletin
need_built "$cli" "$generator"
need_commands nginx python3 curl

work=$build/bench/history
rm -rf "$work"
mkdir -p "$work/nginx" "$work/days"
work=$(realpath "$work")

echo "history.sh: making the 30 days" >&2
"$generator" generate "$work/day01" --scale >/dev/null
cp "$work/day01/expected.csv" "$work/days/day01.csv"
for day in $(seq 2 30); do
  from=$(printf '%s/day%02d' "$work" $((day - 1)))
  to=$(printf '%s/day%02d' "$work" "$day")
  "$generator" evolve "$from" "$to" --percent 1 --seed "$day" >/dev/null
  cp "$to/expected.csv" "$(printf '%s/days/day%02d.csv' "$work" "$day")"
  # The site of a day is needed only to make the next one; day 1 is served.
  ((day > 2)) && rm -rf "$from"
done
rm -rf "$work/day30"
"$generator" generate "$work/big" --subjects 400 --classes 100 >/dev/null
cp "$work/big/expected.csv" "$work/big.csv"
rm -rf "$work/big"

port=$(free_port)
base=http://127.0.0.1:$port
prefix=$(realpath "$work/nginx")
start_nginx "$prefix" "$work/day01" "$port" "access_log off;" "" "$base/cu/bulletin/uwb/subj/"

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$cli" "$work" "$base" "$reps" "$machine" "$(date -u +%Y-%m-%d)" >"$work/history.md" <<'PY'
import os, shutil, statistics, subprocess, sys, time
cli, work, base, reps, machine, day = sys.argv[1:]
reps = int(reps)
days = sorted(os.path.join(work, "days", f) for f in os.listdir(os.path.join(work, "days")))

def run(args, ok=(0,)):
    start = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode not in ok:
        sys.exit("history.sh: %s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr.decode()))
    return seconds

def fresh(name):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(name + suffix):
            os.remove(name + suffix)
    return name

def pairs(a, b, label):
    """Runs a() and b() in turn, reps times after one warm-up pair; medians and the median ratio."""
    a(); b()
    runs = []
    for i in range(reps):
        print("history.sh: %s, pair %d of %d" % (label, i + 1, reps), file=sys.stderr)
        runs.append((a(), b()))
    return (statistics.median(x for x, _ in runs), statistics.median(y for _, y in runs),
            statistics.median(x / y for x, y in runs), runs)

# The 30 days, imported.
history = fresh(os.path.join(work, "history.sqlite"))
for i, path in enumerate(days):
    run([cli, "history", "import", path, "--at", "2026-09-%02dT06:00" % (i + 1), "--history-file", history])
size = os.path.getsize(history)
copies = sum(os.path.getsize(p) for p in days)

crawl = [cli, "--subjects", base + "/cu/bulletin/uwb/subj/", "--departments", base + "/cu/bulletin/uwb/sel/",
         "--output", os.path.join(work, "crawl.csv")]
# A sample with an empty listing exits with 3.
yesterday = fresh(os.path.join(work, "yesterday.sqlite"))
run([cli, "history", "import", days[0], "--at", "2026-08-31", "--history-file", yesterday])

def into_copy():
    target = fresh(os.path.join(work, "crawl.sqlite"))
    shutil.copyfile(yesterday, target)
    return run(crawl + ["--history-file", target], ok=(0, 3))

record = pairs(into_copy, lambda: run(crawl, ok=(0, 3)), "crawl with and without recording")
record_new = pairs(lambda: run(crawl + ["--history-file", fresh(os.path.join(work, "crawl.sqlite"))], ok=(0, 3)),
                   lambda: run(crawl, ok=(0, 3)), "crawl with recording into a new history and without")

old, new = os.path.join(work, "harvest 29"), os.path.join(work, "harvest 30")
run([cli, "history", "export", "29", "-o", old, "--history-file", history])
run([cli, "history", "export", "30", "-o", new, "--history-file", history])
differ = pairs(lambda: run([cli, "history", "diff", "29", "30", "--history-file", history], ok=(1,)),
               lambda: run([cli, "diff", old, new], ok=(1,)), "history diff against diff")
trend = pairs(lambda: run([cli, "history", "trend", "--subject", "CSSE", "--history-file", history]),
              lambda: run([cli, "history", "export", "30", "--history-file", history]), "trend against export")
big = os.path.join(work, "big.csv")
scale = pairs(lambda: run([cli, "history", "import", big, "--at", "2026-09-01",
                           "--history-file", fresh(os.path.join(work, "big.sqlite"))]),
              lambda: run([cli, "history", "import", days[0], "--at", "2026-09-01",
                           "--history-file", fresh(os.path.join(work, "small.sqlite"))]),
              "recording 40,000 classes against 5,000")

def row(name, what, result, target):
    a, b, ratio, runs = result
    return "| %s | %s | %.3f | %.3f | %.2f x | %s | %s |" % (
        name, what, a, b, ratio, target, ", ".join("%.2f" % (x / y) for x, y in runs))

print("<!-- history results: begin -->")
print("Measured %s on %s. Days: `sample-bulletin generate --scale` (5,000 classes), then "
      "`sample-bulletin evolve --percent 1` 29 times; %d rounds of interleaved pairs after one warm-up pair, "
      "whole processes; medians, and the ratio as the median of the pair by pair ratios." % (day, machine, reps))
print()
print("The history of the 30 days: **%.2f MB** (%d bytes); the 30 files as copies: %.1f MB. Target: 6 MB or less."
      % (size / 1e6, size, copies / 1e6))
print()
print("| measure | A against B | A (s) | B (s) | A / B | target | each pair's A / B |")
print("|---|---|---:|---:|---:|---|---|")
print(row("recording a crawl", "crawl of the 5,000-class sample from nginx on 127.0.0.1 with `--history-file` "
          "(a history holding the day before) against without", record, "<= 1.10 x"))
print(row("recording into a new history", "the same crawl with `--history-file` (a new history: every section "
          "new) against without", record_new, "(worst case)"))
print(row("history diff", "`history diff 29 30` against `zelkor-cli diff` of the two exported files", differ,
          "<= 1.5 x"))
print(row("history trend", "`history trend --subject CSSE` over 30 days against `history export 30`", trend,
          "<= 1 x"))
print(row("recording at scale", "`history import` of a 40,000-class harvest against a 5,000-class one, each "
          "into a new history", scale, "<= 9 x"))
print("<!-- history results: end -->")
PY
cat "$work/history.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc history "$work/history.md"; fi
