#!/usr/bin/env bash
# Benchmark of the history of harvests, beside what people do without it:
# each day's CSV committed to a git repository (the pack after
# `git gc --aggressive`), and every row of every day in one naive SQLite table.
# Makes a 365-day series of the 5,000-class sample (sample-bulletin generate
# --scale, then evolve --percent 1 day after day; DAYS_DIR= names a folder of
# day001.csv ... day365.csv made so, to reuse one) and measures at 30 and 365
# days, with bench/paired.py (REPS interleaved pairs, default 5, after a
# warm-up pair; whole processes, timed from outside; medians, the ratio the
# median of the pair by pair ratios):
#   size      the history of the days (history import of each day) against the
#             git pack and the naive table; targets: 30 days <= 1 MB, 365 <= 3 MB;
#   record    a crawl of the sample served by nginx on 127.0.0.1 with
#             --history-file into a history holding the day before (a copy made
#             before each run), against the same crawl without; target <= 1.05;
#             into a new history, target <= 1.15; at least 25 pairs each, as a
#             crawl's own time varies more than the recording adds;
#   section   history trend --section against a git rev-list + git show loop
#             over the same days (target: 30 times faster at least), and the
#             view harvest_sections against the naive table for the same query
#             in sqlite3 (target: at most 1 x);
#   export    history export of one day against git show of it (<= 2 x);
#   diff      history diff of two days against git diff of them (<= 2 x) and
#             against zelkor-cli diff of the two files (<= 1.2 x);
#   scale     recording (history import) a 40,000-class harvest
#             (generate --subjects 400 --classes 100) against a 5,000-class
#             one, each into a new history.
#
# Usage: bench/history.sh [--update-docs]   (after a release build; BUILD= picks another;
#        SERIES="30 365" the lengths measured, the last the longest)
# Prints a Markdown report and keeps it in $BUILD/bench/history.md; --update-docs
# also puts it into docs/benchmarks.md between its history markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

need_built "$cli" "$generator"
need_commands nginx python3 curl git sqlite3

work=$build/bench/history
rm -rf "$work"
mkdir -p "$work/nginx" "$work/days"
work=$(realpath "$work")

series=${SERIES:-30 365}
last=${series##* }
echo "history.sh: making the days" >&2
"$generator" generate "$work/day001" --scale >/dev/null
if [[ -n ${DAYS_DIR:-} ]]; then
  for day in $(seq 1 "$last"); do cp "$DAYS_DIR/$(printf 'day%03d' "$day").csv" "$work/days/"; done
else
  cp "$work/day001/expected.csv" "$work/days/day001.csv"
  for day in $(seq 2 "$last"); do
    from=$(printf '%s/day%03d' "$work" $((day - 1)))
    to=$(printf '%s/day%03d' "$work" "$day")
    "$generator" evolve "$from" "$to" --percent 1 --seed "$day" >/dev/null
    cp "$to/expected.csv" "$(printf '%s/days/day%03d.csv' "$work" "$day")"
    # The site of a day is needed only to make the next one; day 1 is served.
    ((day > 2)) && rm -rf "$from"
  done
  rm -rf "$(printf '%s/day%03d' "$work" "$last")"
fi
cmp -s "$work/day001/expected.csv" "$work/days/day001.csv" || { echo "history.sh: DAYS_DIR is another series" >&2; exit 1; }
"$generator" generate "$work/big" --subjects 400 --classes 100 >/dev/null
cp "$work/big/expected.csv" "$work/big.csv"
rm -rf "$work/big"

port=$(free_port)
base=http://127.0.0.1:$port
prefix=$(realpath "$work/nginx")
start_nginx "$prefix" "$work/day001" "$port" "access_log off;" "" "$base/cu/bulletin/uwb/subj/"

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$cli" "$work" "$base" "$reps" "$machine" "$(date -u +%Y-%m-%d)" "$series" >"$work/history.md" <<'PY'
import csv, datetime, os, shlex, shutil, sqlite3, statistics, subprocess, sys
sys.dont_write_bytecode = True
sys.path.insert(0, "bench")
from paired import pair
cli, work, base, reps, machine, day, series = sys.argv[1:]
reps = int(reps)
series = [int(n) for n in series.split()]
days = [os.path.join(work, "days", "day%03d.csv" % d) for d in range(1, series[-1] + 1)]
subjects = base + "/cu/bulletin/uwb/subj/"

def run(args, ok=(0,), cwd=None):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    if done.returncode not in ok:
        sys.exit("history.sh: %s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr.decode()))
    return done.stdout

def fresh(name):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(name + suffix):
            os.remove(name + suffix)
    return name

def paired(a, b, label, ok_a=(0,), pairs=None):
    """A and B in interleaved pairs: the medians of each and of the pair by pair ratio A / B (wall)."""
    print("history.sh: %s" % label, file=sys.stderr)
    return tuple(statistics.median(xs) for xs in pair(a, b, pairs or reps, ok_a=ok_a))

# A crawl's own time varies by 10 to 15 % from one pair to the next, more than
# the few per cent a recording adds: the crawls are timed in more pairs.
crawl_reps = max(reps, 25)

def shell(*commands):
    return ["sh", "-c", " && ".join(commands)]

results = {}
sizes = {}
for n in series:
    print("history.sh: the %d days into a history, a git repository and one table" % n, file=sys.stderr)
    history = fresh(os.path.join(work, "history-%d.sqlite" % n))
    for i, path in enumerate(days[:n]):
        run([cli, "history", "import", path, "--at", (datetime.date(2026, 1, 1) + datetime.timedelta(days=i)).isoformat(),
             "--subjects", subjects, "--history-file", history])
    repo = os.path.join(work, "git-%d" % n)
    shutil.rmtree(repo, ignore_errors=True)
    os.makedirs(repo)
    run(["git", "init", "-q", repo])
    git = ["git", "-c", "user.name=bench", "-c", "user.email=bench@127.0.0.1"]
    for i, path in enumerate(days[:n]):
        shutil.copyfile(path, os.path.join(repo, "registrar.csv"))
        run(git + ["add", "registrar.csv"], cwd=repo)
        run(git + ["commit", "-q", "--allow-empty", "-m", "day %d" % (i + 1)], cwd=repo)
    run(["git", "gc", "-q", "--aggressive", "--prune=now"], cwd=repo)
    pack = sum(os.path.getsize(os.path.join(repo, ".git/objects/pack", f))
               for f in os.listdir(os.path.join(repo, ".git/objects/pack")) if f.endswith(".pack"))
    naive = fresh(os.path.join(work, "naive-%d.sqlite" % n))
    with sqlite3.connect(naive) as db:
        db.execute("CREATE TABLE rows(day INTEGER, course, coursecode, department, departmentcode, subject, "
                   "subjectcode, division, divisioncode, divisionscode, classname, classsection, year, semester, "
                   "instructor, students, school, time, location, callnumber)")
        for i, path in enumerate(days[:n]):
            with open(path, newline="", encoding="latin-1") as f:
                db.executemany("INSERT INTO rows VALUES(%s)" % ",".join("?" * 20), ([i + 1] + r for r in csv.reader(f)))
    sizes[n] = (os.path.getsize(history), pack, os.path.getsize(naive), sum(os.path.getsize(p) for p in days[:n]))
    results[n] = {}
    # The first section of the first day, followed over every day.
    with open(days[0], newline="", encoding="latin-1") as f:
        first = next(csv.reader(f))
    year, semester, code, course, division, section = (first[i] for i in (11, 12, 5, 1, 8, 10))
    key = "/".join((year, semester, code, course, division, section))
    loop = ("for c in $(git rev-list HEAD); do git show $c:registrar.csv | grep -a ',%s,.*,%s,%s,%s,' "
            ">/dev/null || true; done" % (course, section, year, semester))
    results[n]["section"] = paired([cli, "history", "trend", "--section", key, "--history-file", history],
                                   ["sh", "-c", "cd %s && %s" % (shlex.quote(repo), loop)],
                                   "%d days: history trend --section against a git loop" % n)
    view = ("SELECT harvest_id, students FROM harvest_sections WHERE year = '%s' AND semester = '%s' AND "
            "subjectcode = '%s' AND coursecode = '%s' AND divisionscode = '%s' AND classsection = '%s' "
            "ORDER BY finished_at" % (year, semester, code, course, division, section))
    table = ("SELECT day, students FROM rows WHERE year = '%s' AND semester = '%s' AND subjectcode = '%s' AND "
             "coursecode = '%s' AND divisionscode = '%s' AND classsection = '%s' ORDER BY day"
             % (year, semester, code, course, division, section))
    results[n]["view"] = paired(["sqlite3", history, view], ["sqlite3", naive, table],
                                "%d days: the view against the naive table" % n)
    results[n]["export"] = paired([cli, "history", "export", str(n), "--history-file", history],
                                  ["git", "-C", repo, "show", "HEAD:registrar.csv"],
                                  "%d days: history export against git show" % n)
    results[n]["gitdiff"] = paired(
        ["sh", "-c", "exec %s history diff %d %d --history-file %s" % (shlex.quote(cli), n - 1, n, shlex.quote(history))],
        ["git", "-C", repo, "diff", "HEAD~1", "HEAD"], "%d days: history diff against git diff" % n,
        ok_a=(1,))  # history diff exits with 1 when the days differ
    old, new = os.path.join(work, "old.csv"), os.path.join(work, "new.csv")
    shutil.copyfile(days[n - 2], old)
    shutil.copyfile(days[n - 1], new)
    results[n]["diff"] = paired(["sh", "-c", "%s history diff %d %d --history-file %s; test $? = 1" %
                                 (shlex.quote(cli), n - 1, n, shlex.quote(history))],
                                ["sh", "-c", "%s diff %s %s; test $? = 1" % (shlex.quote(cli), old, new)],
                                "%d days: history diff against zelkor-cli diff" % n)

crawl = [cli, "--subjects", subjects, "--departments", base + "/cu/bulletin/uwb/sel/",
         "--output", os.path.join(work, "crawl.csv")]
yesterday = fresh(os.path.join(work, "yesterday.sqlite"))
run([cli, "history", "import", days[0], "--at", "2025-12-31", "--subjects", subjects, "--history-file", yesterday])
target = os.path.join(work, "crawl.sqlite")
# A sample with an empty listing exits with 3.
plain = "%s; test $? -le 3" % shlex.join(crawl)
record = paired(shell("cp %s %s" % (yesterday, target), "rm -f %s-wal %s-shm" % (target, target),
                      "{ %s --history-file %s; test $? -le 3; }" % (shlex.join(crawl), target)),
                shell("cp %s %s" % (yesterday, target), "{ %s; }" % plain),
                "a crawl with and without recording into the day before", pairs=crawl_reps)
record_new = paired(shell("rm -f %s %s-wal %s-shm" % (target, target, target),
                          "{ %s --history-file %s; test $? -le 3; }" % (shlex.join(crawl), target)),
                    shell("rm -f %s" % os.path.join(work, "unused"), "{ %s; }" % plain),
                    "a crawl with and without recording into a new history", pairs=crawl_reps)
big = os.path.join(work, "big.csv")
scale = paired(shell("rm -f %s/big.sqlite*" % work,
                     "%s history import %s --at 2026-01-01 --history-file %s/big.sqlite" % (cli, big, work)),
               shell("rm -f %s/small.sqlite*" % work,
                     "%s history import %s --at 2026-01-01 --history-file %s/small.sqlite" % (cli, days[0], work)),
               "recording 40,000 classes against 5,000")

def mb(x):
    return "%.2f MB" % (x / 1e6)

def line(name, what, result, target):
    a, b, ratio = result
    return "| %s | %s | %.3f | %.3f | %.3g x | %s |" % (name, what, a, b, ratio, target)

print("<!-- history results: begin -->")
print("Measured %s on %s. Days: `sample-bulletin generate --scale` (5,000 classes), then "
      "`sample-bulletin evolve --percent 1` day after day; `bench/paired.py -n %d`: interleaved pairs (after a "
      "warm-up pair; the two crawls with and without recording in %d pairs), whole processes, medians (of each "
      "side and of the pair by pair ratio)." % (day, machine, reps, crawl_reps))
print()
print("| series | the history | git pack after `gc --aggressive` | one naive SQLite table | the CSV files | target |")
print("|---|---:|---:|---:|---:|---|")
for n in series:
    target = {30: "<= 1 MB", 365: "<= 3 MB"}.get(n, "")
    h, g, t, f = sizes[n]
    print("| %d days | **%s** (%d bytes) | %s | %s | %s | %s |" % (n, mb(h), h, mb(g), mb(t), mb(f), target))
print()
print("| measure | A against B | A (s) | B (s) | A / B | target |")
print("|---|---|---:|---:|---:|---|")
print(line("recording a crawl", "crawl of the 5,000-class sample from nginx on 127.0.0.1 with `--history-file` "
           "(a copy of a history holding the day before) against without (the same copy made)", record, "<= 1.05 x"))
print(line("recording into a new history", "the same crawl with `--history-file` (a new history: every section "
           "new) against without", record_new, "<= 1.15 x"))
for n in series:
    r = results[n]
    print(line("section, %d days" % n, "`history trend --section` against a `git rev-list` + `git show` loop",
               r["section"], "<= 0.033 x"))
    print(line("section in SQL, %d days" % n, "sqlite3 on the view `harvest_sections` against the naive table",
               r["view"], "<= 1 x"))
    print(line("export, %d days" % n, "`history export` of the last day against `git show` of it", r["export"],
               "<= 2 x"))
    print(line("diff, %d days" % n, "`history diff` of the last two days against `git diff` of them", r["gitdiff"],
               "<= 2 x"))
    print(line("diff of files, %d days" % n, "`history diff` of the last two days against `zelkor-cli diff` of "
               "their files", r["diff"], "<= 1.2 x"))
print(line("recording at scale", "`history import` of a 40,000-class harvest against a 5,000-class one, each "
           "into a new history", scale, "(8 x the rows)"))
print("<!-- history results: end -->")
PY
cat "$work/history.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc history "$work/history.md"; fi
