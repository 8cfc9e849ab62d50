#!/usr/bin/env python3
"""End-to-end crawls of a generated sample bulletin served on 127.0.0.1.

  sample  the companion harvests the sample: the pages it fetches, in order,
          are the generator's crawl order, and its file is the generator's
          expected.csv byte for byte and, read back with the csv module,
          field by field;
  faults  the same with the server spoiling pages on purpose (a department
          page that drops mid-body, a class page of 50 MiB, a 500 page, a
          redirect loop, a page of random bytes): the crawl ends normally and
          every well-formed class's row is in the file;
  window  the window (its scripted run, zelkor-scripted) harvests the sample
          offscreen, and its file is byte-identical to the companion's;
  jobs    the companion with --jobs 2, 8 and 32 against a server that delays
          its answers (so they overlap and end out of order), with and without
          the spoiled pages: the same status lines, rows, warnings and exit
          status as --jobs 1; and a stop while 8 slow pages are in flight ends
          the crawl at once.
  history three days of the sample (generate, then evolve twice), each
          crawled with --history-file: every day's file is its expected.csv,
          history export gives it back byte for byte, history diff prints what
          zelkor-cli diff prints on the exported files, and history trend
          --subject gives each day's sections and enrollment as planted.

The checks rest on what the generator planted (expected.csv, expected.json),
never on the parsers under test.
"""
import csv
import json
import os
import subprocess
import sys
import time

from e2e_common import (CRAWL_TIMEOUT, EVENT_CEILING, Failure, SampleServer, check, cli_command, connected_to,
                        generate, run_script)


def run_cli(cli, server, summary, output, quiet=False, status=0, extra=()):
    command = cli_command(cli, server.base, summary, output) + list(extra)
    if quiet:
        command.append("--quiet")
    result = subprocess.run(command, capture_output=True, timeout=CRAWL_TIMEOUT)
    check(result.returncode == status, "zelkor-cli exited with %d, expected %d; stderr:\n%s"
          % (result.returncode, status, result.stderr.decode("latin-1")[-2000:]))
    return result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def blank_controls(value):
    return "".join(" " if ord(c) < 32 else c for c in value)


def describe_row(summary, index):
    rows = summary["rows"]
    if index >= len(rows):
        return "row %d (beyond the %d expected)" % (index + 1, len(rows))
    plant = [name for name, row in summary["planted"].items() if row == index]
    return "row %d (%s%s)" % (index + 1, rows[index]["path"], ", planted " + plant[0] if plant else "")


def compare_rows(summary, expected_rows, output):
    """The file read back by an RFC 4180 reader, against the planted values."""
    # A runaway field should fail the comparison below, not the reader.
    csv.field_size_limit(1 << 30)
    with open(output, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))
    fields = summary["fields"]
    for index, (got, want) in enumerate(zip(rows, expected_rows)):
        check(len(got) == len(fields), "%s has %d fields, not %d: %r"
              % (describe_row(summary, index), len(got), len(fields), got))
        for name, g, w in zip(fields, got, want):
            check(g == blank_controls(w), "%s: %s is %r, expected %r"
                  % (describe_row(summary, index), name, g, blank_controls(w)))
    check(len(rows) == len(expected_rows), "the file holds %d rows, the generator made %d class pages"
          % (len(rows), len(expected_rows)))


def compare_bytes(summary, expected, output):
    with open(output, "rb") as f:
        got = f.read()
    if got == expected:
        return
    got_lines, want_lines = got.split(b"\r\n"), expected.split(b"\r\n")
    for index, (g, w) in enumerate(zip(got_lines, want_lines)):
        if g != w:
            raise Failure("output differs from expected.csv at %s:\n  got      %r\n  expected %r"
                          % (describe_row(summary, index), g, w))
    raise Failure("output has %d bytes, expected.csv %d" % (len(got), len(expected)))


def fetched_urls(stdout):
    return [line[len("Downloading "):] for line in stdout.split("\n") if line.startswith("Downloading ")]


def test_sample(args, work):
    summary, expected_csv, urls = generate(args.bulletin, work, args)
    check(len(summary["rows"]) == summary["class_pages"], "summary rows and class page count disagree")
    check(len(summary["planted"]) > 0, "the sample holds no planted case")
    output = os.path.join(work, "registrar.csv")
    with SampleServer(args.bulletin, work) as server:
        stdout, stderr = run_cli(args.cli, server, summary, output)
    check("InternetReadFile Failed" not in stderr, "a download failed:\n" + stderr)

    got = fetched_urls(stdout)
    want = [server.base + u for u in urls]
    for index, (g, w) in enumerate(zip(got, want)):
        check(g == w, "fetch %d was %s, expected %s" % (index + 1, g, w))
    check(len(got) == len(want), "%d pages fetched, expected %d" % (len(got), len(want)))
    check(stdout.endswith("Done.\n \n"), "the status lines do not end with 'Done.' and ' '")
    passed_over = [server.base + p for p in summary["passed_over"]]
    check(not set(got) & set(passed_over), "a passed-over folder was fetched")

    compare_rows(summary, [r["values"] for r in summary["rows"]], output)
    compare_bytes(summary, expected_csv, output)


def test_faults(args, work):
    summary, _, _ = generate(args.bulletin, work, args)
    faults = {f["kind"]: f for f in summary["faults"]}
    check(set(faults) == {"reset", "huge", "error500", "redirect_loop", "random_bytes"},
          "the sample stages %s" % sorted(faults))
    # A page that yields nothing has no department; the department pages give
    # the empty name the code below.
    blank = [""] * len(summary["fields"])
    blank[summary["fields"].index("departmentcode")] = summary["department_map"][""]
    expected = [r["values"] for r in summary["rows"]]
    expected[faults["random_bytes"]["row"]] = blank
    # The 500 page and the redirect loop are classes that cannot be harvested:
    # skipped, with no row.
    skipped = sorted((faults[kind]["row"] for kind in ("error500", "redirect_loop")), reverse=True)
    for row in skipped:
        del expected[row]

    output = os.path.join(work, "registrar.csv")
    with SampleServer(args.bulletin, work, faults=True) as server:
        stdout, stderr = run_cli(args.cli, server, summary, output, status=3)
    check(stdout.endswith("Done.\n \n"), "the crawl did not end normally")
    check(stdout.count("\nSkipped: ") == 2, "expected two skipped classes")
    check("2 classes skipped, 1 empty class page, 2 failed downloads" in stderr,
          "the summary line does not count them:\n" + stderr)
    check(": no class field on the class page; its row is empty" in stderr, "the random page is not warned of:\n" + stderr)
    # The dropped department page and the redirect loop are failed downloads;
    # the random bytes are a page like any other.
    warnings = stderr.count("InternetReadFile Failed")
    check(warnings == 2, "%d download warnings, expected 2:\n%s" % (warnings, stderr))
    check(len(fetched_urls(stdout)) == summary["pages_fetched"], "the crawl skipped or added pages")
    compare_rows(summary, expected, output)


def test_window(args, work):
    summary, expected_csv, _ = generate(args.bulletin, work, args)
    cli_output = os.path.join(work, "cli.csv")
    window_output = os.path.join(work, "window.csv")
    with SampleServer(args.bulletin, work) as server:
        run_cli(args.cli, server, summary, cli_output, quiet=True)
        # The window's scripted run: fill in the three edit boxes, click Go,
        # close when the crawl is over.
        # Settings, pages, history and session bus of its own, never the user's.
        home = os.path.join(work, "window-home")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-session-bus"))
        command = [args.window, "--subjects", server.base + summary["subjects_path"],
                   "--departments", server.base + summary["departments_path"],
                   "--output", window_output, "--quit"]
        result = subprocess.run(command, env=env, capture_output=True, timeout=CRAWL_TIMEOUT)
        check(result.returncode == 0, "the window exited with %d; stderr:\n%s"
              % (result.returncode, result.stderr.decode("latin-1")[-2000:]))
    with open(cli_output, "rb") as f:
        cli_bytes = f.read()
    check(cli_bytes == expected_csv, "the companion's file differs from expected.csv")
    check(os.path.exists(window_output), "the window wrote no file")
    compare_bytes(summary, cli_bytes, window_output)


def test_jobs(args, work):
    summary, _, _ = generate(args.bulletin, work, args)

    def harvest(server, jobs):
        output = os.path.join(work, "jobs%d.csv" % jobs)
        command = cli_command(args.cli, server.base, summary, output) + ["--jobs", str(jobs)]
        result = subprocess.run(command, capture_output=True, timeout=CRAWL_TIMEOUT)
        with open(output, "rb") as f:
            rows = f.read()
        # The summary line holds the time the crawl took; every other line counts.
        warnings = [line for line in result.stderr.split(b"\n") if b" fetched in " not in line]
        return {"exit status": result.returncode, "status lines": result.stdout, "rows": rows,
                "warnings": warnings}

    for faults in (False, True):
        with SampleServer(args.bulletin, work, faults=faults, delay_ms=2) as server:
            one = harvest(server, 1)
            check(one["status lines"].endswith(b"Done.\n \n"), "the crawl with --jobs 1 did not end normally")
            for jobs in (2, 8, 32):
                got = harvest(server, jobs)
                for what in one:
                    check(got[what] == one[what], "--jobs %d%s: the %s differ from --jobs 1's"
                          % (jobs, " with faults" if faults else "", what))

    # Every page takes a minute to come: a stop must not wait for any of them.
    with SampleServer(args.bulletin, work, delay_ms=60000) as server:
        output = os.path.join(work, "stopped.csv")
        process = subprocess.Popen(cli_command(args.cli, server.base, summary, output) + ["--jobs", "8"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Under way once a connection to the server is up (status lines to a
        # pipe are not flushed line by line, so they cannot tell).
        port = int(server.base.rsplit(":", 1)[1])
        deadline = time.monotonic() + EVENT_CEILING
        while not connected_to(port):
            check(time.monotonic() < deadline, "the crawl never connected to the server")
            check(process.poll() is None, "the crawl ended before it connected")
            time.sleep(0.01)
        process.terminate()
        try:
            stdout, _ = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise Failure("the stop did not abort the transfers in flight")
        check(process.returncode == 143, "a stopped crawl exited with %d" % process.returncode)
        check(stdout.endswith(b"It is over for me.\n"), "the stopped crawl's last line: %r" % stdout[-80:])
        # Its threads still sleep on the pages' delay; no need to wait for them.
        server.process.kill()


def test_history(args, work):
    history = os.path.join(work, "history.sqlite")
    days = []
    for day in (1, 2, 3):
        directory = os.path.join(work, "day%d" % day)
        if day == 1:
            summary, expected_csv, _ = generate(args.bulletin, directory, args)
        else:
            subprocess.run([args.bulletin, "evolve", days[-1][0], directory, "--percent", "20", "--seed", str(day)],
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(directory, "expected.json"), encoding="utf-8") as f:
                summary = json.load(f)
            with open(os.path.join(directory, "expected.csv"), "rb") as f:
                expected_csv = f.read()
        days.append((directory, summary, expected_csv))
        output = os.path.join(work, "day%d.csv" % day)
        with SampleServer(args.bulletin, directory) as server:
            result = subprocess.run(cli_command(args.cli, server.base, summary, output) + ["--history-file", history],
                                    capture_output=True, timeout=CRAWL_TIMEOUT)
        stderr = result.stderr.decode("latin-1")
        # The sample holds a subject without classes on purpose: exit 3, recorded all the same.
        check(result.returncode in (0, 3), "day %d: zelkor-cli exited with %d:\n%s" % (day, result.returncode, stderr))
        check(("; recorded as harvest %d\n" % day) in stderr, "day %d: not recorded:\n%s" % (day, stderr))
        compare_bytes(summary, expected_csv, output)

    def history_run(*arguments, status=0):
        result = subprocess.run([args.cli, "history"] + list(arguments) + ["--history-file", history],
                                capture_output=True, cwd=work, timeout=CRAWL_TIMEOUT)
        check(result.returncode == status, "history %s exited with %d: %s"
              % (" ".join(arguments), result.returncode, result.stderr.decode("latin-1")))
        return result.stdout

    for day, (_, _, expected_csv) in enumerate(days, 1):
        check(history_run("export", str(day)) == expected_csv, "history export %d is not day %d's file" % (day, day))
        with open(os.path.join(work, "harvest %d" % day), "wb") as f:
            f.write(expected_csv)
    for old, new in ((1, 2), (2, 3), (3, 1)):
        for options in ([], ["--format", "csv"]):
            files = subprocess.run([args.cli, "diff", "harvest %d" % old, "harvest %d" % new] + options,
                                   capture_output=True, cwd=work, timeout=CRAWL_TIMEOUT)
            check(files.returncode == 1, "diff of days %d and %d found no change" % (old, new))
            check(history_run("diff", str(old), str(new), *options, status=1) == files.stdout,
                  "history diff %d %d %s differs from diff of the exports" % (old, new, " ".join(options)))

    fields = days[0][1]["fields"]
    code_at, students_at = fields.index("subjectcode"), fields.index("students")
    codes = sorted({row["values"][code_at] for _, summary, _ in days for row in summary["rows"]} - {""})
    check(len(codes) > 5, "the sample holds too few subjects: %r" % codes)
    for code in codes:
        lines = history_run("trend", "--subject", code, "--format", "csv").decode("latin-1").split("\r\n")
        check(lines[0] == "finished,harvest,sections,students" and lines[-1] == "" and len(lines) == 5,
              "trend of %s: %r" % (code, lines))
        for day, (_, summary, _) in enumerate(days, 1):
            values = [row["values"] for row in summary["rows"] if row["values"][code_at] == code]
            enrollment = sum(int(v[students_at]) for v in values if v[students_at].strip().isdigit())
            want = "%d,%d,%d" % (day, len(values), enrollment)
            check(lines[day].endswith(want), "trend of %s on day %d: %r, expected ...%s" % (code, day, lines[day], want))


def main():
    return run_script(__doc__, {"sample": test_sample, "faults": test_faults, "window": test_window,
                                "jobs": test_jobs, "history": test_history},
                      lambda parser: parser.add_argument(
                          "--window", help="zelkor-scripted, the window with a scripted run (window mode)"))


if __name__ == "__main__":
    sys.exit(main())
