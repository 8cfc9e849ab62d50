#!/usr/bin/env python3
"""What a hostile server can make zelkor-cli do, measured.

Serves a small generated sample bulletin on 127.0.0.1 in which one class page
misbehaves, and reports:
  - the peak resident memory of zelkor-cli when that page never ends (the page
    size limit bounds it: 64 MiB by default, or --max-page-size);
  - the time from SIGTERM to exit while that page trickles one byte every 5 s;
  - the peak resident memory when every class page never ends, with --jobs 1,
    8 and 64: the transfers share one budget, so it stays within twice the
    page size limit plus the crawl's own footprint whatever --jobs says.

Usage: bench/limits.py [--build build/release] [--reps 5]
"""
import argparse
import http.server
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time


CLASS_PAGE = re.compile(r"/subj/[^/]+/[^/]+/$")


class Bulletin(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, bad_path):
        self.root, self.bad_path, self.mode = root, bad_path, "endless"
        # With every_class, each class page misbehaves, not only bad_path.
        self.every_class = False
        self.reached = threading.Event()
        self.stop = threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        server = self.server
        if self.path == server.bad_path or (server.every_class and CLASS_PAGE.search(self.path)):
            server.reached.set()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            piece = b"e" * 65536 if server.mode == "endless" else b"t"
            try:
                while not server.stop.is_set():
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    if server.mode == "trickle":
                        self.wfile.flush()
                        server.stop.wait(5)
            except OSError:
                pass
            self.close_connection = True
            return
        path = os.path.join(server.root, self.path.lstrip("/"))
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        try:
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
        except OSError:
            body = b"not found"
            self.send_response(404)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


# (--max-page-size in MiB, --jobs) of the runs against endless class pages.
JOBS_RUNS = [(16, 1), (16, 8), (16, 64), (64, 64)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("BUILD", "build/release"))
    parser.add_argument("--reps", type=int, default=int(os.environ.get("REPS", "5")))
    args = parser.parse_args()
    cli = os.path.join(args.build, "src/cli/zelkor-cli")
    generator = os.path.join(args.build, "tools/sample-bulletin/sample-bulletin")
    work = tempfile.mkdtemp(prefix="zelkor-limits-")
    subprocess.run([generator, "generate", os.path.join(work, "b")], check=True, capture_output=True)
    root = os.path.join(work, "b")
    with open(os.path.join(root, "urls.txt")) as f:
        urls = [line.strip() for line in f if line.strip()]
    classes = [u for u in urls if CLASS_PAGE.search(u)]
    server = Bulletin(root, classes[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    command = [cli, "--departments", base + "/cu/bulletin/uwb/sel/", "--subjects", base + "/cu/bulletin/uwb/subj/",
               "--output", os.path.join(work, "out.csv"), "--quiet"]

    rss = []
    for _ in range(args.reps):
        server.mode = "endless"
        timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True)
        rss.append(int(timed.stderr.strip().splitlines()[-1]) / 1024)

    stops = []
    for _ in range(args.reps):
        server.mode = "trickle"
        server.reached.clear()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.reached.wait(30)
        time.sleep(0.5)
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        status = process.wait()
        stops.append(time.monotonic() - sent)
        if status != 143:
            print("limits.py: exit status %d after SIGTERM, expected 143" % status, file=sys.stderr)

    # Every class page endless, fetched up to N at once; and the same crawl
    # with ordinary pages, for what the crawl itself takes.
    def peak(jobs, limit_mib):
        timed = subprocess.run(["/usr/bin/time", "-v"] + command +
                               ["--jobs", str(jobs), "--max-page-size", str(limit_mib << 20)],
                               capture_output=True, text=True)
        return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", timed.stderr).group(1)) / 1024

    server.mode, server.bad_path = "endless", None
    jobs_rss = []
    for limit_mib, jobs in JOBS_RUNS:
        server.every_class = True
        endless = statistics.median(peak(jobs, limit_mib) for _ in range(args.reps))
        server.every_class = False
        ordinary = statistics.median(peak(jobs, limit_mib) for _ in range(args.reps))
        jobs_rss.append((endless, ordinary))
    server.stop.set()

    print("| what | median of %d | goal |" % args.reps)
    print("|---|---|---|")
    print("| peak RSS of zelkor-cli, one class page without end (limit 64 MiB) | %.1f MiB | limit + a few MB |"
          % statistics.median(rss))
    print("| SIGTERM to exit during a page trickling one byte every 5 s | %.3f s | < 1 s |" % statistics.median(stops))
    for (limit_mib, jobs), (endless, ordinary) in zip(JOBS_RUNS, jobs_rss):
        print("| peak RSS, every class page without end, --jobs %d, limit %d MiB | %.1f MiB: the ordinary crawl's "
              "%.1f MiB + %.1f MiB | the crawl's own + at most 2 x %d MiB |"
              % (jobs, limit_mib, endless, ordinary, endless - ordinary, limit_mib))

if __name__ == "__main__":
    main()
