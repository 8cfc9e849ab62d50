#!/usr/bin/env python3
"""Requests per second over time, as an SVG line chart, with no library.

Usage: plot_rate.py TIMES STEP OUT.svg
TIMES holds one request's arrival a line, in seconds from the first; STEP is
the moment the server's latency changed (drawn as a dashed line). Prints the
1-second bins ("<start> <requests>") on standard output and writes the chart.
"""
import sys


def main():
    times_path, step, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    times = [float(line) for line in open(times_path) if line.strip()]
    end = int(max(times)) + 1 if times else 1
    bins = [0] * end
    for t in times:
        bins[int(t)] += 1
    for start, count in enumerate(bins):
        print(start, count)

    width, height, left, bottom, top, right = 640, 320, 56, 40, 16, 16
    peak = max(bins + [1])
    # A round top for the axis: 1, 2 or 5 times a power of ten.
    scale = 1
    while scale * 10 <= peak:
        scale *= 10
    top_value = next(m * scale for m in (1, 2, 5, 10) if m * scale >= peak)

    def x(t):
        return left + (width - left - right) * t / end

    def y(v):
        return height - bottom - (height - bottom - top) * v / top_value

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
             'font-size="12">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>']
    for i in range(5):
        v = top_value * i / 4
        parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y(v), width - right, y(v)))
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>' % (left - 6, y(v) + 4, v))
    for t in range(0, end + 1, 5):
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x(t), height - bottom + 16, t))
    parts.append('<text x="%.1f" y="%d" text-anchor="middle">seconds from the first request</text>'
                 % ((left + width - right) / 2, height - 6))
    parts.append('<text x="14" y="%.1f" transform="rotate(-90 14 %.1f)" text-anchor="middle">requests per second'
                 '</text>' % ((top + height - bottom) / 2, (top + height - bottom) / 2))
    parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#c00" stroke-dasharray="4 3"/>'
                 % (x(step), top, x(step), height - bottom))
    parts.append('<text x="%.1f" y="%d" fill="#c00">5 ms to 200 ms</text>' % (x(step) + 4, top + 12))
    points = " ".join("%.1f,%.1f" % (x(i + 0.5), y(c)) for i, c in enumerate(bins))
    parts.append('<polyline fill="none" stroke="#036" stroke-width="2" points="%s"/>' % points)
    parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
                 % (left, height - bottom, width - right, height - bottom))
    parts.append('</svg>')
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
