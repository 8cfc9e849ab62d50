#!/usr/bin/env bash
# Times the crawls of two builds against each other in interleaved pairs
# (A B A B ...), so that a drift in the machine's speed touches both sides of
# each ratio alike: the way to tell whether a change made a crawl faster or
# slower on a shared machine. For each crawl it prints A/B of wall time and of
# CPU time (user + system), the median of the pairs with the lowest and the
# highest: a change has shown its worth only where the whole spread is better.
#
# The crawls, each file compared with the sample's expected.csv:
#   loopback: the 5,000-class sample served by nginx on 127.0.0.1;
#   5 ms:     a 1,000-class sample served by `sample-bulletin serve --delay 5`;
# with zelkor-cli --jobs 1, --jobs 8 and the window's scripted run offscreen
# (left out when either build has no zelkor-scripted).
#
# Usage: bench/pair.sh BUILD_A BUILD_B   (two release builds; REPS= pairs, default 9)
# For instance a worktree of the change's parent built with the release preset:
#   git worktree add ../before HEAD~1 && (cd ../before && cmake --preset release &&
#     cmake --build build/release --target zelkor-cli zelkor-scripted)
#   bench/pair.sh build/release ../before/build/release
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -ne 2 ]]; then
  echo "pair.sh: give two build folders to compare (bench/pair.sh BUILD_A BUILD_B); nothing to do" >&2
  exit 0
fi
a=$(realpath "$1")
b=$(realpath "$2")
BUILD=$a source bench/common.bash
reps=${REPS:-9}
generator=$a/tools/sample-bulletin/sample-bulletin
need_built "$a/src/cli/zelkor-cli" "$b/src/cli/zelkor-cli" "$generator"
need_commands nginx curl python3
hosts="cli1 cli8"
if [[ -x $a/tools/zelkor-scripted/zelkor-scripted && -x $b/tools/zelkor-scripted/zelkor-scripted ]]; then
  hosts="$hosts window"
fi

work=$a/bench/pair
rm -rf "$work"
mkdir -p "$work/nginx" "$work/config"
work=$(realpath "$work")
"$generator" generate "$work/scale" --scale >/dev/null
"$generator" generate "$work/far" --subjects 10 --classes 100 >/dev/null

port=$(free_port)
start_nginx "$work/nginx" "$work/scale" "$port" "access_log off;" "" "http://127.0.0.1:$port/cu/bulletin/uwb/subj/"
"$generator" serve "$work/far" --delay 5 >"$work/far-port" &
far=$!
trap 'kill "$nginx_pid" "$far" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
until [[ -s $work/far-port ]]; do sleep 0.05; done

# The window reads its Preferences from here: the defaults, one connection.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache QT_QPA_PLATFORM=offscreen
python3 - "$reps" "$work" "$hosts" "$a" "$b" "http://127.0.0.1:$port" "http://127.0.0.1:$(head -1 "$work/far-port")" <<'PY'
import filecmp, os, resource, statistics, subprocess, sys, time

reps, work, hosts, a, b, near, far = sys.argv[1:]
reps, hosts = int(reps), hosts.split()

def command(build, host, base, out):
    urls = ["--subjects", base + "/cu/bulletin/uwb/subj/", "--departments", base + "/cu/bulletin/uwb/sel/",
            "--output", out]
    if host == "window":
        return [build + "/tools/zelkor-scripted/zelkor-scripted"] + urls + ["--quit"]
    return [build + "/src/cli/zelkor-cli"] + urls + ["--jobs", host[3:]]

def timed(argv, out, expected):
    if os.path.exists(out):
        os.remove(out)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if not filecmp.cmp(out, expected, shallow=False):
        sys.exit("pair.sh: %s wrote another file than the sample's expected.csv" % argv[0])
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def spread(ratios):
    return "%.3f (%.3f to %.3f)" % (statistics.median(ratios), min(ratios), max(ratios))

print("| crawl | A/B wall time | A/B CPU time | A wall (s), median | B wall (s), median |")
print("|---|---:|---:|---:|---:|")
for place, base, sample in (("loopback", near, "scale"), ("5 ms", far, "far")):
    expected = os.path.join(work, sample, "expected.csv")
    for host in hosts:
        out = os.path.join(work, "out.csv")
        runs = {"A": [], "B": []}
        timed(command(b, host, base, out), out, expected)  # warm-up, not counted
        for _ in range(reps):
            runs["A"].append(timed(command(a, host, base, out), out, expected))
            runs["B"].append(timed(command(b, host, base, out), out, expected))
        walls = [x[0] / y[0] for x, y in zip(runs["A"], runs["B"])]
        cpus = [x[1] / y[1] for x, y in zip(runs["A"], runs["B"])]
        name = {"cli1": "`zelkor-cli --jobs 1`", "cli8": "`zelkor-cli --jobs 8`", "window": "the window"}[host]
        print("| %s, %s | %s | %s | %.2f | %.2f |" % (name, place, spread(walls), spread(cpus),
                                                    statistics.median(w for w, _ in runs["A"]),
                                                    statistics.median(w for w, _ in runs["B"])))
        sys.stdout.flush()
PY
