#!/usr/bin/env python3
"""End-to-end crawls with the page cache (zelkor-cli --cache, --offline).

  sample  against sample-bulletin serve: a crawl with an empty cache, then one
          with the full cache, both giving the status lines, warnings and file
          of a crawl without the cache, the second getting every page back as
          unchanged; a class page changed between crawls is fetched again and
          its row changes (and zelkor-cli diff says so); --offline with the
          server gone, with the full cache and with a page missing from it;
  nginx   the first two crawls and the changed page against nginx, whose
          access log shows the second crawl's requests answered 304;
  faults  against the misbehaving server: the cache changes nothing of what
          the crawl shows and writes;
  days    two days of the sample's evolve, made within a second of each other,
          crawled through one cache from one server: a page whose file changed
          (or is new) is fetched again, every other comes back unchanged, and
          each day's file is that day's expected.csv; evolve leaves an
          unchanged page's file (bytes and time) as it was, and adds and
          removes sections on every day that changes pages;
  https   against nginx over HTTPS (HTTP/2) with a self-signed certificate:
          trusted through SSL_CERT_FILE or SSL_CERT_DIR, a crawl gives the
          expected file and a second one with the cache gets 304s; trusted
          through neither, every download fails on the certificate.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

import e2e_common
from e2e_common import CRAWL_TIMEOUT, Failure, SampleServer, check, cli_command, generate, run_script

SUMMARY = re.compile(r"^zelkor-cli: \d+ rows? written, .* (\d+) pages? fetched(?: \((\d+) unchanged\))? in ")
CHANGED_INSTRUCTOR = "Changed Instructor"


class Crawl:
    def __init__(self, stdout, warnings, fetched, unchanged, output):
        self.stdout, self.warnings, self.fetched, self.unchanged = stdout, warnings, fetched, unchanged
        with open(output, "rb") as f:
            self.rows = f.read()


def crawl(args, base, summary, output, cache=None, offline=False, status=0, env=None):
    command = cli_command(args.cli, base, summary, output)
    if cache:
        command += ["--cache", cache]
    if offline:
        command.append("--offline")
    result = subprocess.run(command, capture_output=True, timeout=CRAWL_TIMEOUT, env=env)
    stderr = result.stderr.decode("latin-1")
    check(result.returncode == status, "%s exited with %d, expected %d; stderr:\n%s"
          % (" ".join(command[3:]), result.returncode, status, stderr[-2000:]))
    lines = stderr.split("\n")[:-1]
    found = [SUMMARY.match(line) for line in lines]
    check(found and found[-1], "no summary line at the end of stderr:\n" + stderr[-2000:])
    return Crawl(result.stdout, lines[:-1], int(found[-1].group(1)), int(found[-1].group(2) or 0), output)


def check_same(got, want, what):
    check(got.stdout == want.stdout, what + ": the status lines differ from a crawl without the cache")
    check(got.warnings == want.warnings, what + ": the warnings differ: %r against %r" % (got.warnings, want.warnings))
    check(got.rows == want.rows, what + ": the file differs from a crawl without the cache")
    check(got.fetched == want.fetched, what + ": %d pages fetched, not %d" % (got.fetched, want.fetched))


def change_a_class(summary, site):
    """Changes the instructor on one ordinary class page; returns its row index."""
    planted = set(summary["planted"].values())
    instructor = summary["fields"].index("instructor")
    for index, row in enumerate(summary["rows"]):
        old = row["values"][instructor]
        if index in planted or index < len(summary["rows"]) // 2 or not old:
            continue
        page = os.path.join(site, row["path"].lstrip("/"), "index.html")
        with open(page, "rb") as f:
            text = f.read()
        if text.count(old.encode("latin-1")) != 1:
            continue
        with open(page, "wb") as f:
            f.write(text.replace(old.encode("latin-1"), CHANGED_INSTRUCTOR.encode("latin-1")))
        # Later than the kept copy's date whatever the clock's resolution.
        later = time.time() + 10
        os.utime(page, (later, later))
        return index
    raise Failure("no class page to change")


def revalidate(args, work, summary, base, site, on_crawl=lambda name: None):
    """The crawls with the cache against a running server; returns the cache folder and the last crawl."""
    cache = os.path.join(work, "cache")
    plain = crawl(args, base, summary, os.path.join(work, "plain.csv"))
    on_crawl("plain")
    first = crawl(args, base, summary, os.path.join(work, "first.csv"), cache=cache)
    on_crawl("first")
    check_same(first, plain, "the crawl with an empty cache")
    check(first.unchanged == 0, "the crawl with an empty cache had %d unchanged pages" % first.unchanged)

    second = crawl(args, base, summary, os.path.join(work, "second.csv"), cache=cache)
    on_crawl("second")
    check_same(second, plain, "the crawl with the full cache")
    check(second.unchanged == second.fetched, "%d of %d pages came back unchanged"
          % (second.unchanged, second.fetched))

    index = change_a_class(summary, site)
    third = crawl(args, base, summary, os.path.join(work, "third.csv"), cache=cache)
    on_crawl("third")
    check(third.unchanged == third.fetched - 1, "after one change, %d of %d pages came back unchanged"
          % (third.unchanged, third.fetched))
    old_rows, new_rows = plain.rows.split(b"\r\n"), third.rows.split(b"\r\n")
    differing = [i for i, (a, b) in enumerate(zip(old_rows, new_rows)) if a != b]
    check(differing == [index] and len(old_rows) == len(new_rows),
          "rows %r changed, expected only row %d" % (differing, index))
    check(CHANGED_INSTRUCTOR.encode() in new_rows[index], "the changed row lacks the new instructor")

    report = subprocess.run([args.cli, "diff", "--format", "csv", os.path.join(work, "plain.csv"),
                             os.path.join(work, "third.csv")], capture_output=True, timeout=60)
    check(report.returncode == 1, "zelkor-cli diff exited with %d" % report.returncode)
    lines = report.stdout.split(b"\r\n")
    check(len(lines) == 3 and lines[1].split(b",")[1] == b"instructor" and lines[1].endswith(b"," + CHANGED_INSTRUCTOR.encode()),
          "zelkor-cli diff reported %r" % report.stdout)
    return cache, third


def test_sample(args, work):
    site = os.path.join(work, "site")
    summary, _, _ = generate(args.bulletin, site, args)
    with SampleServer(args.bulletin, site) as server:
        base = server.base
        cache, last = revalidate(args, work, summary, base, site)

    # The server is gone: --offline takes every page from the cache.
    offline = crawl(args, base, summary, os.path.join(work, "offline.csv"), cache=cache, offline=True)
    check_same(offline, last, "the offline crawl")
    check(offline.unchanged == 0, "an offline crawl counted unchanged pages")

    # One class page missing from the cache: a failed download, the class skipped.
    row = summary["rows"][3]
    url = base + row["path"]
    digest = hashlib.sha256(url.encode("latin-1")).hexdigest()
    os.remove(os.path.join(cache, digest[:2], digest))
    missing = crawl(args, base, summary, os.path.join(work, "missing.csv"), cache=cache, offline=True, status=3)
    check(missing.warnings == ["zelkor-cli: warning: %s: Not in the page cache: offline, and %s holds no copy of %s"
                               % (url, cache, url)], "the warnings are %r" % missing.warnings)
    check(b"Downloading " + url.encode() + b"\nSkipped: the download failed (Not in the page cache)\n"
          in missing.stdout, "the class missing from the cache is not skipped as a failed download")
    want = last.rows.split(b"\r\n")
    del want[3]
    check(missing.rows == b"\r\n".join(want), "the file is not the full one less the missing class's row")


class Nginx(e2e_common.Nginx):
    """nginx logging each request's status, bytes sent and protocol."""

    def __init__(self, root, prefix, tls=None):
        super().__init__(root, prefix, ["$status", "$bytes_sent", "$server_protocol"], tls=tls)

    def statuses(self):
        return [fields[0] for fields in self.logged()]

    def protocols(self):
        return [fields[2] for fields in self.logged()]


def test_nginx(args, work):
    # nginx started as root serves as an unprivileged user, who must be able to enter the folder.
    os.chmod(work, 0o755)
    site = os.path.join(work, "site")
    summary, _, _ = generate(args.bulletin, site, args)
    seen = {}
    with Nginx(site, os.path.join(work, "nginx")) as nginx:
        def on_crawl(name):
            statuses = nginx.statuses()
            seen[name] = statuses[sum(len(s) for s in seen.values()):]

        revalidate(args, work, summary, nginx.base, site, on_crawl)
    check(set(seen["first"]) == {"200"}, "the first crawl got %r" % sorted(set(seen["first"])))
    check(set(seen["second"]) == {"304"}, "the second crawl got %r" % sorted(set(seen["second"])))
    check(sorted(seen["third"]).count("200") == 1, "the crawl after a change got %d answers 200"
          % seen["third"].count("200"))


def test_faults(args, work):
    site = os.path.join(work, "site")
    summary, _, _ = generate(args.bulletin, site, args)
    cache = os.path.join(work, "cache")
    with SampleServer(args.bulletin, site, faults=True) as server:
        plain = crawl(args, server.base, summary, os.path.join(work, "plain.csv"), status=3)
        for name in ("first", "second"):
            cached = crawl(args, server.base, summary, os.path.join(work, name + ".csv"), cache=cache, status=3)
            check_same(cached, plain, "the %s crawl with the cache" % name)


def test_https(args, work):
    os.chmod(work, 0o755)
    site = os.path.join(work, "site")
    summary, expected, _ = generate(args.bulletin, site, args)
    cert, key, certs = (os.path.join(work, name) for name in ("cert.pem", "key.pem", "certs"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    os.mkdir(certs)
    shutil.copy(cert, certs)
    subprocess.run(["openssl", "rehash", certs], check=True, capture_output=True)
    # Whatever the caller's environment trusts, each case names its own.
    clean = {k: v for k, v in os.environ.items() if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
    with Nginx(site, os.path.join(work, "nginx"), tls=(cert, key)) as nginx:
        for name, trust in (("SSL_CERT_FILE", cert), ("SSL_CERT_DIR", certs)):
            cache = os.path.join(work, "cache-" + name)
            env = dict(clean, **{name: trust})
            for round in ("first", "second"):
                output = os.path.join(work, "%s-%s.csv" % (name, round))
                done = crawl(args, nginx.base, summary, output, cache=cache, env=env)
                check(done.rows == expected, "%s, %s crawl: the file is not expected.csv" % (name, round))
                check(done.unchanged == (done.fetched if round == "second" else 0),
                      "%s, %s crawl: %d of %d pages unchanged" % (name, round, done.unchanged, done.fetched))
        # Trusting only libcurl's own bundle: the first page fails on the
        # certificate, so the bulletin cannot be reached at all.
        refused = subprocess.run([args.cli, "--subjects", nginx.base + summary["subjects_path"],
                                  "--departments", nginx.base + summary["departments_path"],
                                  "--output", os.path.join(work, "refused.csv")],
                                 capture_output=True, timeout=CRAWL_TIMEOUT, env=clean)
        protocols, statuses = nginx.protocols(), nginx.statuses()
    check(set(protocols) == {"HTTP/2.0"}, "nginx logged the protocols %r" % sorted(set(protocols)))
    pages = done.fetched
    check(statuses == ["200"] * pages + ["304"] * pages + ["200"] * pages + ["304"] * pages,
          "nginx answered %r" % sorted(set(statuses)))
    check(refused.returncode == 4, "the crawl that trusts no certificate exited with %d" % refused.returncode)
    check(not os.path.exists(os.path.join(work, "refused.csv")), "the crawl that trusts no certificate wrote a file")
    host = nginx.base.split("://", 1)[1].rstrip("/")
    want = ("zelkor-cli: nothing harvested: the server at %s could not be reached "
            "(SSL certificate problem: self-signed certificate); no output file was written\n" % host)
    check(refused.stderr.decode("latin-1") == want, "stderr: %r" % refused.stderr[-400:])


REQUEST = re.compile(r"^zelkor-cli: GET (\S+): HTTP (\d+)(, unchanged)? in ")


def site_pages(day):
    """The served pages of a sample folder, by URL path: their bytes and modification times."""
    pages = {}
    top = os.path.join(day, "cu")
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            url = "/" + os.path.relpath(path, day)
            url = url[:-len("index.html")] if name == "index.html" else url
            with open(path, "rb") as f:
                pages[url] = (f.read(), os.stat(path).st_mtime_ns)
    return pages


def test_days(args, work):
    day1 = os.path.join(work, "day1")
    summary, _, _ = generate(args.bulletin, day1, args)
    days = [day1]
    # As a one-liner makes them: one after another, most likely within one second.
    for number, percent in ((2, 5), (3, 1)):
        days.append(os.path.join(work, "day%d" % number))
        subprocess.run([args.bulletin, "evolve", days[-2], days[-1], "--percent", str(percent), "--seed",
                        str(number)], check=True, stdout=subprocess.DEVNULL)
    for before, after in zip(days, days[1:]):
        old, new = site_pages(before), site_pages(after)
        for url in set(old) & set(new):
            check(old[url][0] != new[url][0] or old[url][1] == new[url][1],
                  "%s: evolve gave the unchanged page %s another time" % (after, url))
        report = subprocess.run([args.cli, "diff", os.path.join(before, "expected.csv"),
                                 os.path.join(after, "expected.csv")], capture_output=True, timeout=60)
        counts = re.search(rb": (\d+) changed, (\d+) added, (\d+) removed, ", report.stdout)
        check(counts and int(counts.group(1)) > 0 and int(counts.group(2)) > 0 and int(counts.group(3)) > 0,
              "%s: evolve changed, added and removed no section each: %r" % (after, report.stdout[:200]))

    # One server on one port; its folder is a link moved from day to day.
    site = os.path.join(work, "site")
    os.symlink(day1, site)
    cache = os.path.join(work, "cache")
    with SampleServer(args.bulletin, site) as server:
        for number, day in enumerate(days, 1):
            if number > 1:
                os.remove(site)
                os.symlink(day, site)
            output = os.path.join(work, "day%d.csv" % number)
            command = cli_command(args.cli, server.base, summary, output) + ["-q", "--verbose", "--cache", cache]
            result = subprocess.run(command, capture_output=True, timeout=CRAWL_TIMEOUT)
            check(result.returncode == 0, "day %d: zelkor-cli exited with %d:\n%s"
                  % (number, result.returncode, result.stderr.decode("latin-1")[-2000:]))
            with open(output, "rb") as got, open(os.path.join(day, "expected.csv"), "rb") as want:
                check(got.read() == want.read(), "day %d: the crawl through the cache is not the day's expected.csv"
                      % number)
            answers = {}
            for line in result.stderr.decode("latin-1").split("\n"):
                found = REQUEST.match(line)
                if found:
                    answers[found.group(1)[len(server.base):]] = "unchanged" if found.group(3) else found.group(2)
            check(answers, "day %d: no request line" % number)
            pages = site_pages(day)
            before = site_pages(days[number - 2]) if number > 1 else {}
            for url, answer in answers.items():
                changed = url not in before or before[url][0] != pages[url][0]
                check(answer == ("200" if changed else "unchanged"),
                      "day %d: %s, %s, came back %s" % (number, url, "changed" if changed else "unchanged", answer))
            if number > 1:
                check(list(answers.values()).count("unchanged") > len(answers) // 2,
                      "day %d: most pages came back changed: %r" % (number, answers))


def main():
    return run_script(__doc__, {"sample": test_sample, "nginx": test_nginx, "faults": test_faults,
                                "https": test_https, "days": test_days})


if __name__ == "__main__":
    sys.exit(main())
