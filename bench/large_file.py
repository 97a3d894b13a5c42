#!/usr/bin/python3
"""Time and peak memory of the demo host and the chart on a large price file.

    /usr/bin/python3 bench/large_file.py [--rows N] [--build build/release]

Writes (once) build/bench/prices-<N>.csv: a quoted "Date","Open","High","Low","Close","Volume"
header and N minute bars from 2001-01-02 09:30, the closes a geometric random walk from
numpy's default_rng(1). Then runs `quorvil-demo --column Close` (output to /dev/null) and
`examples/chart.py --column Close` (a PNG in build/bench; it runs the same demo host to read the
file, whose peak counts as the chart's) on it, one after the other, and prints each one's wall
time and peak resident memory, per million rows too.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time

import numpy as np

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def write_prices(path: str, rows: int) -> None:
    rng = np.random.default_rng(1)
    close = 1000.0 * np.exp(np.cumsum(rng.normal(0.0, 0.001, rows)))
    stamps = np.datetime64("2001-01-02T09:30", "m") + np.arange(rows)
    partial = path + ".partial"
    with open(partial, "w") as file:
        file.write('"Date","Open","High","Low","Close","Volume"\n')
        for i in range(0, rows, 500_000):
            text = np.char.replace(stamps[i:i + 500_000].astype(str), "T", " ")
            file.writelines("%s,%.2f,%.2f,%.2f,%.2f,1000\n" % (t, c, c * 1.001, c * 0.999, c)
                            for t, c in zip(text, close[i:i + 500_000]))
    os.replace(partial, path)


def run(name: str, command, rows: int, env=None) -> None:
    start = time.perf_counter()
    with open(os.devnull, "wb") as sink, open(os.devnull, "wb") as errors:
        child = subprocess.Popen(command, stdout=sink, stderr=errors, env=env)
        _, status, usage = os.wait4(child.pid, 0)  # this child's own peak, in KiB
        child.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit("%s failed with status %d: %s" % (name, child.returncode, " ".join(command)))
    megabytes = usage.ru_maxrss / 1024.0
    print("%-6s %7.2f s  %7.0f MB peak  (%.2f s per million rows)"
          % (name, seconds, megabytes, seconds / (rows / 1e6)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--build", default=os.path.join(REPOSITORY, "build", "release"))
    arguments = parser.parse_args()

    directory = os.path.join(REPOSITORY, "build", "bench")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "prices-%d.csv" % arguments.rows)
    if not os.path.exists(path):
        print("writing %s" % path)
        write_prices(path, arguments.rows)
    print("%s: %d rows, %.0f MB" % (path, arguments.rows, os.path.getsize(path) / 2 ** 20))

    library = os.path.join(arguments.build, "src", "libquorvil.so")
    demo = os.path.join(arguments.build, "examples", "quorvil-demo")
    run("demo", [demo, "--library", library, "--column", "Close", path], arguments.rows)
    env = dict(os.environ, QUORVIL_LIBRARY=library,
               PYTHONPATH=os.path.join(REPOSITORY, "python"))
    run("chart", ["/usr/bin/python3", os.path.join(REPOSITORY, "examples", "chart.py"),
                  "--demo", demo, "--column", "Close", path, "--output",
                  os.path.join(directory, "chart.png")],
        arguments.rows, env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
