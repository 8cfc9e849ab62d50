#!/usr/bin/env python3
"""The guide's crontab line, run as cron runs it (`env -i sh -c`), against a
served sample: it prints (so cron mails) exactly when the harvest failed or
the bulletin changed, and nothing on a night when all is well and nothing
changed."""
import os
import shutil
import subprocess

from e2e_common import (CRAWL_TIMEOUT, SampleServer, check, generate, run_script)

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "guide", "nightly.md")
# The host the guide's line names, which the test replaces with the served sample's.
LINE_BASE = "http://bulletin.example.edu"


def crontab_line():
    """The one line of the guide's crontab block."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    start = text.index("```crontab\n") + len("```crontab\n")
    lines = text[start:text.index("```", start)].strip().split("\n")
    check(len(lines) == 1, "the guide's crontab block holds %d lines" % len(lines))
    return lines[0]


def run_line(line, cli, base, work):
    """Runs the command of the crontab line (its five time fields left out) as
    cron would; returns what it printed and its exit status."""
    command = line.split(None, 5)[5].replace("\\%", "%")
    command = command.replace(LINE_BASE, base).replace("/srv/bulletin", work)
    path = os.path.dirname(os.path.abspath(cli)) + ":/usr/bin:/bin"
    result = subprocess.run(["env", "-i", "PATH=" + path, "HOME=" + work, "sh", "-c", command],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=CRAWL_TIMEOUT)
    return result.stdout.decode("latin-1"), result.returncode


def day(offset):
    return subprocess.run(["date", "-d", offset, "+%F"], check=True, capture_output=True).stdout.decode().strip()


def test_nights(args, work):
    line = crontab_line()
    check("--subjects " + LINE_BASE in line and "--departments " + LINE_BASE in line,
          "the crontab line does not name both URLs: " + line)
    bulletin = os.path.join(work, "bulletin")
    summary, expected_csv, _ = generate(args.bulletin, bulletin, args)
    check(summary["subjects_path"].startswith("/cu/bulletin/uwb/") and
          summary["departments_path"].startswith("/cu/bulletin/uwb/"), "the sample's paths moved")
    nights = os.path.join(work, "nights")
    os.mkdir(nights)
    yesterday = os.path.join(nights, day("yesterday") + ".csv")
    today = os.path.join(nights, day("today") + ".csv")

    with SampleServer(args.bulletin, bulletin) as server:
        # Nothing changed since last night: nothing printed, nothing mailed.
        with open(yesterday, "wb") as f:
            f.write(expected_csv)
        printed, status = run_line(line, args.cli, server.base, nights)
        check(printed == "" and status == 0, "an unchanged night printed (status %d):\n%s" % (status, printed))
        with open(today, "rb") as f:
            check(f.read() == expected_csv, "the night's harvest is not the sample")

        # The bulletin changed (last night had a section less): the report is mailed.
        os.remove(today)
        with open(yesterday, "wb") as f:
            f.write(expected_csv[:expected_csv.rindex(b"\r\n", 0, len(expected_csv) - 2) + 2])
        printed, status = run_line(line, args.cli, server.base, nights)
        check(status == 1 and "1 added" in printed, "a changed night printed (status %d):\n%s" % (status, printed))

    # The server is down: the one line that says so is mailed, and nothing is compared.
    os.remove(today)
    printed, status = run_line(line, args.cli, server.base, nights)
    check(status == 4 and "could not be reached" in printed and not os.path.exists(today),
          "a night with the server down printed (status %d):\n%s" % (status, printed))

    # Pages failed: the warnings that name them and the summary are mailed; the harvest is not compared.
    with SampleServer(args.bulletin, bulletin, faults=True) as server:
        printed, status = run_line(line, args.cli, server.base, nights)
    check(status == 3 and "zelkor-cli: warning: " in printed and " rows written" in printed and
          " added" not in printed, "a night with failed pages printed (status %d):\n%s" % (status, printed))
    shutil.rmtree(nights)


def main():
    return run_script(__doc__, {"nights": test_nights})


if __name__ == "__main__":
    raise SystemExit(main())
