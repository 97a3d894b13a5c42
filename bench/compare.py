#!/usr/bin/env python3
"""Compares two builds of the benchmark program, for example before and after a change of build
flags, and prints a table of time per element with the ratio of the second to the first.

Both programs run pinned to one core (--cpu), taking turns for --rounds rounds, each round a few
randomly interleaved repetitions of every benchmark, so that a neighbour who slows the core for a
while slows both builds alike. The figures are the fastest repetition of all rounds (the median
in brackets); each build's Quorvil() is also shown as a ratio to its own floor, which does not
depend on the core's clock at the time.

    /usr/bin/python3 bench/compare.py BEFORE/bench/quorvil_bench build/release/bench/quorvil_bench --cpu 7
"""

import argparse
import statistics
import sys
from collections import defaultdict

import report

SERIES = ["Floor", "Export", "Baseline", "Avx"]


def run(binary, benchmark_filter, repetitions, min_time, cpu):
    return report.per_element_ns_by_name(
        report.run(binary, benchmark_filter, repetitions, min_time, cpu))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", help="the first build's quorvil_bench")
    parser.add_argument("after", help="the second build's quorvil_bench")
    parser.add_argument("--cpu", type=int, default=None, help="core to pin both programs to")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--repetitions", type=int, default=5, help="repetitions per round")
    parser.add_argument("--min-time", type=float, default=0.05,
                        help="seconds per repetition of each benchmark")
    parser.add_argument("--series", default=",".join(SERIES),
                        help="comma-separated benchmarks to run, of " + ", ".join(SERIES)
                        + " (Floor is always run)")
    parser.add_argument("--sizes", default="[0-9]+",
                        help="regular expression of the series lengths to run (default: all)")
    args = parser.parse_args()

    series = ["Floor"] + [name for name in args.series.split(",") if name and name != "Floor"]
    benchmark_filter = "^BM_(%s)/(%s)$" % ("|".join(series), args.sizes)
    figures = {"before": defaultdict(list), "after": defaultdict(list)}
    for round_number in range(args.rounds):
        print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr)
        for which in (("before", "after") if round_number % 2 == 0 else ("after", "before")):
            binary = getattr(args, which)
            for name, values in run(binary, benchmark_filter, args.repetitions, args.min_time,
                                    args.cpu).items():
                figures[which][name].extend(values)

    names = sorted(figures["before"], key=lambda n: (SERIES.index(n.split("/")[0][3:]),
                                                     int(n.split("/")[1])))
    print("| Benchmark | Before, ns per element | After, ns per element | After ÷ before"
          " | Before ÷ its floor | After ÷ its floor |")
    print("|---|---:|---:|---:|---:|---:|")
    for name in names:
        before, after = figures["before"][name], figures["after"].get(name)
        if not after:
            continue
        floor = "BM_Floor/" + name.split("/")[1]
        cells = ["%.2f (%.2f)" % (min(v), statistics.median(v)) for v in (before, after)]
        ratio = "%.3f (%.3f)" % (min(after) / min(before),
                                 statistics.median(after) / statistics.median(before))
        to_floor = ["%.3f" % (min(figures[w][name]) / min(figures[w][floor]))
                    for w in ("before", "after")]
        print("| `%s` | %s | %s | %s | %s | %s |" % (name, cells[0], cells[1], ratio,
                                                    to_floor[0], to_floor[1]))


if __name__ == "__main__":
    main()
