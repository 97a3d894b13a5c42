#!/usr/bin/env python3
"""What a stream update costs, as ratios to the figures that give it meaning.

C: the benchmarks of stream_bench.cpp (a one-value QuorvilStreamUpdate, the same without the
floating-point guard, a one-value QuorvilStreamAppend under QUORVIL_MISSING_SKIP, a
QuorvilStreamPeek, chunks of 16 and 1,000 values) beside the single-series floor of
series_bench.cpp (the high-pass recursion alone, per element of a long series), run in one
process pinned to one core (--cpu), repetitions randomly interleaved.

Python: a one-value quorvil.Stream.update beside a raw ctypes call of Quorvil on 4 elements
(argtypes set, the arrays' addresses made once), repetitions interleaved the same way.

Ratios are taken between the fastest repetitions, the medians' in brackets.

    /usr/bin/python3 bench/stream_report.py --cpu 7
"""

import argparse
import os
import random
import statistics
import sys
import timeit
from collections import defaultdict

import report

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def run_c(binary, floor_size, repetitions, min_time, cpu):
    benchmark_filter = ("^BM_(Floor/%d|StreamOne|StreamCoreOne|StreamSkipOne|StreamPeek|"
                        "StreamChunk/[0-9]+)$" % floor_size)
    return report.per_element_ns_by_name(
        report.run(binary, benchmark_filter, repetitions, min_time, cpu))


def c_table(runs, floor_size):
    floor = runs.get("BM_Floor/%d" % floor_size)
    if not floor:
        raise SystemExit("the floor benchmark did not run")
    lines = [
        "| Update | ns per value | ÷ floor per element (median) |",
        "|---|---:|---:|",
        "| floor: the high-pass recursion alone, %s elements | %.2f | 1 |"
        % ("{:,}".format(floor_size), min(floor)),
    ]
    names = [("BM_StreamOne", "one value, QuorvilStreamUpdate"),
             ("BM_StreamCoreOne", "one value, without the floating-point guard"),
             ("BM_StreamSkipOne", "one value, QuorvilStreamAppend under QUORVIL_MISSING_SKIP"),
             ("BM_StreamPeek", "one QuorvilStreamPeek (the stream unchanged)"),
             ("BM_StreamChunk/16", "16 values per update"),
             ("BM_StreamChunk/1000", "1,000 values per update")]
    for name, label in names:
        values = runs.get(name)
        if not values:
            lines.append("| %s | n/a | n/a |" % label)
            continue
        lines.append("| %s | %.2f | %.1f× (%.1f×) |" % (
            label, min(values), min(values) / min(floor),
            statistics.median(values) / statistics.median(floor)))
    return "\n".join(lines)


def python_figures(library, repetitions, number):
    """Fastest and median ns per call of the raw ctypes call and of Stream.update."""
    os.environ["QUORVIL_LIBRARY"] = library
    sys.path.insert(0, os.path.join(TOP, "python"))
    import numpy as np

    import quorvil
    from quorvil import _native

    raw = _native.function("Quorvil")  # argtypes set as the package sets them
    values = np.arange(4, dtype=np.float32)
    result = np.empty(4, dtype=np.float32)
    values_address, result_address = values.ctypes.data, result.ctypes.data
    stream = quorvil.Stream(10, 40)
    stream.update(np.arange(1000.0))
    update = stream.update
    timers = {
        "raw": timeit.Timer("raw(v, 10, 40, 4, r)",
                            globals={"raw": raw, "v": values_address, "r": result_address}),
        "update": timeit.Timer("update(1234.5)", globals={"update": update}),
    }
    times = defaultdict(list)
    for _ in range(repetitions):
        order = list(timers)
        random.shuffle(order)
        for name in order:
            times[name].append(timers[name].timeit(number) / number * 1e9)
    return times


def python_table(times):
    raw, update = times["raw"], times["update"]
    return "\n".join([
        "| Call | ns per call | ÷ raw call (median) |",
        "|---|---:|---:|",
        "| raw ctypes call of Quorvil on 4 elements | %.0f | 1 |" % min(raw),
        "| quorvil.Stream.update(one float) | %.0f | %.2f× (%.2f×) |" % (
            min(update), min(update) / min(raw),
            statistics.median(update) / statistics.median(raw)),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary",
                        default=os.path.join("build", "release", "bench", "quorvil_bench"))
    parser.add_argument("--library",
                        default=os.path.join("build", "release", "src", "libquorvil.so"),
                        help="the quorvil library the Python figures load (quorvil_ext beside it)")
    parser.add_argument("--cpu", type=int, default=None,
                        help="core to pin the C benchmarks and this process to")
    parser.add_argument("--floor-size", type=int, default=100000,
                        help="series length of the floor benchmark (a BM_Floor size)")
    parser.add_argument("--repetitions", type=int, default=20)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--calls", type=int, default=100000,
                        help="Python calls per repetition")
    args = parser.parse_args()

    runs = run_c(args.binary, args.floor_size, args.repetitions, args.min_time, args.cpu)
    print("Stream updates, smoothing period 10, high-pass period 40, a long random walk; fastest"
          " of %d repetitions:\n" % args.repetitions)
    print(c_table(runs, args.floor_size))
    if args.cpu is not None and hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {args.cpu})
    times = python_figures(os.path.abspath(args.library), args.repetitions, args.calls)
    print("\nPython, %s calls per repetition, fastest of %d:\n" % ("{:,}".format(args.calls),
                                                                  args.repetitions))
    print(python_table(times))


if __name__ == "__main__":
    main()
