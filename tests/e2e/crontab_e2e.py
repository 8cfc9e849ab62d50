#!/usr/bin/env python3
"""The guide's crontab lines, run as cron runs them (`env -i sh -c`, each night
with its own date), over seven kinds of night in order against a served
sample, checking what each night prints, and so what cron would mail:

  the first            nothing (there is nothing to compare yet)
  unchanged            nothing
  changed              the report against the night before
  the server down      one line
  after the down night the report against the last complete night
  pages failed         the warnings and the summary, no comparison
  after the failed one the report against the last complete night

A line is found in docs/guide/nightly.md by the comment that names it
(`# checked: NAME`) on the line before it. Another line joins the test with an
entry in `tested` (test_nights): its name and what the report of a changed
night is.

The service mode runs the command line of the systemd user unit
zelkor-harvest@.service, as the build configured it, with the guide's sample
config as ~/.config/zelkor/harvest/fall.conf, against a served sample: a good
night prints nothing and leaves the harvest and its history; a night whose
pages fail has status 3 and its warnings for the journal; a mistake in the
config is status 2, naming the file and the line.
"""
import json
import os
import re
import shutil
import subprocess

from e2e_common import (CRAWL_TIMEOUT, Failure, SampleServer, check, generate, run_script)

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "guide", "nightly.md")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
# The host the lines name, which the test replaces with the served sample's, and their folder.
LINE_BASE = "http://bulletin.example.edu"
LINE_FOLDER = "/srv/bulletin"


def crontab_lines(path):
    """The lines of the crontab blocks of a page, by the names their comments give them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = {}
    for block in re.findall(r"^```crontab\n(.*?)^```", text, re.S | re.M):
        rows = block.strip().split("\n")
        for comment, line in zip(rows, rows[1:]):
            found = re.fullmatch(r"# checked: (\S+)", comment)
            if found:
                lines[found.group(1)] = line
    return lines


def run_line(line, cli, base, work, night):
    """Runs the command of a crontab line (its five time fields left out) as cron
    would, with `date` giving the night's date; returns what it printed and its
    exit status."""
    command = line.split(None, 5)[5].replace("\\%", "%")
    command = command.replace(LINE_BASE, base).replace(LINE_FOLDER, work)
    shims = os.path.join(os.path.dirname(work), "shims")
    os.makedirs(shims, exist_ok=True)
    with open(os.path.join(shims, "date"), "w") as f:
        # This night at 02:30, unless the caller names a date of its own.
        f.write('#!/bin/sh\ncase " $* " in *" -d "*|*" --date"*) exec /bin/date "$@";; esac\n'
                'exec /bin/date -d "%s 02:30" "$@"\n' % night)
    os.chmod(os.path.join(shims, "date"), 0o755)
    path = shims + ":" + os.path.dirname(os.path.abspath(cli)) + ":/usr/bin:/bin"
    result = subprocess.run(["env", "-i", "PATH=" + path, "HOME=" + work, "sh", "-c", command],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=CRAWL_TIMEOUT)
    return result.stdout.decode("latin-1"), result.returncode


def diff_report(cli, old_csv, new_csv, old_name, new_name, scratch):
    """What `zelkor-cli diff -q OLD NEW` prints for these bytes under these names."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    for name, source in ((old_name, old_csv), (new_name, new_csv)):
        shutil.copyfile(source, os.path.join(scratch, name))
    result = subprocess.run([cli, "diff", "-q", old_name, new_name], cwd=scratch, capture_output=True, timeout=60)
    check(result.returncode == 1, "the sample's days are the same: %r" % result.stdout[:200])
    return result.stdout.decode("latin-1")


def dated(cli, last_name):
    """The report a line mails on a changed night: `diff -q` of the last
    complete night's file (named last_name in the line) and this night's."""
    def report(last_csv, day_csv, night, scratch):
        return diff_report(cli, last_csv, day_csv, last_name, night + ".csv", scratch)
    return report


def history(cli, folder):
    """The report the history line mails on a changed night: `history diff -q`
    of the last complete harvest before the night's and the night's, which is
    `diff -q` of their files under the names "harvest A" and "harvest B". The
    ids come from the history's own list, complete meaning no class skipped
    and no download failed."""
    def report(last_csv, day_csv, night, scratch):
        listed = subprocess.run([cli, "history", "list", "--format", "json", "--history-file",
                                 os.path.join(folder, "history.sqlite")],
                                check=True, capture_output=True, timeout=60)
        harvests = json.loads(listed.stdout)
        check(harvests and harvests[-1]["skipped"] == 0 and harvests[-1]["failed_downloads"] == 0,
              "the night's harvest is not the last one, complete: %r" % harvests[-1:])
        before = [h for h in harvests[:-1] if h["skipped"] == 0 and h["failed_downloads"] == 0]
        check(before, "no complete harvest before the night's: %r" % harvests)
        return diff_report(cli, last_csv, day_csv, "harvest %d" % before[-1]["id"],
                           "harvest %d" % harvests[-1]["id"], scratch)
    return report


def test_nights(args, work):
    lines = crontab_lines(GUIDE)
    # Each checked line, and what it mails on a changed night.
    tested = {"dated": dated(args.cli, "last.csv"), "history": history(args.cli, os.path.join(work, "history"))}
    check(sorted(lines) == sorted(tested), "the guide's checked crontab lines are %r" % sorted(lines))
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    for name, line in lines.items():
        check("--subjects " + LINE_BASE in line and "--departments " + LINE_BASE in line,
              "the crontab line %s does not name both URLs: %s" % (name, line))
        check("```crontab" not in readme or line in readme, "the README's crontab line is not the guide's " + name)

    # Four days of the sample, each a day after the one before.
    days = [os.path.join(work, "day1")]
    generate(args.bulletin, days[0], args)
    for number in (2, 3, 4):
        days.append(os.path.join(work, "day%d" % number))
        subprocess.run([args.bulletin, "evolve", days[-2], days[-1], "--percent", "5", "--seed", str(number)],
                       check=True, stdout=subprocess.DEVNULL)
    expected = [os.path.join(day, "expected.csv") for day in days]

    # The nights in order: the day served (None: the server is down), whether
    # pages fail, and the last complete night's day the report is against
    # (None: nothing is compared).
    nights = [
        ("the first", 0, False, None),
        ("unchanged", 0, False, None),
        ("changed", 1, False, 0),
        ("the server down", None, False, None),
        ("after the down night", 2, False, 1),
        ("pages failed", 2, True, None),
        ("after the failed night", 3, False, 2),
    ]
    for name, line in lines.items():
        folder = os.path.join(work, name)
        os.mkdir(folder)
        for number, (kind, day, faults, against) in enumerate(nights, 1):
            night = "2026-09-%02d" % number
            what = "%s line, night %d (%s)" % (name, number, kind)
            if day is None:
                printed, status = run_line(line, args.cli, "http://127.0.0.1:9", folder, night)
                check(status == 4 and len(printed.split("\n")) == 2 and "could not be reached" in printed,
                      "%s: status %d, printed:\n%s" % (what, status, printed))
                continue
            with SampleServer(args.bulletin, days[day], faults=faults) as server:
                printed, status = run_line(line, args.cli, server.base, folder, night)
            if faults:
                rows = printed.split("\n")[:-1]
                check(status == 3 and rows and all(r.startswith("zelkor-cli: warning: ") for r in rows[:-1]) and
                      " rows written" in rows[-1] and "changed" not in printed,
                      "%s: status %d, printed:\n%s" % (what, status, printed))
            elif against is None:
                check(printed == "", "%s: status %d, printed:\n%s" % (what, status, printed))
            else:
                want = tested[name](expected[against], expected[day], night, os.path.join(work, "scratch"))
                check(printed == want, "%s printed:\n%s\nnot the report against the last complete night:\n%s"
                      % (what, printed, want))
        if name == "history":
            # Every night the bulletin answered is recorded; the failed one is marked incomplete.
            listed = subprocess.run([args.cli, "history", "list", "--format", "json", "--history-file",
                                     os.path.join(folder, "history.sqlite")],
                                    check=True, capture_output=True, timeout=60)
            complete = [h["complete"] for h in json.loads(listed.stdout)]
            check(complete == [True, True, True, True, False, True],
                  "the history line recorded %r (complete or not)" % complete)
        if name == "dated":
            # A file for each night the bulletin answered; last.csv names the last complete one.
            left = sorted(os.listdir(folder))
            check(left == sorted(["2026-09-%02d.csv" % n for n in (1, 2, 3, 5, 6, 7)] + ["last.csv", "pages"]) and
                  os.readlink(os.path.join(folder, "last.csv")) == "2026-09-07.csv", "the dated line left %r" % left)


def guide_config(name):
    """The ini block of the guide whose first line is `# checked: NAME`."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^```ini\n(.*?)^```", text, re.S | re.M):
        if block.startswith("# checked: %s\n" % name):
            return block
    raise Failure("the guide holds no ini block checked as " + name)


def service_command(unit, cli, home, config_home, instance):
    """The service's ExecStart as systemd would run it for the instance, with
    the built zelkor-cli in place of the installed one; and its working folder."""
    with open(unit, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fields = dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith("#"))
    check(fields.get("Type") == "oneshot" and fields.get("WorkingDirectory") == "~", "the service's fields: %r" % fields)
    words = fields["ExecStart"].replace("%E", config_home).replace("%i", instance).replace("%h", home).split()
    check(os.path.basename(words[0]) == "zelkor-cli", "the service runs " + words[0])
    return [cli] + words[1:], home


def test_service(args, work):
    home = os.path.join(work, "home")
    config_home = os.path.join(home, ".config")
    os.makedirs(os.path.join(config_home, "zelkor", "harvest"))
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": config_home,
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    conf = os.path.join(config_home, "zelkor", "harvest", "fall.conf")
    command, folder = service_command(args.unit, args.cli, home, config_home, "fall")
    day = os.path.join(work, "day1")
    generate(args.bulletin, day, args)
    with open(os.path.join(day, "expected.csv"), "rb") as f:
        expected = f.read()

    def night(faults=False, config=None):
        with SampleServer(args.bulletin, day, faults=faults) as server:
            with open(conf, "w", encoding="utf-8") as f:
                f.write((config or guide_config("fall.conf")).replace(LINE_BASE, server.base))
            result = subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=CRAWL_TIMEOUT)
        return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")

    status, out, err = night()
    check((status, out, err) == (0, "", ""), "a good night: status %d, printed %r %r" % (status, out, err))
    with open(os.path.join(home, "fall.csv"), "rb") as f:
        check(f.read() == expected, "the service's harvest is not the sample's expected.csv")
    listed = subprocess.run([args.cli, "history", "list", "--format", "csv"], env=env, capture_output=True,
                            timeout=60)
    check(listed.returncode == 0 and len(listed.stdout.strip().split(b"\n")) == 2,
          "the history after one night: %r" % listed.stdout)

    status, out, err = night(faults=True)
    check(status == 3 and out == "" and "zelkor-cli: warning: " in err and " rows written" in err,
          "a night whose pages failed: status %d, printed %r %r" % (status, out, err[-400:]))

    status, out, err = night(config="subjects = x\notput = fall.csv\n")
    check(status == 2 and err.startswith("zelkor-cli: %s, line 2: 'otput' is not an option" % conf),
          "a config with a mistake: status %d, printed %r" % (status, err))


def main():
    return run_script(__doc__, {"nights": test_nights, "service": test_service},
                      lambda parser: parser.add_argument("--unit", help="zelkor-harvest@.service as configured"))


if __name__ == "__main__":
    raise SystemExit(main())
