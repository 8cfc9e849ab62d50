#!/usr/bin/env python3
"""What a hostile server can make zelkor-cli do, measured.

Serves a small generated sample bulletin on 127.0.0.1 in which one class page
misbehaves, and reports:
  - the peak resident memory of zelkor-cli when that page never ends (the page
    size limit bounds it: 64 MiB by default, or --max-page-size);
  - the time from SIGTERM to exit while that page trickles one byte every 5 s.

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


class Bulletin(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, bad_path):
        self.root, self.bad_path, self.mode = root, bad_path, "endless"
        self.reached = threading.Event()
        self.stop = threading.Event()
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        server = self.server
        if self.path == server.bad_path:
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
    classes = [u for u in urls if re.search(r"/subj/[^/]+/[^/]+/$", u)]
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
    server.stop.set()

    print("| what | median of %d | goal |" % args.reps)
    print("|---|---|---|")
    print("| peak RSS of zelkor-cli, one class page without end (limit 64 MiB) | %.1f MiB | limit + a few MB |"
          % statistics.median(rss))
    print("| SIGTERM to exit during a page trickling one byte every 5 s | %.3f s | < 1 s |" % statistics.median(stops))


if __name__ == "__main__":
    main()
