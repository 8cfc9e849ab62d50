#!/usr/bin/env bash
# Benchmark of zelkor-cli diff on two harvests of 5,000 rows. The old harvest is
# the expected file of the 5,000-class sample (sample-bulletin generate
# --scale); from it three new ones are made and compared with it, REPS rounds
# (default 5), medians of wall time and peak memory (/usr/bin/time), start-up
# included:
#   night      about 1 % of the sections changed, 25 removed, 25 added, the
#              subjects in another order: what a nightly re-harvest finds;
#   same       the same file: nothing to report;
#   other      the sample made with another seed: almost every section removed
#              and another added, the largest report.
# Target: under 0.2 s.
#
# Usage: bench/diff.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/diff.md; --update-docs
# also puts it into docs/benchmarks.md between its diff markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

need_built "$cli" "$generator"

work=$build/bench/diff
rm -rf "$work"
mkdir -p "$work"
"$generator" generate "$work/one" --scale >/dev/null
"$generator" generate "$work/two" --scale --seed 2 >/dev/null
cp "$work/one/expected.csv" "$work/old.csv"
cp "$work/old.csv" "$work/same.csv"
cp "$work/two/expected.csv" "$work/other.csv"
python3 - "$work/old.csv" "$work/two/expected.csv" "$work/night.csv" <<'PY'
import sys
old, other, out = sys.argv[1:]
rows = open(old, "rb").read().split(b"\r\n")[:-1]
extra = open(other, "rb").read().split(b"\r\n")[:-1]
night = []
for i, row in enumerate(rows):
    if i % 200 == 100:
        continue  # removed
    fields = row.split(b",")
    if i % 97 == 5:
        fields[-1] = b"9" + fields[-1]  # call number
    if i % 211 == 7:
        fields[-6] = b"99"  # enrollment, or a field near it
    night.append(b",".join(fields))
# The subjects in another order: the second half of the rows first.
night = night[len(night) // 2:] + night[: len(night) // 2] + extra[:25]
open(out, "wb").write(b"".join(r + b"\r\n" for r in night))
PY

measure() {
  local name=$1
  shift
  local status=0
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  ((status <= 1)) || { echo "diff.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  echo "$name $(tail -1 "$work/time.txt") $(grep -c '' "$work/$name.out")" >>"$work/results.txt"
}

: >"$work/results.txt"
for round in $(seq "$reps"); do
  echo "diff.sh: round $round of $reps" >&2
  measure night "$cli" diff "$work/old.csv" "$work/night.csv"
  measure night-csv "$cli" diff --format csv "$work/old.csv" "$work/night.csv"
  measure same "$cli" diff "$work/old.csv" "$work/same.csv"
  measure other "$cli" diff "$work/old.csv" "$work/other.csv"
done

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$work/results.txt" "$reps" "$machine" "$(date -u +%Y-%m-%d)" \
  "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" "$(head -1 "$work/night.out")" \
  "$(head -1 "$work/other.out")" "$(wc -c <"$work/old.csv")" >"$work/diff.md" <<'PY'
import statistics, sys
results, reps, machine, day, commit, night, other, size = sys.argv[1:]
runs = {}
for line in open(results):
    name, seconds, kib, lines = line.split()
    runs.setdefault(name, []).append((float(seconds), int(kib), int(lines)))
label = {"night": "a night's changes, summary", "night-csv": "a night's changes, `--format csv`",
         "same": "the same harvest twice", "other": "two different bulletins (another seed)"}
print("<!-- diff results: begin -->")
print("Measured %s on %s. Old harvest: the expected file of `sample-bulletin generate --scale`, "
      "5,000 rows, %d KiB. %s rounds; medians." % (day, machine, int(size) // 1024, reps))
print()
print("| new harvest | report | lines of report | wall time (s) | peak RSS (MiB) | all runs (s) |")
print("|---|---|---:|---:|---:|---|")
first = {"night": night.split(": ", 1)[1], "night-csv": "one row per change", "same": "no change",
         "other": other.split(": ", 1)[1]}
for name in ("night", "night-csv", "same", "other"):
    r = runs[name]
    print("| %s | %s | %d | %.2f | %.1f | %s |" % (label[name], first[name], r[0][2],
          statistics.median(s for s, _, _ in r), statistics.median(k for _, k, _ in r) / 1024,
          ", ".join("%.2f" % s for s, _, _ in r)))
print()
print("Target: under 0.2 s.")
print("<!-- diff results: end -->")
PY
cat "$work/diff.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc diff "$work/diff.md"; fi
