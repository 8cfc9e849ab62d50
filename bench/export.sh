#!/usr/bin/env bash
# Benchmark of zelkor-cli export. The harvest is the 5,000-class sample with its
# spreadsheet cases (sample-bulletin generate --scale --spreadsheet-cases), its
# rows repeated (each copy with a call number of its own) to 40,000 and 200,000
# rows. Whole processes, start-up included, in interleaved pairs (A B A B ...),
# so that a drift of the machine's speed touches both sides of each ratio; REPS
# pairs (default 5), the median of the pairs with the lowest and the highest:
#   xlsx      40,000 rows to a workbook, against LibreOffice converting the same
#             CSV file (soffice --headless --convert-to xlsx, a profile of its
#             own, warmed up first);  target: at most 0.1 of its time;
#   csv/jsonl 40,000 and 200,000 rows, against zelkor-cli diff reading the same
#             file (diff F F);  target: at most 2 times its time;
#   memory    peak resident memory of each export (wait4's ru_maxrss), at
#             40,000 and 200,000 rows;  target: at most 64 MB whatever the size.
#
# Usage: bench/export.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/export.md; --update-docs
# also puts it into docs/benchmarks.md between its export markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

need_built "$cli" "$generator"
need_commands soffice python3

work=$build/bench/export
rm -rf "$work"
mkdir -p "$work/lo-home"
work=$(realpath "$work")
"$generator" generate "$work/sample" --scale --spreadsheet-cases >/dev/null
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
rows = open(work + "/sample/expected.csv", "rb").read().split(b"\r\n")[:-1]
for count in (40000, 200000):
    with open("%s/h%d.csv" % (work, count), "wb") as out:
        for i in range(count):
            head, _, _ = rows[i % len(rows)].rpartition(b",")
            out.write(head + b"," + str(100000 + i).encode() + b"\r\n")
PY

python3 - "$reps" "$work" "$cli" >"$work/report.md" <<'PY'
import os, statistics, subprocess, sys, time

reps, work, cli = int(sys.argv[1]), sys.argv[2], sys.argv[3]
env = dict(os.environ, HOME=work + "/lo-home")
soffice = ["soffice", "-env:UserInstallation=file://%s/lo-home/profile" % work, "--headless",
           "--convert-to", "xlsx", "--outdir", work + "/lo-out"]

def run(argv):
    """Wall seconds and peak resident MiB of one whole process."""
    start = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("export.sh: %s failed" % " ".join(argv))
    return wall, usage.ru_maxrss / 1024

def export(rows, form):
    return [cli, "export", "%s/h%d.csv" % (work, rows), "-o", "%s/out.%s" % (work, form), "--format", form]

def spread(values, digits=3):
    f = "%%.%df" % digits
    return (f + " (" + f + " to " + f + ")") % (statistics.median(values), min(values), max(values))

def pairs(a, b):
    run(a), run(b)  # warm-up, not counted
    runs = [(run(a), run(b)) for _ in range(reps)]
    return runs, [x[0] / y[0] for x, y in runs]

def machine():
    model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    debian = open("/etc/debian_version").read().strip() if os.path.exists("/etc/debian_version") else "?"
    return "%s, %d cores, Debian %s" % (model, os.cpu_count(), debian)

print("<!-- export results: begin -->")
print("Measured %s on %s. %d interleaved pairs; medians, with the lowest and the highest ratio." % (
    time.strftime("%Y-%m-%d", time.gmtime()), machine(), reps))
print()
print("| export | against | A/B wall time | A wall (s) | B wall (s) | A peak (MiB) |")
print("|---|---|---:|---:|---:|---:|")
peaks = {}
cases = [("40,000 rows to XLSX", export(40000, "xlsx"), "soffice --convert-to xlsx",
          soffice + ["%s/h40000.csv" % work])]
for rows in (40000, 200000):
    for form in ("csv", "jsonl"):
        cases.append(("%s rows to %s" % (format(rows, ","), "CSV" if form == "csv" else "JSON Lines"),
                      export(rows, form), "zelkor-cli diff F F",
                      [cli, "diff", "%s/h%d.csv" % (work, rows), "%s/h%d.csv" % (work, rows)]))
for name, a, against, b in cases:
    runs, ratios = pairs(a, b)
    peaks[name] = max(x[0][1] for x in runs)
    print("| %s | `%s` | %s | %.2f | %.2f | %.1f |" % (
        name, against, spread(ratios), statistics.median(x[0][0] for x in runs),
        statistics.median(x[1][0] for x in runs), peaks[name]))
    sys.stdout.flush()
print()
print("| peak resident memory of the export (MiB, largest of %d runs) | 40,000 rows | 200,000 rows |" % reps)
print("|---|---:|---:|")
for form in ("xlsx", "csv", "jsonl"):
    row = []
    for rows in (40000, 200000):
        row.append(max(run(export(rows, form))[1] for _ in range(reps)))
    print("| %s | %.1f | %.1f |" % (form, row[0], row[1]))
print("<!-- export results: end -->")
PY
cat "$work/report.md"
cp "$work/report.md" "$build/bench/export.md"
if [[ $update_docs == yes ]]; then update_benchmarks_doc export "$work/report.md"; fi
