#!/usr/bin/env bash
# The network options measured against nginx on 127.0.0.1 (every figure from
# a run, every crawl's file compared with the sample's expected.csv):
#   http2      the 5,000-class sample (50 subjects of 100) behind nginx over
#              HTTPS, each answer 20 ms late (nginx proxies to
#              `sample-bulletin serve --delay 20`): zelkor-cli --jobs 8 over
#              HTTP/2 against --jobs 8 over HTTP/1.1 (a second TLS server
#              without http2) and against curl -Z --parallel-max 8 on the same
#              URLs, in interleaved pairs (bench/paired.py); the connections
#              each opened, from nginx's $connection.
#   compressed the 5,000-class sample (50 subjects of 100) from nginx with gzip
#              on: the bytes nginx sent ($bytes_sent) for a plain crawl, for
#              --compressed and for curl --compressed on the same URLs; the
#              files compared.
#   robots     --robots against a robots.txt with Crawl-delay: 0.2 on a small
#              sample (2 subjects of 10): the requests it adds, and the least
#              gap between two requests in nginx's log ($msec).
#   adapt      --wait auto against a server of this script's own whose answers
#              take 5 ms for the first 8 s and 200 ms after: requests per
#              second over time, drawn by bench/plot_rate.py into
#              docs/images/wait-auto.svg.
#   jobs       --jobs 8 against --jobs 1 at 5 ms (sample-bulletin serve --delay
#              5) on the 5,000-class sample, companion and window, in
#              interleaved pairs (bench/paired.py).
#
# Usage: bench/net.sh [--update-docs] [PART ...]   (after a release build; BUILD= picks another)
# Prints a Markdown report per part and keeps it in $BUILD/bench/net/PART.md;
# --update-docs also puts each into docs/benchmarks.md between its markers
# (net-PART results) and, for adapt, writes the plot.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"
[[ ${1:-} == --update-docs ]] && shift
parts=("$@")
((${#parts[@]})) || parts=(http2 compressed robots adapt jobs)

cli=$(realpath "$build/src/cli/zelkor-cli")
window=$build/tools/zelkor-scripted/zelkor-scripted
generator=$build/tools/sample-bulletin/sample-bulletin
need_built "$cli" "$generator"
need_commands nginx curl openssl python3

work=$(realpath -m "$build/bench/net")
rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
day=$(date -u +%Y-%m-%d)

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# generate NAME SUBJECTS CLASSES: a sample in $work/NAME.
generate() {
  "$generator" generate "$work/$1" --subjects "$2" --classes "$3" >/dev/null
}

# nginx_up PREFIX LOGFORMAT SERVERS: nginx with the given server blocks; waits for each PORT after.
nginx_up() {
  local prefix=$1 format=$2 servers=$3
  shift 3
  mkdir -p "$prefix"
  cat >"$prefix/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 256; }
http {
  log_format fields '$format';
  access_log $prefix/access.log fields;
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  default_type text/html;
  tcp_nodelay on;
  keepalive_requests 1000000;
  http2_max_concurrent_streams 128;
  $servers
}
CONF
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
  pids+=($!)
  local port
  for port in "$@"; do
    for _ in $(seq 100); do
      (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
      sleep 0.05
    done
  done
}

# serve_delayed SAMPLE MS: sample-bulletin serve --delay MS; sets backend to its port.
serve_delayed() {
  "$generator" serve "$1" --delay "$2" >"$work/port-$2" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s $work/port-$2 ]] && break
    sleep 0.05
  done
  backend=$(head -1 "$work/port-$2")
}

crawl_args() {  # BASE OUTPUT
  echo --subjects "$1/cu/bulletin/uwb/subj/" --departments "$1/cu/bulletin/uwb/sel/" --output "$2"
}

# curl_config BASE SAMPLE FILE: the sample's URLs for curl -K.
curl_config() {
  sed "s|^\(.*\)$|url = \"$1\1\"\noutput = \"/dev/null\"|" "$2/urls.txt" >"$3"
}

# median_of REPORT ROW: the median column of a row of bench/paired.py's report.
median_of() {
  awk -v row="$2" '$0 ~ "^"row" " {print $(NF-1)}' "$1" | head -1
}

same_file() {
  cmp -s "$1" "$2" || { echo "$me: $1 is not $2" >&2; exit 1; }
}

report() {  # PART: prints the report kept in $work/PART.md and puts it into the doc when asked
  cat "$work/$1.md"
  if [[ $update_docs == yes ]]; then update_benchmarks_doc "net-$1" "$work/$1.md"; fi
}

part_http2() {
  generate h2 50 100
  local sample=$work/h2
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  export SSL_CERT_FILE=$work/cert.pem
  serve_delayed "$sample" 20
  local p2 p1
  p2=$(free_port)
  p1=$(free_port)
  local tls="ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem;"
  local proxy="location / { proxy_pass http://delayed; proxy_http_version 1.1; proxy_set_header Connection \"\"; }"
  nginx_up "$work/nginx-h2" '$server_port $connection $server_protocol $status $request_uri' "
    upstream delayed { server 127.0.0.1:$backend; keepalive 64; }
    server { listen 127.0.0.1:$p2 ssl http2; $tls $proxy }
    server { listen 127.0.0.1:$p1 ssl; $tls $proxy }" "$p2" "$p1"
  local h2=https://127.0.0.1:$p2 h1=https://127.0.0.1:$p1
  curl_config "$h2" "$sample" "$work/curl.cfg"
  # One crawl each first: the files, and the connections nginx saw (its log's
  # lines of each, the script's own checks that nginx listens left out; nginx
  # logs a request once its answer is out, which may be after the crawl ended).
  local log=$work/nginx-h2/access.log pages
  pages=$(wc -l <"$sample/urls.txt")
  seen() { sleep 1; wc -l <"$log"; }
  lines_between() { sed -n "$(($1 + 1)),$2p" "$log" | awk '$5 != "-"'; }
  local n0 n1 n2 n3
  n0=$(seen)
  "$cli" $(crawl_args "$h2" "$work/h2.csv") --jobs 8 -q
  n1=$(seen)
  "$cli" $(crawl_args "$h1" "$work/h1.csv") --jobs 8 -q
  n2=$(seen)
  curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" -Z --parallel-max 8 -K "$work/curl.cfg" 2>/dev/null
  n3=$(seen)
  same_file "$work/h2.csv" "$sample/expected.csv"
  same_file "$work/h1.csv" "$sample/expected.csv"
  local c_h2 c_h1 c_curl proto_h2 proto_h1 proto_curl
  c_h2=$(lines_between "$n0" "$n1" | awk '{print $2}' | sort -u | wc -l)
  c_h1=$(lines_between "$n1" "$n2" | awk '{print $2}' | sort -u | wc -l)
  c_curl=$(lines_between "$n2" "$n3" | awk '{print $2}' | sort -u | wc -l)
  proto_h2=$(lines_between "$n0" "$n1" | awk '{print $3}' | sort -u | tr '\n' ' ')
  proto_h1=$(lines_between "$n1" "$n2" | awk '{print $3}' | sort -u | tr '\n' ' ')
  proto_curl=$(lines_between "$n2" "$n3" | awk '{print $3}' | sort -u | tr '\n' ' ')
  local r_h2 r_h1 r_curl
  r_h2=$(lines_between "$n0" "$n1" | wc -l)
  r_h1=$(lines_between "$n1" "$n2" | wc -l)
  r_curl=$(lines_between "$n2" "$n3" | wc -l)

  python3 bench/paired.py -n "$reps" --vs "$cli $(crawl_args "$h1" "$work/b.csv") --jobs 8 -q" -- \
    "$cli" $(crawl_args "$h2" "$work/a.csv") --jobs 8 -q >"$work/h2-vs-h1.txt"
  python3 bench/paired.py -n "$reps" --vs "curl -s --no-progress-meter --cacert $SSL_CERT_FILE -Z --parallel-max 8 -K $work/curl.cfg" -- \
    "$cli" $(crawl_args "$h2" "$work/a.csv") --jobs 8 -q >"$work/h2-vs-curl.txt"
  same_file "$work/a.csv" "$sample/expected.csv"
  same_file "$work/b.csv" "$sample/expected.csv"
  {
    echo "<!-- net-http2 results: begin -->"
    echo "Measured $day on $machine. Sample: 50 subjects of 100 classes, $pages pages, behind nginx"
    echo "over HTTPS (a self-signed certificate through \`SSL_CERT_FILE\`), which proxies to"
    echo "\`sample-bulletin serve --delay 20\`: every answer 20 ms late. $reps interleaved pairs"
    echo "(\`bench/paired.py\`), whole processes, medians."
    echo
    echo "| crawl | requests | protocol (nginx) | connections (nginx's \`\$connection\`) |"
    echo "|---|---:|---|---:|"
    echo "| \`zelkor-cli --jobs 8\`, HTTP/2 server | $r_h2 | $proto_h2| $c_h2 |"
    echo "| \`zelkor-cli --jobs 8\`, HTTP/1.1 server | $r_h1 | $proto_h1| $c_h1 |"
    echo "| \`curl -Z --parallel-max 8\`, HTTP/2 server | $r_curl | $proto_curl| $c_curl |"
    echo
    echo "| pair (A / B) | A wall (s) | B wall (s) | A/B wall, median | goal |"
    echo "|---|---:|---:|---:|---:|"
    echo "| \`--jobs 8\` over one HTTP/2 connection / over 8 HTTP/1.1 connections | $(median_of "$work/h2-vs-h1.txt" "A wall") | $(median_of "$work/h2-vs-h1.txt" "B wall") | $(median_of "$work/h2-vs-h1.txt" "A/B wall") | <= 1.05 |"
    echo "| \`--jobs 8\`, HTTP/2 / \`curl -Z --parallel-max 8\` | $(median_of "$work/h2-vs-curl.txt" "A wall") | $(median_of "$work/h2-vs-curl.txt" "B wall") | $(median_of "$work/h2-vs-curl.txt" "A/B wall") | <= 1.1 |"
    echo "<!-- net-http2 results: end -->"
  } >"$work/http2.md"
  unset SSL_CERT_FILE
  report http2
}

part_compressed() {
  generate big 50 100
  local sample=$work/big port
  port=$(free_port)
  nginx_up "$work/nginx-gz" '$bytes_sent $status $sent_http_content_encoding' "
    gzip on;
    server { listen 127.0.0.1:$port; root $sample; index index.html; }" "$port"
  local base=http://127.0.0.1:$port log=$work/nginx-gz/access.log
  curl_config "$base" "$sample" "$work/curl-gz.cfg"
  sum_from() { sed -n "$1,\$p" "$log" | awk '{s += $1} END {print s}'; }
  local from=1 plain packed curled
  # nginx logs a request once its answer is out, which may be after the crawl ended.
  settle() { sleep 1; }
  "$cli" $(crawl_args "$base" "$work/plain.csv") -q
  settle
  plain=$(sum_from $from)
  from=$(($(wc -l <"$log") + 1))
  "$cli" $(crawl_args "$base" "$work/packed.csv") -q --compressed
  settle
  packed=$(sum_from $from)
  local gz
  gz=$(sed -n "$from,\$p" "$log" | awk '$3 == "gzip"' | wc -l)
  from=$(($(wc -l <"$log") + 1))
  curl -s --no-progress-meter -Z --parallel-max 1 --compressed -K "$work/curl-gz.cfg" 2>/dev/null
  settle
  curled=$(sum_from $from)
  same_file "$work/plain.csv" "$sample/expected.csv"
  same_file "$work/packed.csv" "$sample/expected.csv"
  local pages
  pages=$(wc -l <"$sample/urls.txt")
  python3 - "$plain" "$packed" "$curled" "$gz" "$pages" "$day" "$machine" >"$work/compressed.md" <<'PY'
import sys
plain, packed, curled, gz, pages = (int(x) for x in sys.argv[1:6])
day, machine = sys.argv[6:8]
print("<!-- net-compressed results: begin -->")
print("Measured %s on %s. Sample: 50 subjects of 100 classes, %d pages, from nginx on 127.0.0.1 with "
      "`gzip on`; the bytes are nginx's `$bytes_sent` summed over the crawl's requests." % (day, machine, pages))
print()
print("| crawl | bytes sent by nginx | of the plain crawl |")
print("|---|---:|---:|")
print("| `zelkor-cli` | %d | 100 %% |" % plain)
print("| `zelkor-cli --compressed` (%d of %d answers gzip) | %d | %.1f %% |" % (gz, pages, packed, 100.0 * packed / plain))
print("| `curl --compressed` on the same URLs | %d | %.1f %% |" % (curled, 100.0 * curled / plain))
print()
print("`--compressed` / `curl --compressed`: %.3f (goal: within 5 %%); both crawls' files are expected.csv." % (packed / curled))
print("<!-- net-compressed results: end -->")
PY
  report compressed
}

part_robots() {
  generate small 2 10
  local sample=$work/small port
  printf 'User-agent: *\nCrawl-delay: 0.2\n' >"$sample/robots.txt"
  port=$(free_port)
  nginx_up "$work/nginx-robots" '$msec $request_uri' "
    server { listen 127.0.0.1:$port; root $sample; index index.html; }" "$port"
  local base=http://127.0.0.1:$port log=$work/nginx-robots/access.log
  "$cli" $(crawl_args "$base" "$work/norobots.csv") -q
  # nginx logs a request once its answer is out, which may be after the crawl ended.
  sleep 1
  local before
  before=$(wc -l <"$log")
  local start end
  start=$(date +%s.%N)
  "$cli" $(crawl_args "$base" "$work/robots.csv") -q --robots
  end=$(date +%s.%N)
  same_file "$work/robots.csv" "$sample/expected.csv"
  sleep 1
  local after
  after=$(wc -l <"$log")
  python3 - "$log" "$before" "$after" "$start" "$end" "$day" "$machine" >"$work/robots.md" <<'PY'
import sys
log, before, after, start, end, day, machine = sys.argv[1:]
before, after = int(before), int(after)
rows = [line.split() for line in open(log)]
# A line without a request is the script's own check that nginx listens.
plain, polite = [r for r in rows[:before] if r[1] != "-"], [r for r in rows[before:after] if r[1] != "-"]
times = [float(t) for t, _ in polite]
# From the first page on: robots.txt's own request comes before the delay is known.
gaps = [b - a for a, b in zip(times[1:], times[2:])]
print("<!-- net-robots results: begin -->")
print("Measured %s on %s. Sample: 2 subjects of 10 classes, from nginx on 127.0.0.1, with a "
      "robots.txt of `User-agent: *` and `Crawl-delay: 0.2`." % (day, machine))
print()
print("| | plain crawl | `--robots` |")
print("|---|---:|---:|")
print("| requests (nginx's log) | %d | %d (first: `%s`) |" % (len(plain), len(polite), polite[0][1]))
print("| least gap between two requests after robots.txt's (`$msec`) | | %.3f s |" % min(gaps))
print("| median gap | | %.3f s |" % sorted(gaps)[len(gaps) // 2])
print("| wall time | | %.1f s |" % (float(end) - float(start)))
print("<!-- net-robots results: end -->")
PY
  report robots
}

part_adapt() {
  generate adapt 10 100
  local sample=$work/adapt port
  port=$(free_port)
  # A server of its own: each answer 5 ms late for the first 8 s after its first request, 200 ms after.
  python3 - "$sample" "$port" "$work/adapt-times.txt" <<'PY' &
import http.server, os, socket, sys, threading, time
root, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
first, lock, log = [None], threading.Lock(), open(out, "w", buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def setup(self):
        super().setup()
        # Without it every answer waits for the client's delayed ACK (about 40 ms).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    def do_GET(self):
        now = time.monotonic()
        with lock:
            if first[0] is None:
                first[0] = now
            log.write("%.4f\n" % (now - first[0]))
        time.sleep(0.005 if now - first[0] < 8 else 0.200)
        super().do_GET()
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
  pids+=($!)
  for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
  # 25 s of crawling are enough to see the step; then the crawl is stopped.
  timeout -s TERM 25 "$cli" $(crawl_args "http://127.0.0.1:$port" "$work/adapt.csv") -q --wait auto \
    --summary-json "$work/adapt.json" || true
  local svg=$work/wait-auto.svg
  python3 bench/plot_rate.py "$work/adapt-times.txt" 8 "$svg" >"$work/adapt-rates.txt"
  python3 - "$work/adapt-rates.txt" "$work/adapt.json" "$day" "$machine" >"$work/adapt.md" <<'PY'
import json, sys
rates = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
summary = json.load(open(sys.argv[2]))
day, machine = sys.argv[3:5]
before = [r for t, r in rates if 2 <= t < 8]
after = [r for t, r in rates if 11 <= t < 25]
settled = next((t for t, r in rates if t >= 8 and r <= 2 * (after and sorted(after)[len(after) // 2] or 1)), None)
print("<!-- net-adapt results: begin -->")
print("Measured %s on %s. Sample: 10 subjects of 100 classes, served by a server of the script's own "
      "whose answers are 5 ms late for 8 s from the first request, then 200 ms late; "
      "`zelkor-cli --wait auto` (one connection), stopped after 25 s." % (day, machine))
print()
print("![Requests per second under --wait auto](images/wait-auto.svg)")
print()
print("| | requests per second (median of 1-s bins) |")
print("|---|---:|")
print("| 2 s to 8 s (5 ms answers) | %.1f |" % sorted(before)[len(before) // 2])
print("| 11 s to 25 s (200 ms answers) | %.1f |" % sorted(after)[len(after) // 2])
if settled is not None:
    print("| first 1-s bin after the step at or below twice the slow rate | %.0f s to %.0f s |" % (settled, settled + 1))
print()
print("The wait in force when the crawl was stopped: %.3f s (`wait_seconds`)." % summary["wait_seconds"])
print("<!-- net-adapt results: end -->")
PY
  if [[ $update_docs == yes ]]; then cp "$svg" docs/images/wait-auto.svg; fi
  report adapt
}

part_jobs() {
  generate jobs 50 100
  local sample=$work/jobs
  serve_delayed "$sample" 5
  local base=http://127.0.0.1:$backend pages
  pages=$(wc -l <"$sample/urls.txt")
  "$cli" $(crawl_args "$base" "$work/j8.csv") --jobs 8 -q
  same_file "$work/j8.csv" "$sample/expected.csv"
  python3 bench/paired.py -n "$reps" --vs "$cli $(crawl_args "$base" "$work/j8b.csv") --jobs 8 -q" -- \
    "$cli" $(crawl_args "$base" "$work/j1.csv") -q >"$work/jobs-cli.txt"
  same_file "$work/j1.csv" "$sample/expected.csv"
  same_file "$work/j8b.csv" "$sample/expected.csv"
  local window_row=""
  if [[ -x $window ]]; then
    mkdir -p "$work/config8/zelkor"
    printf '[crawl]\nconnections=8\n' >"$work/config8/zelkor/zelkor.conf"
    python3 bench/paired.py -n "$reps" \
      --vs "env XDG_CONFIG_HOME=$work/config8 QT_QPA_PLATFORM=offscreen $window $(crawl_args "$base" "$work/w8.csv") --quit" -- \
      env QT_QPA_PLATFORM=offscreen "$window" $(crawl_args "$base" "$work/w1.csv") --quit >"$work/jobs-window.txt"
    same_file "$work/w1.csv" "$sample/expected.csv"
    same_file "$work/w8.csv" "$sample/expected.csv"
    window_row="| the window, 1 / 8 connections | $(median_of "$work/jobs-window.txt" "A wall") | $(median_of "$work/jobs-window.txt" "B wall") | $(median_of "$work/jobs-window.txt" "A/B wall") | >= 7.85 |"
  fi
  {
    echo "<!-- net-jobs results: begin -->"
    echo "Measured $day on $machine. Sample: 50 subjects of 100 classes, $pages pages, served by"
    echo "\`sample-bulletin serve --delay 5\`; $reps interleaved pairs (\`bench/paired.py\`), whole processes, medians."
    echo
    echo "| pair (A / B) | A wall (s) | B wall (s) | A/B wall, median | goal |"
    echo "|---|---:|---:|---:|---:|"
    echo "| \`zelkor-cli --jobs 1\` / \`--jobs 8\` | $(median_of "$work/jobs-cli.txt" "A wall") | $(median_of "$work/jobs-cli.txt" "B wall") | $(median_of "$work/jobs-cli.txt" "A/B wall") | >= 7.85 |"
    [[ -n $window_row ]] && echo "$window_row"
    echo "<!-- net-jobs results: end -->"
  } >"$work/jobs.md"
  report jobs
}

for part in "${parts[@]}"; do
  "part_$part"
done
