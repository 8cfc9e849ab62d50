#!/usr/bin/env python3
"""End-to-end crawls against nginx with the network options of zelkor-cli.

  http2       nginx over HTTPS with HTTP/2 (a self-signed certificate made here,
              trusted through SSL_CERT_FILE): --jobs 8 opens one connection
              (nginx's $connection) and carries every page over it, --verbose
              and the summary say so, and the status lines, warnings, file and
              exit status are those of --jobs 1.
  compressed  nginx over HTTP with gzip on: the default crawl sends no
              Accept-Encoding, no From and asks for no robots.txt; --compressed
              gets gzip answers, fewer bytes on the wire and the output of the
              uncompressed crawl; with --cache, a second crawl's conditional
              requests are answered 304 and give the same output again.
"""
import json
import os
import re
import subprocess
import sys

import e2e_common
from e2e_common import CRAWL_TIMEOUT, check, cli_command, generate, run_script

# The access log's fields of each request: what the checks read.
LOG_FIELDS = ["$connection", "$status", "$bytes_sent", "$server_protocol", "$request_uri", "$http_accept_encoding",
              "$http_from", "$sent_http_content_encoding"]
SUMMARY = re.compile(r"^zelkor-cli: \d+ rows? written, ")


class Nginx(e2e_common.Nginx):
    """nginx with gzip on (as Debian ships it), logging the fields the checks read."""

    def __init__(self, root, prefix, tls=None):
        super().__init__(root, prefix, LOG_FIELDS, tls=tls, gzip=True)
        self.seen = 0

    def requests(self):
        """The requests logged since the last call, each a dict of the log's fields."""
        names = ["connection", "status", "bytes", "protocol", "uri", "accept_encoding", "from", "encoding"]
        rows = [dict(zip(names, fields)) for fields in self.logged()]
        new, self.seen = rows[self.seen:], len(rows)
        return new


class Crawl:
    def __init__(self, result, output):
        stderr = result.stderr.decode("latin-1")
        lines = stderr.split("\n")[:-1]
        check(lines and SUMMARY.match(lines[-1]), "no summary line at the end of stderr:\n" + stderr[-2000:])
        self.status, self.stdout = result.returncode, result.stdout
        self.requests = [line for line in lines[:-1] if line.startswith("zelkor-cli: GET ")]
        self.warnings = [line for line in lines[:-1] if not line.startswith("zelkor-cli: GET ")]
        with open(output, "rb") as f:
            self.rows = f.read()


def crawl(args, base, summary, work, name, more=(), env=None):
    output = os.path.join(work, name + ".csv")
    command = cli_command(args.cli, base, summary, output) + ["--summary-json", os.path.join(work, name + ".json")]
    result = subprocess.run(command + list(more), capture_output=True, timeout=CRAWL_TIMEOUT, env=env)
    done = Crawl(result, output)
    with open(os.path.join(work, name + ".json")) as f:
        done.summary = json.load(f)
    return done


def check_same(got, want, what):
    check(got.status == want.status, "%s exited with %d, not %d" % (what, got.status, want.status))
    check(got.stdout == want.stdout, what + ": the status lines differ")
    check(got.warnings == want.warnings, what + ": the warnings differ: %r against %r" % (got.warnings, want.warnings))
    check(got.rows == want.rows, what + ": the file differs")


def test_http2(args, work):
    # nginx started as root serves as an unprivileged user, who must be able to enter the folder.
    os.chmod(work, 0o755)
    site = os.path.join(work, "site")
    summary, expected, _ = generate(args.bulletin, site, args)
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    env = {k: v for k, v in os.environ.items() if k not in ("SSL_CERT_DIR",)}
    env["SSL_CERT_FILE"] = cert
    with Nginx(site, os.path.join(work, "nginx"), tls=(cert, key)) as nginx:
        one = crawl(args, nginx.base, summary, work, "one", env=env)
        served_one = nginx.requests()
        eight = crawl(args, nginx.base, summary, work, "eight", ["--jobs", "8", "--verbose"], env=env)
        served_eight = nginx.requests()
    check(one.rows == expected, "--jobs 1 over HTTPS: the file is not expected.csv")
    check_same(eight, one, "--jobs 8 over HTTP/2")
    check(len(served_eight) == len(served_one) == one.summary["pages"],
          "nginx served %d and %d requests for %d pages" % (len(served_one), len(served_eight), one.summary["pages"]))
    connections = sorted({r["connection"] for r in served_eight})
    check(len(connections) == 1, "--jobs 8 used %d connections: %r" % (len(connections), connections))
    check({r["protocol"] for r in served_eight} == {"HTTP/2.0"}, "not every request came over HTTP/2")
    check(eight.summary["connections"] == 1 and eight.summary["protocol"] == "HTTP/2",
          "the summary says %r connections over %r" % (eight.summary["connections"], eight.summary["protocol"]))
    check(len(eight.requests) == eight.summary["pages"] and
          all(line.endswith(" over HTTP/2, connection 1") for line in eight.requests),
          "--verbose lines: %r" % eight.requests[:3])


def test_compressed(args, work):
    os.chmod(work, 0o755)
    site = os.path.join(work, "site")
    summary, expected, _ = generate(args.bulletin, site, args)
    cache = os.path.join(work, "cache")
    with Nginx(site, os.path.join(work, "nginx")) as nginx:
        plain = crawl(args, nginx.base, summary, work, "plain")
        served_plain = nginx.requests()
        packed = crawl(args, nginx.base, summary, work, "packed", ["--compressed", "--cache", cache])
        served_packed = nginx.requests()
        again = crawl(args, nginx.base, summary, work, "again", ["--compressed", "--cache", cache, "--jobs", "4"])
        served_again = nginx.requests()
    check(plain.rows == expected, "the plain crawl's file is not expected.csv")
    # The default crawl: nothing asked for beyond the pages, no header added.
    check(all(r["accept_encoding"] == "-" and r["from"] == "-" and r["uri"] != "/robots.txt" for r in served_plain),
          "the default crawl sent more than it should: %r" % served_plain[:2])
    check_same(packed, plain, "the compressed crawl")
    check_same(again, plain, "the compressed crawl with a full cache")
    check(all("gzip" in r["accept_encoding"] and r["encoding"] == "gzip" and r["status"] == "200"
              for r in served_packed), "not every page came gzip-compressed: %r" % served_packed[:2])
    wire_plain = sum(int(r["bytes"]) for r in served_plain)
    wire_packed = sum(int(r["bytes"]) for r in served_packed)
    check(wire_packed < wire_plain, "compressed, nginx sent %d bytes; plain, %d" % (wire_packed, wire_plain))
    check(packed.summary["decoded_bytes"] == plain.summary["decoded_bytes"] > packed.summary["wire_bytes"],
          "decoded %d (plain %d) from %d on the wire" % (packed.summary["decoded_bytes"],
                                                         plain.summary["decoded_bytes"], packed.summary["wire_bytes"]))
    check({r["status"] for r in served_again} == {"304"} and len(served_again) == len(served_packed),
          "the second compressed crawl got %r" % sorted({r["status"] for r in served_again}))
    check(again.summary["unchanged"] == again.summary["pages"], "not every page came back unchanged")


def main():
    return run_script(__doc__, {"http2": test_http2, "compressed": test_compressed})


if __name__ == "__main__":
    sys.exit(main())
