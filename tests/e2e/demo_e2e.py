#!/usr/bin/env python3
"""`make demo`'s script (scripts/demo) in a world of its own: a user whose window
settings name another bulletin, with the history and the page cache on and a
harvest of their own, runs the demo without a display, with a display that has
no server behind it, and with the window under Xvfb. Each time the demo
harvests the sample (and says so, status 0), and the user's home (settings,
history, cache, files) is unchanged byte for byte. A window closed before any
crawl is no success."""
import hashlib
import os
import shutil
import subprocess
import time

from e2e_common import (CRAWL_TIMEOUT, EVENT_CEILING, Failure, ServerProcess, SampleServer, check, cli_command,
                        generate, run_script)


def more_options(parser):
    parser.add_argument("--demo", required=True, help="scripts/demo")
    parser.add_argument("--build", required=True, help="the build tree whose programs the demo runs")
    parser.add_argument("--world", required=True, help="the demo's own folder, in the build tree")


def snapshot(top):
    """Every path under top with its kind, mode, size, modification time and bytes' digest."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            digest = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            seen[os.path.relpath(path, top)] = (info.st_mode, info.st_size, info.st_mtime_ns, digest)
    return seen


def make_user(args, work):
    """A user's home: the window's settings naming a bulletin of their own (served
    while the demo runs), history and cache on, and a harvest recorded with them.
    Returns the environment of that user, the served bulletin and its server."""
    home = os.path.join(work, "home")
    env = {"HOME": home, "PATH": os.environ["PATH"], "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": os.path.join(work, "runtime")}
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(os.path.join(home, "Documents"))
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "zelkor"))
    theirs = os.path.join(work, "their-bulletin")
    args.seed += 1  # another bulletin than the demo's sample
    summary, _, _ = generate(args.bulletin, theirs, args)
    server = SampleServer(args.bulletin, theirs)
    output = os.path.join(home, "Documents", "fall.csv")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "zelkor", "zelkor.conf"), "w") as f:
        f.write("[window]\nsubjects=%s\ndepartments=%s\noutput=%s\n\n[crawl]\ncache=true\n\n[history]\nenabled=true\n"
                % (server.base + summary["subjects_path"], server.base + summary["departments_path"], output))
    subprocess.run(cli_command(args.cli, server.base, summary, output) + ["-q", "--cache", "--history"],
                   env=env, check=True, timeout=CRAWL_TIMEOUT)
    for made in (os.path.join(env["XDG_DATA_HOME"], "zelkor", "history.sqlite"),
                 os.path.join(env["XDG_CACHE_HOME"], "zelkor", "pages", "CACHEDIR.TAG")):
        check(os.path.isfile(made), "the user's crawl made no " + made)
    return env, server


def start_demo(args, env, display=None):
    env = dict(env, DEMO_BUILD=args.build, DEMO_DIR=args.world)
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    return subprocess.Popen(["bash", args.demo], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def finish(demo, expect_status=0):
    printed = demo.communicate(timeout=CRAWL_TIMEOUT)[0].decode("utf-8", "replace")
    check(demo.returncode == expect_status, "the demo ended with status %d, not %d:\n%s"
          % (demo.returncode, expect_status, printed))
    return printed


def check_harvested(args, printed):
    """The demo said the sample was harvested right, and its file is the sample's."""
    check("is byte for byte what the sample bulletin says" in printed, "the demo printed:\n" + printed)
    with open(os.path.join(args.world, "registrar.csv"), "rb") as got, \
            open(os.path.join(args.world, "bulletin", "expected.csv"), "rb") as expected:
        check(got.read() == expected.read(), "the demo's file is not the sample's expected.csv")


def in_world_of_its_own(args, work, run):
    shutil.rmtree(args.world, ignore_errors=True)
    env, their_server = make_user(args, work)
    with their_server:
        before = snapshot(env["HOME"])
        run(env)
    after = snapshot(env["HOME"])
    changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
    check(not changed, "the demo changed %d paths in the user's home: %s" % (len(changed), ", ".join(changed[:8])))
    settings = os.path.join(args.world, "config", "zelkor")
    check(os.path.isdir(settings), "the demo's settings are not in its own folder " + settings)


def test_headless(args, work):
    def run(env):
        printed = finish(start_demo(args, env))
        check("no display: harvesting with zelkor-cli" in printed, "the demo printed:\n" + printed)
        check_harvested(args, printed)
    in_world_of_its_own(args, work, run)


def free_display():
    number = 90
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return ":%d" % number


def test_dead_display(args, work):
    def run(env):
        display = free_display()
        printed = finish(start_demo(args, env, display))
        check("the display %s does not answer: harvesting with zelkor-cli" % display in printed,
              "the demo printed:\n" + printed)
        check_harvested(args, printed)
    in_world_of_its_own(args, work, run)


class Xvfb(ServerProcess):
    """An X server on a display number of its own choosing (-displayfd)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                         "1280x1024x24"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.stop()
            raise Failure("Xvfb gave no display number")
        self.display = ":" + number


def xdotool(display, *words):
    return subprocess.run(["xdotool"] + list(words), env=dict(os.environ, DISPLAY=display), check=True,
                          capture_output=True, timeout=EVENT_CEILING).stdout.decode().split()


def wait_for(condition, what):
    deadline = time.monotonic() + CRAWL_TIMEOUT
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.05)


def test_window(args, work):
    output = os.path.join(args.world, "registrar.csv")

    def run(env):
        with Xvfb() as x:
            # Go with Return in the box that has the focus, then Ctrl+Q once the file is in place.
            demo = start_demo(args, env, x.display)
            window = xdotool(x.display, "search", "--sync", "--name", "^Zelkor ")[0]
            xdotool(x.display, "windowfocus", "--sync", window)
            xdotool(x.display, "key", "--clearmodifiers", "Return")
            wait_for(lambda: os.path.exists(output) or demo.poll() is not None, output)
            xdotool(x.display, "key", "--clearmodifiers", "ctrl+q")
            printed = finish(demo)
            check("opening the window" in printed, "the demo printed:\n" + printed)
            check_harvested(args, printed)
            # The window was shown the sample's URLs and kept them in the demo's own settings.
            conf = os.path.join(args.world, "config", "zelkor", "zelkor.conf")
            check(os.path.isfile(conf), "the demo's window kept no settings in " + conf)
            with open(conf) as f:
                settings = f.read()
            served = printed.split("serving the sample bulletin at ")[1].split()[0]
            check("subjects=" + served in settings, "the demo's window settings:\n" + settings)

            # Closed before any crawl: nothing harvested, so no success.
            demo = start_demo(args, env, x.display)
            window = xdotool(x.display, "search", "--sync", "--name", "^Zelkor ")[0]
            xdotool(x.display, "windowfocus", "--sync", window)
            xdotool(x.display, "key", "--clearmodifiers", "ctrl+q")
            printed = finish(demo, expect_status=1)
            check("nothing harvested" in printed and not os.path.exists(output), "the demo printed:\n" + printed)
    in_world_of_its_own(args, work, run)


def main():
    return run_script(__doc__, {"headless": test_headless, "dead_display": test_dead_display, "window": test_window},
                      more_options)


if __name__ == "__main__":
    raise SystemExit(main())
