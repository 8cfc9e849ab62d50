"""What the end-to-end scripts share: checks, the sample server, the generated
sample, the companion's command line and the scripts' command line.

The scripts import it from their own folder, which Python puts first on the
module path of a script it runs, so ctest needs no PYTHONPATH.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

CRAWL_TIMEOUT = 240
# The longest wait for an event (a connection, a line, a server's start)
# before a check fails: far above what any machine needs, so only a broken
# build reaches it.
EVENT_CEILING = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class ServerProcess:
    """A server process of a test, stopped when the with-block ends."""

    process = None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class SampleServer(ServerProcess):
    """`sample-bulletin serve DIR` on a free port."""

    def __init__(self, bulletin, directory, faults=False, delay_ms=0):
        command = [bulletin, "serve", directory] + (["--faults"] if faults else [])
        command += ["--delay", str(delay_ms)] if delay_ms else []
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=sys.stderr)
        line = self.process.stdout.readline().decode().strip()
        if not line.isdigit():
            self.stop()
            raise Failure("sample server did not print its port (got %r)" % line)
        self.base = "http://127.0.0.1:" + line


class Nginx(ServerProcess):
    """nginx serving Root on a free port of 127.0.0.1, its access log one line per request of
    the nginx variables Fields, tab-separated; gzip on when asked (as Debian ships it); over
    HTTPS with HTTP/2 when given a certificate and its key (PEM files)."""

    def __init__(self, root, prefix, fields, tls=None, gzip=False):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        os.makedirs(prefix)
        self.log = os.path.join(prefix, "access.log")
        conf = os.path.join(prefix, "nginx.conf")
        listen = "127.0.0.1:%d" % port
        if tls:
            listen += " ssl http2; ssl_certificate %s; ssl_certificate_key %s" % tls
        with open(conf, "w") as f:
            f.write("""worker_processes 1;
daemon off;
pid %(p)s/nginx.pid;
error_log %(p)s/error.log warn;
events { worker_connections 64; }
http {
  log_format fields "%(format)s";
  access_log %(p)s/access.log fields;
  client_body_temp_path %(p)s/body;
  proxy_temp_path %(p)s/proxy;
  fastcgi_temp_path %(p)s/fastcgi;
  uwsgi_temp_path %(p)s/uwsgi;
  scgi_temp_path %(p)s/scgi;
  default_type text/html;
  gzip %(gzip)s;
  keepalive_requests 1000000;
  server { listen %(listen)s; root %(root)s; index index.html; }
}
""" % {"p": prefix, "format": "\\t".join(fields), "gzip": "on" if gzip else "off", "listen": listen,
       "root": os.path.abspath(root)})
        binary = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen([binary, "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")])
        self.base = "%s://127.0.0.1:%d" % ("https" if tls else "http", port)
        deadline = time.monotonic() + EVENT_CEILING
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                check(self.process.poll() is None, "nginx did not start")
                time.sleep(0.05)
        raise Failure("nginx does not answer")

    def logged(self):
        """Every request logged so far, each the list of its fields."""
        with open(self.log) as f:
            return [line.rstrip("\n").split("\t") for line in f]


def connected_to(port):
    """Whether a TCP connection to 127.0.0.1:port is established (from /proc/net/tcp)."""
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            remote, state = fields[2], fields[3]
            if state == "01" and int(remote.split(":")[1], 16) == port:
                return True
    return False


def generate(bulletin, directory, args):
    """Generates the sample into directory; returns what the generator planted:
    expected.json, expected.csv's bytes and the URLs in crawl order."""
    subprocess.run([bulletin, "generate", directory, "--seed", str(args.seed), "--subjects",
                    str(args.subjects), "--classes", str(args.classes)],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "expected.json"), encoding="utf-8") as f:
        summary = json.load(f)
    with open(os.path.join(directory, "expected.csv"), "rb") as f:
        expected_csv = f.read()
    with open(os.path.join(directory, "urls.txt"), encoding="latin-1") as f:
        urls = f.read().split("\n")[:-1]
    return summary, expected_csv, urls


def cli_command(cli, base, summary, output):
    """zelkor-cli crawling the sample served at base into output."""
    return [cli, "--subjects", base + summary["subjects_path"],
            "--departments", base + summary["departments_path"], "--output", output]


def run_script(doc, tests, more_options=lambda parser: None):
    """Runs the test of the mode named on the command line in a temporary
    folder; prints "ok" and returns 0, or the failure and 1."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=list(tests))
    parser.add_argument("--cli", required=True, help="the zelkor-cli executable")
    parser.add_argument("--bulletin", required=True, help="the sample-bulletin executable")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--subjects", type=int, default=12)
    parser.add_argument("--classes", type=int, default=8)
    more_options(parser)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zelkor-e2e-") as work:
        try:
            tests[args.mode](args, work)
        except Failure as failure:
            print("FAIL:", failure, file=sys.stderr)
            return 1
    print("ok")
    return 0
