#!/usr/bin/env python3
"""Times command A against command B in interleaved pairs.

One warm-up pair that is not counted, then REPS pairs A B A B ...: a drift in
the machine's speed touches both runs of a pair alike, so the pair by pair
ratio A/B stays meaningful on a busy machine. Each run is a whole process, its
start-up included: no shell (a command that needs one is written as
sh -c '...'), input empty, output thrown away, timed with time.monotonic()
from just before it starts to just after it is reaped. A run that exits with a
status not accepted (0 unless told) stops everything.

As a module: pair(a, b, reps) gives the wall seconds of every counted run of
each and the ratios; summary() the min, median and max of each.
As a command, it prints those rows:
  bench/paired.py [-n REPS] [--ok 0,1] [--ok-b 0,1] --vs 'COMMAND B' -- COMMAND A [ARG ...]
"""
import argparse
import shlex
import statistics
import subprocess
import sys
import time


def timed(argv, ok):
    """The wall seconds of one run of argv; stops unless it exits with a status in ok."""
    start = time.monotonic()
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as error:
        sys.exit("paired.py: cannot start `%s`: %s" % (shlex.join(argv), error.strerror))
    status = child.wait()
    wall = time.monotonic() - start
    if status not in ok:
        sys.exit("paired.py: `%s` exited with %d (accepted: %s); run it by hand to see why"
                 % (shlex.join(argv), status, ", ".join(map(str, ok))))
    return wall


def pair(a, b, reps, ok_a=(0,), ok_b=(0,)):
    """REPS interleaved pairs after a warm-up pair: (A's walls, B's walls, the ratios A/B)."""
    timed(a, ok_a)
    timed(b, ok_b)
    walls_a, walls_b = [], []
    for _ in range(reps):
        walls_a.append(timed(a, ok_a))
        walls_b.append(timed(b, ok_b))
    return walls_a, walls_b, [x / y for x, y in zip(walls_a, walls_b)]


def summary(walls_a, walls_b, ratios):
    """The rows (name, min, median, max) of a pair's figures."""
    return [(name, min(xs), statistics.median(xs), max(xs))
            for name, xs in (("A wall s", walls_a), ("B wall s", walls_b), ("A/B wall", ratios))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", dest="reps", type=int, default=5, help="pairs counted (default 5)")
    parser.add_argument("--vs", required=True, metavar="COMMAND_B", help="command B, one string split as a shell splits words")
    parser.add_argument("--ok", default="0", help="A's accepted exit statuses, comma-separated (default 0)")
    parser.add_argument("--ok-b", default=None, help="B's accepted exit statuses (default: those of A)")
    parser.add_argument("a", nargs="+", metavar="COMMAND", help="command A and its arguments, after --")
    args = parser.parse_args()
    if args.reps < 1:
        parser.error("-n must be at least 1")
    ok_a = tuple(int(s) for s in args.ok.split(","))
    ok_b = tuple(int(s) for s in args.ok_b.split(",")) if args.ok_b else ok_a
    rows = summary(*pair(args.a, shlex.split(args.vs), args.reps, ok_a, ok_b))
    print("A = %s\nB = %s" % (shlex.join(args.a), args.vs))
    print("%-10s %10s %10s %10s   %d interleaved pairs, whole processes" % ("", "min", "median", "max", args.reps))
    for name, low, mid, high in rows:
        digits = 4 if "/" in name else 3
        print("%-10s %10.*f %10.*f %10.*f" % (name, digits, low, digits, mid, digits, high))


if __name__ == "__main__":
    main()
