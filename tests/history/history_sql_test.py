#!/usr/bin/env python3
"""The history read with the tools analysts use: sqlite3 and sqlite-utils run
the example queries of docs/history.md against a real history of four days of
the sample bulletin, get text and numbers, agree with each other, and agree
with history trend, history export and history diff. The reference part of
docs/history.md and the Datasette metadata are checked against the schema."""
import codecs
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

cli, bulletin, doc = sys.argv[1:4]
SUBJECTS = "http://127.0.0.1:8080/cu/bulletin/uwb/subj/"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(args, env=None, ok=(0,)):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if done.returncode not in ok:
        sys.exit("%s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout


def rows_of_csv(data, encoding="latin-1"):
    # A harvest's fields are bytes: latin-1 keeps each byte one character.
    return [tuple(r) for r in csv.reader(io.StringIO(data.decode(encoding), newline=""))]


codecs.register_error("windows1252", lambda e: (bytes([e.object[e.start]]).decode("cp1252", "replace"),
                                                 e.start + 1))


def as_text(field):
    """A harvest field as the views show it: UTF-8 as it is, other bytes as Windows-1252."""
    return field.encode("latin-1").decode("utf-8", "windows1252").replace("\0", "\ufffd")


with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, XDG_DATA_HOME=work + "/data", XDG_CONFIG_HOME=work + "/config",
               XDG_CACHE_HOME=work + "/cache")
    db = os.path.join(work, "history.sqlite")
    days = []
    run([bulletin, "generate", work + "/day0", "--seed", "7"])
    for d in range(1, 4):
        run([bulletin, "evolve", "%s/day%d" % (work, d - 1), "%s/day%d" % (work, d), "--percent", "20",
             "--seed", str(d)])
    for d in range(4):
        run([cli, "history", "--history-file", db, "import", "%s/day%d/expected.csv" % (work, d), "--at",
             "2026-09-%02dT06:00Z" % (d + 1), "--subjects", SUBJECTS], env)
        days.append(open("%s/day%d/expected.csv" % (work, d), "rb").read())
    history = [cli, "history", "--history-file", db]

    def sqlite3(sql, params=()):
        script = "".join(".parameter set :%s %s\n" % (k, v) for k, v in params) + ".mode csv\n.headers on\n" + sql + ";\n"
        out = subprocess.run(["sqlite3", "-bail", db], input=script.encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if out.returncode != 0 or out.stderr:
            sys.exit("sqlite3 failed: %s\n%s" % (out.stderr.decode(errors="replace"), sql))
        return rows_of_csv(out.stdout, "utf-8")

    def sqlite_utils(sql, params=()):
        args = ["sqlite-utils", "query", db, sql]
        for k, v in params:
            args += ["-p", k, v]
        return json.loads(run(args))

    def sqlite_utils_csv(sql, params=()):
        args = ["sqlite-utils", "query", db, sql, "--csv"]
        for k, v in params:
            args += ["-p", k, v]
        return rows_of_csv(run(args), "utf-8")

    # The plain SQL of the complaint: text compares as text now.
    csse = sqlite3("SELECT count(*) AS n FROM harvest_sections WHERE subjectcode = 'CSSE'")
    check(int(csse[1][0]) > 0, "a subject code compares as text in harvest_sections")

    # Every table and view column is described, and nothing that is not there.
    metadata = json.loads(run(history + ["metadata"]))["databases"]["history"]
    relations = sqlite_utils("SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name")
    names = {r["name"] for r in relations}
    check(names == set(metadata["tables"]), "metadata describes every table and view: %s" % (names ^ set(metadata["tables"])))
    for name in names:
        columns = [r["name"] for r in sqlite_utils("SELECT name FROM pragma_table_info(:t)", [("t", name)])]
        described = list(metadata["tables"].get(name, {}).get("columns", {}))
        check(columns == described, "%s: the columns described are its columns: %s / %s" % (name, columns, described))

    # docs/history.md holds the reference as the program prints it.
    text = open(doc, encoding="utf-8").read()
    begin, end = "<!-- reference: zelkor-cli history metadata --format markdown -->\n", "<!-- end of reference -->"
    check(begin in text and end in text, "docs/history.md marks its reference")
    if begin in text and end in text:
        section = text[text.index(begin) + len(begin):text.index(end)]
        check(section == run(history + ["metadata", "--format", "markdown"]).decode(),
              "docs/history.md's reference is history metadata --format markdown")

    # Text and numbers: no base64 from sqlite-utils, no BLOB in any view.
    for view in ("harvests_view", "version_fields", "harvest_sections", "section_versions", "subject_trend"):
        out = run(["sqlite-utils", "rows", db, view, "--limit", "50"]).decode()
        check("$base64" not in out, "sqlite-utils rows %s prints no base64" % view)
    blobs = sqlite3("SELECT count(*) FROM harvest_sections WHERE typeof(course) = 'blob' OR typeof(students) = 'blob'"
                    " OR typeof(finished_at) <> 'text' OR typeof(enrollment) NOT IN ('integer', 'null')")
    check(blobs[1][0] == "0", "harvest_sections gives text and integers")

    by_name = dict(metadata["queries"])

    def both(name, params):
        sql = by_name[name]["sql"]
        # Harvest ids are numbers; every field is text, digits or not.
        numbers = ("harvest", "before", "after")
        a = sqlite3(sql, [(k, v if k in numbers else "\"'%s'\"" % v) for k, v in params])
        b = sqlite_utils_csv(sql, params)
        check(a == b, "%s: sqlite3 and sqlite-utils agree" % name)
        return a[0], a[1:]

    # Enrollment of one section over time, as history trend --section prints it.
    row = rows_of_csv(days[0])[5]
    key = {"year": row[11], "semester": row[12], "subjectcode": row[5], "coursecode": row[1],
           "divisionscode": row[8], "classsection": row[10]}
    header, found = both("section_enrollment", list(key.items()))
    keytext = "/".join(key[k] for k in ("year", "semester", "subjectcode", "coursecode", "divisionscode",
                                        "classsection"))
    trend = json.loads(run(history + ["trend", "--section", keytext, "--format", "json"]))
    held = [(str(p["harvest"]), p["value"]) for p in trend if p["held"]]
    check([(r[0], r[2]) for r in found] == held, "section_enrollment is history trend --section")
    check(all(r[3] == "" or r[3] == str(int(r[2])) for r in found), "enrollment is students as a number")

    # What one harvest held: the rows of history export.
    for h in range(1, 5):
        header, found = both("harvest_rows", [("harvest", str(h))])
        exported = rows_of_csv(run(history + ["export", str(h)]))
        check(found == [tuple(as_text(f) for f in r) for r in exported], "harvest_rows of harvest %d is history export" % h)
        check(exported == rows_of_csv(days[h - 1]), "history export %d is the day's file" % h)

    # Sections added since day 2, still held on day 4: the (added) of history diff 1 4.
    header, found = both("sections_added_since", [("since", "2026-09-02")])
    last = {tuple(r[i] for i in (11, 12, 5, 1, 8, 10)) for r in rows_of_csv(days[3])}
    added_sql = {" ".join(r[1:7]) for r in found if tuple(r[1:7]) in last}
    diffed = rows_of_csv(run(history + ["diff", "1", "4", "--format", "csv"], ok=(0, 1)))
    added_diff = {r[0] for r in diffed[1:] if r[1] == "(added)"}
    check(added_sql == added_diff and added_diff, "sections_added_since agrees with history diff's (added)")

    # Subjects whose enrollment fell from harvest 1 to 4, as history trend --subject counts them.
    header, found = both("subjects_whose_enrollment_fell", [("before", "1"), ("after", "4")])
    codes = [r["subjectcode"] for r in sqlite_utils("SELECT DISTINCT subjectcode FROM subject_trend ORDER BY 1")]
    fell = []
    for code in codes:
        points = json.loads(run(history + ["trend", "--subject", code, "--format", "json"]))
        if points[-1]["students"] < points[0]["students"]:
            fell.append((code, str(points[0]["students"]), str(points[-1]["students"])))
    check(sorted((r[0], r[1], r[2]) for r in found) == sorted(fell) and fell,
          "subjects_whose_enrollment_fell agrees with history trend --subject")

    # The department and the whole bulletin, from the same view.
    for args, where in ((["--total"], ""), (["--department", row[3]], " WHERE departmentcode = '%s'" % row[3])):
        points = json.loads(run(history + ["trend", "--subjects", SUBJECTS, "--format", "json"] + args))
        sums = sqlite_utils("SELECT harvest_id, count(*) AS sections, coalesce(sum(enrollment), 0) AS students "
                            "FROM harvest_sections%s GROUP BY harvest_id ORDER BY harvest_id" % where)
        check([(p["harvest"], p["sections"], p["students"]) for p in points] ==
              [(s["harvest_id"], s["sections"], s["students"]) for s in sums], "trend %s is the view's sum" % args)
    check(json.loads(run(history + ["trend", "--total", "--subjects", "http://elsewhere/", "--format", "json"])) == [],
          "--subjects keeps to one bulletin")

    # A second bulletin in the same history: --subjects keeps each command to one.
    other = "http://127.0.0.1:8081/subj/"
    run(history + ["import", "%s/day0/expected.csv" % work, "--at", "2026-09-05T06:00Z", "--subjects", other])
    listed = json.loads(run(history + ["list", "--format", "json", "--subjects", SUBJECTS]))
    check([h["id"] for h in listed] == [1, 2, 3, 4], "list --subjects lists one bulletin's harvests")
    check(len(json.loads(run(history + ["list", "--format", "json"]))) == 5, "list without it lists them all")
    last_two = run(history + ["diff", "last~1", "last", "--subjects", SUBJECTS, "--format", "csv"], ok=(0, 1))
    check(last_two == run(history + ["diff", "3", "4", "--format", "csv"], ok=(0, 1)),
          "diff last~1 last --subjects compares that bulletin's last two")
    refused = subprocess.run(history + ["diff", "4", "5", "--subjects", SUBJECTS], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    check(refused.returncode == 2 and b"not of the bulletin" in refused.stderr,
          "diff --subjects refuses another bulletin's harvest")
    totals = json.loads(run(history + ["trend", "--total", "--format", "json", "--subjects", other]))
    check([(p["harvest"], p["sections"]) for p in totals] == [(5, len(rows_of_csv(days[0])))],
          "trend --subjects counts that bulletin's harvests alone")

if failures:
    sys.exit("%d failed" % len(failures))
print("history SQL: all checks passed")
