#!/usr/bin/env python3
"""Peak memory of recording, importing and exporting a large harvest.

Serves on 127.0.0.1 a bulletin of one subject and 96 classes in which one
class page in six carries a 40 MiB instructor field, so that the harvest's
CSV is about 640 MB, and measures the peak resident memory (the kernel's own
figure for the finished process, as /usr/bin/time reports it) of:
  - the crawl without --history-file (the crawl's own peak);
  - the same crawl with --history-file into a new history;
  - history import of the CSV into a new history;
  - history export of that harvest into a file.
Goal: each of the last three at most the crawl's own peak + 64 MiB, whatever
the CSV's size.

Needs about 3 GB free in $TMPDIR (the CSV, two histories and the export).

Usage: bench/history_memory.py [--build build/release] [--reps 3] [--update-docs]
"""
import argparse
import http.server
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading

CLASSES = 96
INFLATED = 40 << 20  # bytes of the field in every sixth class page


def folder(i):
    return "class-section-%d" % i if i < 10 else "class-sectio-%02d" % i


def class_page(i):
    n = str(i)
    instructor = "x" * INFLATED if i % 6 == 0 else "Staff " + n
    rows = [
        ("Call Number", "1234" + n),
        ("Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 10" + n),
        ("Enrollment", "42 students (60 max)"),
        ("Instructor", instructor),
        ("Section key", ("20043ABCD12%02dX001" % i)[:17]),
        ("Number", "X12%02d-001" % i),
        ("Department", '<a href="x">Applied Things</a>'),
    ]
    page = ("<html><body><table>\n<tr><td colspan=2 bgcolor=#99CCFF><b><br><font size=+2>ABCD 12%02d"
            "</font><br><font size=+1>Intro %s</font></b></td></tr>\n" % (i, n))
    for caption, value in rows:
        page += ("<tr valign=top><td bgcolor=#99CCFF>%s</td><td bgcolor=#DADADA>%s</td></tr>\n"
                 % (caption, value))
    return (page + "</table></body></html>\n").encode()


def listing(names):
    page = "<HTML><BODY><H1>Index</H1><PRE>\n"
    for name in names:
        page += '<IMG SRC="/icons/folder.gif" ALT="[DIR]"> <A HREF="%s/">%s/</A>\n' % (name, name)
    return (page + "</PRE></BODY></HTML>\n").encode()


def department(letter):
    rows = ""
    if letter == "A":
        rows = ('<tr valign=top><td bgcolor=#DADADA>Applied Things</td><td><a href="../sel/ABCD_2004.html">'
                "Applied Things</a></td></tr>\n")
    return ("<html><body><table>\n" + rows + "</table></body></html>\n").encode()


CLASS = re.compile(r"^/subj/ABCD/([^/]+)/$")
FOLDERS = {folder(i): i for i in range(1, CLASSES + 1)}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_GET(self):
        body = None
        m = re.match(r"^/sel/dept-([A-Z])\.html$", self.path)
        if m:
            body = department(m.group(1))
        elif self.path == "/subj/":
            body = listing(["ABCD"])
        elif self.path == "/subj/ABCD/":
            body = listing(list(FOLDERS))
        else:
            m = CLASS.match(self.path)
            if m and m.group(1) in FOLDERS:
                body = class_page(FOLDERS[m.group(1)])
        self.send_response(200 if body is not None else 404)
        body = body if body is not None else b"not found"
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def peak_mib(command, env):
    """Runs command under /usr/bin/time -f %M and returns its peak RSS in MiB."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (command[0:3], result.returncode, result.stderr[-500:]))
    return int(result.stderr.strip().splitlines()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("BUILD", "build/release"))
    parser.add_argument("--reps", type=int, default=int(os.environ.get("REPS", "3")))
    parser.add_argument("--update-docs", action="store_true")
    args = parser.parse_args()
    cli = os.path.join(args.build, "src/cli/zelkor-cli")
    if not os.access(cli, os.X_OK):
        sys.exit("%s is missing; build the release preset first" % cli)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    figures = {"crawl": [], "record": [], "import": [], "export": []}
    csv_size = 0
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as work:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_CACHE_HOME=os.path.join(work, "cache"))
        crawl = [cli, "-q", "--subjects", base + "/subj/", "--departments", base + "/sel/", "--output"]
        for rep in range(args.reps):
            out = os.path.join(work, "out.csv")
            figures["crawl"].append(peak_mib(crawl + [out], env))
            csv_size = os.path.getsize(out)
            history = os.path.join(work, "recorded-%d.sqlite" % rep)
            figures["record"].append(peak_mib(crawl + [out, "--history-file", history], env))
            imported = os.path.join(work, "imported-%d.sqlite" % rep)
            figures["import"].append(peak_mib([cli, "history", "import", out, "--at", "2026-09-14",
                                               "--history-file", imported], env))
            exported = os.path.join(work, "exported.csv")
            figures["export"].append(peak_mib([cli, "history", "export", "1", "-o", exported,
                                               "--history-file", imported], env))
            if os.path.getsize(exported) != csv_size:
                sys.exit("the export is not the harvest")
            for name in (history, imported, exported):
                for side in ("", "-wal", "-shm"):
                    if os.path.exists(name + side):
                        os.remove(name + side)
    server.shutdown()

    own = statistics.median(figures["crawl"])
    lines = [
        "<!-- history memory results: begin -->",
        "A harvest of %d classes, one in six with a 40 MiB field: a CSV of %.0f MB. Peak RSS, median of %d runs"
        " (`bench/history_memory.py`):" % (CLASSES, csv_size / 1e6, args.reps),
        "",
        "| process | peak RSS (MiB) | over the crawl's own | goal |",
        "|---|---:|---:|---|",
        "| crawl without `--history-file` | %.0f | | |" % own,
    ]
    for key, label in (("record", "crawl with `--history-file` (new history)"), ("import", "`history import`"),
                       ("export", "`history export -o`")):
        peak = statistics.median(figures[key])
        lines.append("| %s | %.0f | %+.0f | <= +64 MiB |" % (label, peak, peak - own))
    lines.append("<!-- history memory results: end -->")
    report = "\n".join(lines) + "\n"
    print(report, end="")
    if args.update_docs:
        doc = "docs/benchmarks.md"
        text = open(doc).read()
        marked = re.compile(r"<!-- history memory results: begin -->.*?<!-- history memory results: end -->\n",
                            re.S)
        text = marked.sub(lambda _: report, text) if marked.search(text) else text + "\n" + report
        open(doc, "w").write(text)


if __name__ == "__main__":
    main()
