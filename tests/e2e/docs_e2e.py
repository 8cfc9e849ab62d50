#!/usr/bin/env python3
"""The README's and the user guide's examples, run as a reader would run them,
so that the documents cannot drift from the programs.

  examples  every block marked `<!-- checked -->` on the line before it runs,
            page by page, in a folder of the page's own that holds the demo's
            sample as build/demo/bulletin and its harvest as registrar.csv
            (each page's blocks in order, so a block may use what an earlier
            one made). A `sh` or `python` block must exit 0;
            a `console` block's `$ ` lines are run one by one and what each
            prints must be the lines shown below it (its standard output and
            its standard error, either first). `<!-- checked: serves -->` serves that sample for the block
            (`serves faults`: misbehaving), at the URLs the block names:
            127.0.0.1:8642 and bulletin.example.edu become the server's.
  links     every relative link of the README and of docs/ names a file that
            is there.

In shown output, a line `...` stands for any lines, `...` within a line for
any text; times (`0.4 s`, `after 0 ms`, `"seconds":0.239`) may differ.
Nothing reaches past 127.0.0.1: the examples run with a proxy that does not
answer for every other host.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile

from e2e_common import CRAWL_TIMEOUT, SampleServer, check, run_script

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PAGES = ["README.md"] + sorted(os.path.join("docs", "guide", name)
                               for name in os.listdir(os.path.join(TOP, "docs", "guide")) if name.endswith(".md"))
MARK = re.compile(r"^<!-- checked(?:: ([a-z ]+))? -->\n```(sh|console|python)\n(.*?)^```\n", re.S | re.M)
DOC_HOSTS = ("http://127.0.0.1:8642", "http://bulletin.example.edu")


def blocks(page):
    """The checked blocks of a page: (options, kind, text, line number)."""
    with open(os.path.join(TOP, page), encoding="utf-8") as f:
        text = f.read()
    return [(found.group(1) or "", found.group(2), found.group(3), text.count("\n", 0, found.start()) + 2)
            for found in MARK.finditer(text)]


def normal(text):
    """Output with what may differ from run to run made the same."""
    text = re.sub(r"\b\d+\.\d+ (s|pages/s)\b", r"T \1", text)
    text = re.sub(r"after \d+ ms", "after T ms", text)
    return re.sub(r'"seconds":[0-9.]+', '"seconds":T', text)


def matches(shown, printed):
    """Whether the printed lines are the shown ones, `...` standing for any."""
    pattern = ""
    for line in shown:
        if line == "...":
            pattern += r"(?:.*\n)*?"
        else:
            pattern += ".*".join(re.escape(part) for part in line.split("...")) + r"\n"
    return re.fullmatch(pattern, "".join(line + "\n" for line in printed)) is not None


def console_steps(text):
    """A console block's commands, each with the lines shown after it."""
    steps = []
    lines = text.split("\n")[:-1]
    i = 0
    while i < len(lines):
        check(lines[i].startswith("$ "), "a console block's line is neither a command nor its output: " + lines[i])
        command = lines[i][2:]
        while command.endswith("\\"):
            i += 1
            command = command[:-1] + "\n" + lines[i]
        i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        steps.append((command, shown))
    return steps


def run_page(args, page, work):
    folder = os.path.join(work, page.replace("/", "_"))
    home = os.path.join(folder, "home")
    os.makedirs(home)
    sample = os.path.join(folder, "build", "demo", "bulletin")
    # As the demo makes it.
    subprocess.run([args.bulletin, "generate", sample, "--spreadsheet-cases"], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copyfile(os.path.join(sample, "expected.csv"), os.path.join(folder, "registrar.csv"))
    dead_proxy = "http://127.0.0.1:9"
    env = {"PATH": os.pathsep.join([os.path.dirname(os.path.abspath(args.cli)),
                                    os.path.dirname(os.path.abspath(args.bulletin)), "/usr/bin", "/bin"]),
           "HOME": home, "LANG": "C.UTF-8", "TERM": "dumb",
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "http_proxy": dead_proxy, "https_proxy": dead_proxy, "all_proxy": dead_proxy,
           "no_proxy": "127.0.0.1"}
    for options, kind, text, line in blocks(page):
        where = "%s, line %d" % (page, line)
        server = None
        if options.startswith("serves"):
            server = SampleServer(args.bulletin, sample, faults=options == "serves faults")
            port = server.base.rsplit(":", 1)[1]
        else:
            # A block that serves the sample itself gets a free port of its own.
            port = str(free_port())
        try:
            def own(command):
                for host in DOC_HOSTS:
                    command = command.replace(host, "http://127.0.0.1:" + port)
                return command.replace("--port 8642", "--port " + port)

            if kind in ("sh", "python"):
                interpreter = ["bash", "-e", "-o", "pipefail", "-c"] if kind == "sh" else ["python3", "-c"]
                status, out, err = shell(interpreter + [own(text)], folder, env)
                check(status == 0, "%s: the block exited with %d:\n%s" % (where, status, (err + out)[-2000:]))
                continue
            for command, shown in console_steps(text):
                _, out, err = shell(["bash", "-o", "pipefail", "-c", own(command)], folder, env)
                out, err = (normal(text.replace("127.0.0.1:" + port, "127.0.0.1:8642")) for text in (out, err))
                # Standard output and error are taken apart, so that a pipeline's order
                # between them cannot vary: the page may show either first.
                check(any(matches([normal(s) for s in shown], printed.split("\n")[:-1])
                          for printed in (out + err, err + out)),
                      "%s: `%s` printed:\n%s\nnot what the page shows:\n%s" % (where, command, out + err,
                                                                              "\n".join(shown)))
        finally:
            if server:
                server.stop()


def shell(command, folder, env):
    """Runs a shell in a session of its own, its standard output and error into
    files; returns its status and what it printed on each. Whatever it left
    running in the background (a server) is stopped when it ends."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        process = subprocess.Popen(command, cwd=folder, env=env, stdout=output, stderr=errors,
                                   start_new_session=True)
        try:
            status = process.wait(timeout=CRAWL_TIMEOUT)
        finally:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        output.seek(0)
        errors.seek(0)
        return status, output.read().decode("latin-1"), errors.read().decode("latin-1")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_examples(args, work):
    checked = 0
    for page in PAGES:
        if blocks(page):
            run_page(args, page, work)
            checked += len(blocks(page))
    check(checked > 0, "no checked example in the README or the guide")


def test_links(args, work):
    broken = []
    for folder, _, files in os.walk(os.path.join(TOP, "docs")):
        for name in files:
            if name.endswith(".md"):
                broken += broken_links(os.path.relpath(os.path.join(folder, name), TOP))
    broken += broken_links("README.md")
    check(not broken, "links to files that are not there: " + ", ".join(broken))


def broken_links(page):
    with open(os.path.join(TOP, page), encoding="utf-8") as f:
        text = f.read()
    here = os.path.dirname(os.path.join(TOP, page))
    return ["%s -> %s" % (page, link) for link in re.findall(r"\]\(([^)#\s]+)", text)
            if not re.match(r"[a-z]+:", link) and not os.path.exists(os.path.join(here, link))]


def main():
    return run_script(__doc__, {"examples": test_examples, "links": test_links})


if __name__ == "__main__":
    raise SystemExit(main())
