#!/usr/bin/env bash
# Benchmark of the page cache. Generates the 5,000-class sample bulletin
# (sample-bulletin generate --scale), serves it with nginx on 127.0.0.1 (own
# config, free ports, stopped after; its access log counts the bytes it sends)
# twice: over plain HTTP/1.1, and over HTTPS with HTTP/2 (a self-signed
# certificate made here by openssl, given to zelkor-cli in SSL_CERT_FILE; libcurl
# asks for HTTP/2 by ALPN, and HPACK shrinks the headers that repeat). REPS
# rounds (default 5), each running for either protocol one after another:
#   plain    zelkor-cli without the cache;
#   first    zelkor-cli --cache DIR with DIR empty: every page fetched and kept;
#   second   zelkor-cli --cache DIR again: every page asked for conditionally,
#            nginx answers 304.
# Reports medians of wall time and of the bytes received, as nginx counts them:
# all of them (status lines or HTTP/2 frames, headers, bodies) and the bodies
# alone; the log's protocol of every request must be the one asked for. nginx
# does not count TLS records, the handshake or HTTP/2's own frames, so a first
# and a second crawl are run once more through a relay that counts every byte
# the server's side puts on the TCP connection. Target: second <= 5 % of first
# in bytes.
# Every run's file is compared with the sample's expected.csv.
# One more round times the cached second crawl where answers take time: the
# sample of 10 subjects of 100 classes served by `sample-bulletin serve --delay
# 5` (every answer 5 ms after its request; ETag, Last-Modified and 304 as nginx
# does), each of --jobs 1 and --jobs 8 with a cache folder of its own filled by
# a first crawl, REPS second crawls each, alternating. Every second crawl's
# status lines must be byte for byte those of a plain --jobs 1 crawl, and
# --offline --jobs 8 must give the file again. Target: --jobs 8 at least 5
# times as fast as --jobs 1.
#
# Usage: bench/cache.sh [--update-docs]   (after a release build; BUILD= picks another)
# Prints a Markdown report and keeps it in $BUILD/bench/cache.md; --update-docs
# also puts it into docs/benchmarks.md between its cache markers.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.bash "$@"

need_built "$cli" "$generator"
need_commands nginx /usr/bin/time python3 curl openssl

work=$build/bench/cache
rm -rf "$work"
mkdir -p "$work/nginx"
sample=$(realpath "$work")/sample
"$generator" generate "$sample" --scale >/dev/null

port=$(free_port)
tls_port=$(free_port)
prefix=$(realpath "$work/nginx")
# A certificate for 127.0.0.1 only, valid for two days.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$prefix/key.pem" -out "$prefix/cert.pem" 2>/dev/null
tls_server="server {
    listen 127.0.0.1:$tls_port ssl http2;
    ssl_certificate $prefix/cert.pem;
    ssl_certificate_key $prefix/key.pem;
    root $sample;
    index index.html;
  }"
export SSL_CERT_FILE=$prefix/cert.pem
start_nginx "$prefix" "$sample" "$port" \
  'log_format sent '"'"'$status $bytes_sent $body_bytes_sent $server_protocol'"'"'; access_log '"$prefix"'/access.log sent;' \
  "$tls_server" "http://127.0.0.1:$port/cu/bulletin/uwb/subj/" "https://127.0.0.1:$tls_port/cu/bulletin/uwb/subj/"
server=$nginx_pid
relay=
slow_server=
trap 'kill $server $relay $slow_server 2>/dev/null || true; wait $server $relay $slow_server 2>/dev/null || true' EXIT

# One crawl of BASE: checks its file, and that nginx logged every request with PROTOCOL.
crawl() {
  local name=$1 base=$2 protocol=$3
  shift 3
  : >"$prefix/access.log"
  /usr/bin/time -f "%e" -o "$work/time.txt" "$cli" --subjects "$base/cu/bulletin/uwb/subj/" \
    --departments "$base/cu/bulletin/uwb/sel/" --output "$work/$name.csv" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "cache.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  cmp -s "$work/$name.csv" "$sample/expected.csv" || { echo "cache.sh: $name's file is not the expected one" >&2; exit 1; }
  local other
  other=$(awk -v p="$protocol" '$4 != p' "$prefix/access.log" | head -1)
  [[ -z $other ]] || { echo "cache.sh: $name: nginx logged a request not over $protocol: $other" >&2; exit 1; }
}

# One timed crawl: appends "<name> <protocol> <seconds> <bytes sent> <body bytes sent> <answers 304> <answers>" to the results.
measure() {
  local name=$1 base=$2 protocol=$3
  crawl "$@"
  echo "$name $protocol $(cat "$work/time.txt") $(awk '{ s += $2; b += $3; if ($1 == 304) n++ } END { print s, b, n + 0, NR }' "$prefix/access.log")" \
    >>"$work/results.txt"
}

: >"$work/results.txt"
for round in $(seq "$reps"); do
  echo "cache.sh: round $round of $reps" >&2
  for protocol in HTTP/1.1 HTTP/2.0; do
    [[ $protocol == HTTP/1.1 ]] && base=http://127.0.0.1:$port || base=https://127.0.0.1:$tls_port
    rm -rf "$work/pages"
    measure plain "$base" "$protocol"
    measure first "$base" "$protocol" --cache "$work/pages"
    measure second "$base" "$protocol" --cache "$work/pages"
    tail -1 "$work/second.err" >"$work/summary-${protocol#HTTP/}.txt"
  done
done

# The bytes on the wire: a relay in front of either server counts what the
# server side writes to the TCP connection (for HTTPS: the handshake, every TLS
# record, HTTP/2's own frames). Not timed: the relay adds a hop.
python3 - "$work/relay.port" "$work/relay.count" <<'PY' &
import os, selectors, socket, sys
port_file, count_file = sys.argv[1:]
sel = selectors.DefaultSelector()
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
sel.register(listener, selectors.EVENT_READ)
peer, from_server, target, total, active = {}, set(), None, 0, 0
def report():
    with open(count_file + ".tmp", "w") as f:
        f.write("%d %d\n" % (active, total))
    os.replace(count_file + ".tmp", count_file)
report()
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.replace(port_file + ".tmp", port_file)
while True:
    for key, _ in sel.select():
        s = key.fileobj
        if s is listener:
            client, _ = listener.accept()
            with open(port_file + ".target") as f:
                server = socket.create_connection(("127.0.0.1", int(f.read())))
            for one in (client, server):
                one.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sel.register(one, selectors.EVENT_READ)
            peer[client], peer[server] = server, client
            from_server.add(server)
            active += 1
            report()
            continue
        data = s.recv(1 << 16)
        if data:
            if s in from_server:
                total += len(data)
            peer[s].sendall(data)
            continue
        other = peer.pop(s)
        peer.pop(other)
        for one in (s, other):
            sel.unregister(one)
            from_server.discard(one)
            one.close()
        active -= 1
        report()
PY
relay=$!
for _ in $(seq 50); do [[ -s $work/relay.port ]] && break; sleep 0.1; done
relay_port=$(cat "$work/relay.port")
wire_count() {
  local active total
  for _ in $(seq 100); do
    read -r active total <"$work/relay.count"
    ((active == 0)) && { echo "$total"; return; }
    sleep 0.05
  done
  echo "cache.sh: the relay still has a connection open" >&2
  exit 1
}
: >"$work/wire.txt"
for protocol in HTTP/1.1 HTTP/2.0; do
  if [[ $protocol == HTTP/1.1 ]]; then
    echo "$port" >"$work/relay.port.target"
    base=http://127.0.0.1:$relay_port
  else
    echo "$tls_port" >"$work/relay.port.target"
    base=https://127.0.0.1:$relay_port
  fi
  rm -rf "$work/pages"
  for name in first second; do
    before=$(wire_count)
    crawl "$name-wire" "$base" "$protocol" --cache "$work/pages"
    after=$(wire_count)
    echo "$name $protocol $((after - before))" >>"$work/wire.txt"
  done
done

# The cached second crawl at 5 ms per response, --jobs 1 against --jobs 8.
slow=$(realpath "$work")/slow
"$generator" generate "$slow" --subjects 10 --classes 100 >/dev/null
"$generator" serve "$slow" --delay 5 >"$work/slow.port" &
slow_server=$!
for _ in $(seq 50); do [[ -s $work/slow.port ]] && break; sleep 0.1; done
slow_base=http://127.0.0.1:$(head -1 "$work/slow.port")
# One crawl of the slow server with --jobs JOBS: checks its file, keeps its status lines in NAME.out.
slow_crawl() {
  local name=$1 jobs=$2
  shift 2
  /usr/bin/time -f "%e" -o "$work/time.txt" "$cli" --subjects "$slow_base/cu/bulletin/uwb/subj/" \
    --departments "$slow_base/cu/bulletin/uwb/sel/" --output "$work/$name.csv" --jobs "$jobs" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || { echo "cache.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  cmp -s "$work/$name.csv" "$slow/expected.csv" || { echo "cache.sh: $name's file is not the expected one" >&2; exit 1; }
}
slow_crawl plain-slow 1
: >"$work/jobs.txt"
for jobs in 1 8; do
  rm -rf "$work/pages-$jobs"
  slow_crawl "first-$jobs" "$jobs" --cache "$work/pages-$jobs"
done
for round in $(seq "$reps"); do
  echo "cache.sh: cached second crawls at 5 ms, round $round of $reps" >&2
  for jobs in 1 8; do
    slow_crawl "second-$jobs" "$jobs" --cache "$work/pages-$jobs"
    cmp -s "$work/second-$jobs.out" "$work/plain-slow.out" ||
      { echo "cache.sh: the status lines of the second crawl with --jobs $jobs differ from a plain crawl's" >&2; exit 1; }
    echo "$jobs $(cat "$work/time.txt")" >>"$work/jobs.txt"
  done
done
slow_crawl offline-8 8 --cache "$work/pages-8" --offline
cmp -s "$work/offline-8.out" "$work/plain-slow.out" ||
  { echo "cache.sh: the status lines of --offline --jobs 8 differ from a plain crawl's" >&2; exit 1; }
slow_pages=$(tail -1 "$work/second-8.err")

machine="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, Debian $(cat /etc/debian_version)"
python3 - "$work/results.txt" "$work/wire.txt" "$reps" "$machine" "$(date -u +%Y-%m-%d)" \
  "$(du -sh "$work/pages" | cut -f1)" "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" \
  "$(cat "$work/summary-1.1.txt")" "$(cat "$work/summary-2.0.txt")" "$work/jobs.txt" "$slow_pages" \
  >"$work/cache.md" <<'PY'
import statistics, sys
results, wire_file, reps, machine, day, size, commit, summary_1, summary_2, jobs_file, slow_summary = sys.argv[1:]
runs, wire = {}, {}
for line in open(results):
    name, protocol, seconds, sent, body, not_modified, answers = line.split()
    runs.setdefault((protocol, name), []).append(
        (float(seconds), int(sent), int(body), int(not_modified), int(answers)))
for line in open(wire_file):
    name, protocol, sent = line.split()
    wire[protocol, name] = int(sent)
median = {k: [statistics.median(r[i] for r in v) for i in range(3)] for k, v in runs.items()}
protocols = {"HTTP/1.1": "HTTP/1.1 (`http://`)", "HTTP/2.0": "HTTPS with HTTP/2 (`https://`)"}
label = {"plain": "without the cache", "first": "`--cache DIR`, DIR empty",
         "second": "`--cache DIR` again (nothing changed)"}
print("<!-- cache results: begin -->")
print("Measured %s on %s. Sample: `sample-bulletin generate --scale` (5,077 pages) served by nginx "
      "on 127.0.0.1, over HTTP/1.1 and over HTTPS with HTTP/2 (nginx's access log gave that protocol for every "
      "request of every crawl); the cache folder holds %s after a crawl. %s rounds, the six crawls in turn in "
      "each; medians. Bytes: what nginx sent, as its log counts them (for HTTP/2: frames and compressed headers, "
      "no TLS)." % (day, machine, size, reps))
print()
print("| protocol | `zelkor-cli` crawl | wall time (s) | bytes received | of which bodies | answers 304 | all runs (s) |")
print("|---|---|---:|---:|---:|---:|---|")
for protocol in protocols:
    for name in ("plain", "first", "second"):
        seconds, sent, body = median[protocol, name]
        run = runs[protocol, name]
        print("| %s | %s | %.2f | %s | %s | %d of %d | %s |" % (
            protocols[protocol], label[name], seconds, format(int(sent), ","), format(int(body), ","),
            run[0][3], run[0][4], ", ".join("%.2f" % r[0] for r in run)))
print()
print("Bytes on the wire: one more first and second crawl with the cache, through a relay that counts every byte "
      "the server's side writes to the connection (for HTTPS the handshake, the TLS records and HTTP/2's own "
      "frames as well):")
print()
print("| protocol | first crawl | second crawl | second / first |")
print("|---|---:|---:|---:|")
for protocol in protocols:
    first, second = wire[protocol, "first"], wire[protocol, "second"]
    print("| %s | %s | %s | %.1f %% |" % (protocols[protocol], format(first, ","), format(second, ","),
                                         100.0 * second / first))
print()
print("| ratio of medians, second crawl / first | HTTP/1.1 | HTTPS, HTTP/2 | target |")
print("|---|---:|---:|---:|")
ratio = lambda p, i: 100.0 * median[p, "second"][i] / median[p, "first"][i]
print("| bytes received, as nginx counts them | %.1f %% | %.1f %% | <= 5 %% |" % (ratio("HTTP/1.1", 1), ratio("HTTP/2.0", 1)))
print("| bytes on the wire | %.1f %% | %.1f %% | |" % tuple(
    100.0 * wire[p, "second"] / wire[p, "first"] for p in protocols))
print("| body bytes received | %.1f %% | %.1f %% | |" % (ratio("HTTP/1.1", 2), ratio("HTTP/2.0", 2)))
print("| wall time | %.2f | %.2f | |" % tuple(median[p, "second"][0] / median[p, "first"][0] for p in protocols))
print()
print("The second crawl's summary line, HTTP/1.1: `%s`; HTTPS: `%s`" % (summary_1, summary_2))
print()
jobs = {}
for line in open(jobs_file):
    n, seconds = line.split()
    jobs.setdefault(int(n), []).append(float(seconds))
one, eight = statistics.median(jobs[1]), statistics.median(jobs[8])
print("Cached second crawl where every answer takes 5 ms: `sample-bulletin generate --subjects 10 --classes 100` "
      "served by `sample-bulletin serve --delay 5`, each `--jobs` with a cache folder of its own filled by a first "
      "crawl; %s second crawls each, alternating; medians. Every second crawl's status lines were byte for byte "
      "those of a plain `--jobs 1` crawl, its file the expected one, and `--offline --jobs 8` gave both again." % reps)
print()
print("| `zelkor-cli --cache DIR` again | wall time (s) | all runs (s) |")
print("|---|---:|---|")
for n in (1, 8):
    print("| `--jobs %d` | %.2f | %s |" % (n, statistics.median(jobs[n]), ", ".join("%.2f" % t for t in jobs[n])))
print()
print("| ratio of medians | measured | target |")
print("|---|---:|---:|")
print("| `--jobs 1` / `--jobs 8` | %.1f x | >= 5 x |" % (one / eight))
print()
print("The summary line of a second crawl with `--jobs 8`: `%s`" % slow_summary)
print("<!-- cache results: end -->")
PY
cat "$work/cache.md"

if [[ $update_docs == yes ]]; then update_benchmarks_doc cache "$work/cache.md"; fi
