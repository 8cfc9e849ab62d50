#!/usr/bin/env bash
# The spread of --jobs 8 crawls of the small sample bulletin served on
# 127.0.0.1 by sample-bulletin: RUNS crawls (default 20), each timed whole.
# Target: the slowest at most 2 x the median. A server whose accept queue is
# too short for eight connections opened at once drops some of them, and their
# crawl then waits a second for the client to send again; this shows it.
#
# Usage: bench/jobs_spread.sh   (after a release build; BUILD= picks another, RUNS= the count)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

need_built "$cli" "$generator"
runs=${RUNS:-20}
work=$build/bench/jobs_spread
rm -rf "$work"
mkdir -p "$work"
"$generator" generate "$work/sample" >/dev/null
port=$(free_port)
"$generator" serve "$work/sample" --port "$port" >"$work/serve.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
until grep -q "^$port\$" "$work/serve.log" 2>/dev/null; do sleep 0.05; done

base=http://127.0.0.1:$port/cu/bulletin/uwb
python3 - "$runs" "$cli" --subjects "$base/subj/" --departments "$base/sel/" -q --jobs 8 -o "$work/out.csv" <<'PY'
import statistics, subprocess, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    start = time.monotonic()
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
    times.append(time.monotonic() - start)
median, slowest = statistics.median(times), max(times)
print("%d crawls with --jobs 8: median %.3f s, slowest %.3f s, slowest/median %.2f (target <= 2)"
      % (runs, median, slowest, slowest / median))
PY
