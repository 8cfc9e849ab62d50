#!/usr/bin/env bash
# Benchmark of the page cache. Generates the 5,000-class sample bulletin
# (sample-bulletin generate --scale), serves it with nginx on 127.0.0.1 (own
# config, free port, stopped after; its access log counts the bytes it sends)
# and, REPS rounds (default 5), runs one after another:
#   plain    zelkor-cli without the cache;
#   first    zelkor-cli --cache DIR with DIR empty: every page fetched and kept;
#   second   zelkor-cli --cache DIR again: every page asked for conditionally,
#            nginx answers 304.
# Reports medians of wall time and of the bytes received, as nginx counts them:
# all of them (status lines, headers, bodies) and the bodies alone. Target:
# second <= 5 % of first in bytes.
# Every run's file is compared with the sample's expected.csv.
#
# Usage: bench/cache.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/cache.md; --update-docs
# also puts it into docs/benchmarks.md between its cache markers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
reps=${REPS:-5}
update_docs=no
[[ ${1:-} == --update-docs ]] && update_docs=yes

cli=$build/src/cli/zelkor-cli
generator=$build/tools/sample-bulletin/sample-bulletin
for tool in "$cli" "$generator"; do
  [[ -x $tool ]] || { echo "cache.sh: $tool is missing; build the release preset first" >&2; exit 1; }
done
for tool in nginx /usr/bin/time python3 curl; do
  command -v "$tool" >/dev/null || { echo "cache.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$build/bench/cache
rm -rf "$work"
mkdir -p "$work/nginx"
sample=$(realpath "$work")/sample
"$generator" generate "$sample" --scale >/dev/null

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port
prefix=$(realpath "$work/nginx")
cat >"$prefix/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 64; }
http {
  log_format sent '\$status \$bytes_sent \$body_bytes_sent';
  access_log $prefix/access.log sent;
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  default_type text/html;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    root $sample;
    index index.html;
  }
}
CONF
nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -sf -o /dev/null "$base/cu/bulletin/uwb/subj/" && break
  kill -0 "$server" 2>/dev/null || { echo "cache.sh: nginx did not start:" >&2; cat "$prefix/error.log" >&2; exit 1; }
  sleep 0.1
done
subjects=$base/cu/bulletin/uwb/subj/
departments=$base/cu/bulletin/uwb/sel/

# One timed crawl: appends "<name> <seconds> <bytes sent> <body bytes sent> <answers 304> <answers>" to the results.
measure() {
  local name=$1
  shift
  : >"$prefix/access.log"
  /usr/bin/time -f "%e" -o "$work/time.txt" "$cli" --subjects "$subjects" --departments "$departments" \
    --output "$work/$name.csv" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "cache.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  cmp -s "$work/$name.csv" "$sample/expected.csv" || { echo "cache.sh: $name's file is not the expected one" >&2; exit 1; }
  echo "$name $(cat "$work/time.txt") $(awk '{ s += $2; b += $3; if ($1 == 304) n++ } END { print s, b, n + 0, NR }' "$prefix/access.log")" \
    >>"$work/results.txt"
}

: >"$work/results.txt"
for round in $(seq "$reps"); do
  echo "cache.sh: round $round of $reps" >&2
  rm -rf "$work/pages"
  measure plain
  measure first --cache "$work/pages"
  measure second --cache "$work/pages"
done
tail -1 "$work/second.err" >"$work/summary.txt"

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$work/results.txt" "$reps" "$machine" "$(date -u +%Y-%m-%d)" "$(du -sh "$work/pages" | cut -f1)" \
  "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" "$(cat "$work/summary.txt")" >"$work/cache.md" <<'PY'
import statistics, sys
results, reps, machine, day, size, commit, summary = sys.argv[1:]
runs = {}
for line in open(results):
    name, seconds, sent, body, not_modified, answers = line.split()
    runs.setdefault(name, []).append((float(seconds), int(sent), int(body), int(not_modified), int(answers)))
median = {n: [statistics.median(r[i] for r in v) for i in range(3)] for n, v in runs.items()}
label = {"plain": "`zelkor-cli` without the cache", "first": "`zelkor-cli --cache DIR`, DIR empty",
         "second": "`zelkor-cli --cache DIR` again (nothing changed)"}
print("<!-- cache results: begin -->")
print("Measured %s (commit %s) on %s. Sample: `sample-bulletin generate --scale` (5,078 pages) served by nginx "
      "on 127.0.0.1; the cache folder holds %s after a crawl. %s rounds, the three crawls in turn in each; "
      "medians. Bytes: what nginx sent." % (day, commit, machine, size, reps))
print()
print("| crawl | wall time (s) | bytes received | of which bodies | answers 304 | all runs (s) |")
print("|---|---:|---:|---:|---:|---|")
for name in ("plain", "first", "second"):
    seconds, sent, body = median[name]
    print("| %s | %.2f | %s | %s | %d of %d | %s |" % (label[name], seconds, format(int(sent), ","),
          format(int(body), ","), runs[name][0][3], runs[name][0][4], ", ".join("%.2f" % r[0] for r in runs[name])))
print()
print("| ratio of medians, second crawl / first | measured | target |")
print("|---|---:|---:|")
print("| bytes received | %.1f %% | <= 5 %% |" % (100.0 * median["second"][1] / median["first"][1]))
print("| body bytes received | %.1f %% | |" % (100.0 * median["second"][2] / median["first"][2]))
print("| wall time | %.2f | |" % (median["second"][0] / median["first"][0]))
print()
print("The second crawl's summary line: `%s`" % summary)
print("<!-- cache results: end -->")
PY
cat "$work/cache.md"

if [[ $update_docs == yes ]]; then
  python3 - docs/benchmarks.md "$work/cache.md" <<'PY'
import re, sys
doc, new = open(sys.argv[1]).read(), open(sys.argv[2]).read().strip()
pattern = re.compile(r"<!-- cache results: begin -->.*?<!-- cache results: end -->", re.S)
if not pattern.search(doc):
    sys.exit("cache.sh: docs/benchmarks.md has no cache result markers")
open(sys.argv[1], "w").write(pattern.sub(lambda _: new, doc))
PY
  echo "cache.sh: docs/benchmarks.md updated" >&2
fi
