#!/usr/bin/env python3
"""Compares two builds of the benchmark program, for example before and after a change, and
prints a table of time per element with the ratio of the second to the first.

The benchmarks: the single-series floor, Quorvil() and each single-series kernel (Kernel_<name>)
at every size, and with --batch also the batch floor, QuorvilBatch and each kernel's batch entry
(BatchKernel_<name>_<shape>). The kernels are those both programs list (--benchmark_list_tests):
the builds' own registries, not a list kept here.

Both programs run pinned to one core (--cpu), taking turns for --rounds rounds, each round a few
randomly interleaved repetitions of every benchmark, so that a neighbour who slows the core for a
while slows both builds alike. The figures are the fastest repetition of all rounds (the median
in brackets); each benchmark is also shown as a ratio to its own build's floor (the series floor
of its size, the batch floor of its shape), which does not depend on the core's clock at the
time.

    /usr/bin/python3 bench/compare.py BEFORE/bench/quorvil_bench build/release/bench/quorvil_bench --cpu 7
    /usr/bin/python3 bench/compare.py BEFORE/bench/quorvil_bench build/release/bench/quorvil_bench --cpu 7 --batch
"""

import argparse
import re
import statistics
import subprocess
import sys
from collections import defaultdict

import report


def listed(binary, benchmark_filter):
    """The benchmarks of the program that the filter selects, by name."""
    output = subprocess.run([binary, "--benchmark_list_tests=true",
                             "--benchmark_filter=" + benchmark_filter],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    return {line.strip() for line in output.splitlines() if line.startswith("BM_")}


def run(binary, benchmark_filter, repetitions, min_time, cpu):
    return report.per_element_ns_by_name(
        report.run(binary, benchmark_filter, repetitions, min_time, cpu))


def floor_of(name):
    """The benchmark of the same build that a row is divided by."""
    if name.startswith("BM_Batch"):
        return "BM_BatchFloor_" + name.rsplit("_", 1)[1]
    return "BM_Floor/" + name.split("/")[1]


def order(name):
    """Series rows first, by size, then the batch rows by shape; the floor first in each."""
    if name.startswith("BM_Batch"):
        shape = name.rsplit("_", 1)[1]
        return (1, shape, 0, 0) if name == floor_of(name) else (1, shape, 1, name)
    size = int(name.split("/")[1])
    return (0, size, 0, 0) if name == floor_of(name) else (0, size, 1, name)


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
    parser.add_argument("--sizes", default="[0-9]+",
                        help="regular expression of the series lengths to run (default: all)")
    parser.add_argument("--batch", action="store_true",
                        help="also the batch benchmarks (QuorvilBatch and each kernel's batch)")
    parser.add_argument("--no-series", action="store_true",
                        help="leave the single-series benchmarks out (with --batch)")
    args = parser.parse_args()

    patterns = []
    if not args.no_series:
        patterns.append("^BM_(Floor|Export|Kernel_[a-z0-9_]+)/(%s)$" % args.sizes)
    if args.batch:
        patterns.append("^BM_(BatchFloor|Batch|BatchKernel_[a-z0-9_]+)_[A-Za-z]+$")
    if not patterns:
        sys.exit("compare.py: nothing to compare (--no-series without --batch)")
    wanted = "|".join("(%s)" % p for p in patterns)
    # The benchmarks both builds have; each program is handed exactly those.
    names = sorted(listed(args.before, wanted) & listed(args.after, wanted), key=order)
    if not names:
        sys.exit("compare.py: the two programs have no benchmark in common")
    benchmark_filter = "^(%s)$" % "|".join(re.escape(n) for n in names)

    figures = {"before": defaultdict(list), "after": defaultdict(list)}
    for round_number in range(args.rounds):
        print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr)
        for which in (("before", "after") if round_number % 2 == 0 else ("after", "before")):
            binary = getattr(args, which)
            for name, values in run(binary, benchmark_filter, args.repetitions, args.min_time,
                                    args.cpu).items():
                figures[which][name].extend(values)

    print("| Benchmark | Before, ns per element | After, ns per element | After ÷ before"
          " | Before ÷ its floor | After ÷ its floor |")
    print("|---|---:|---:|---:|---:|---:|")
    for name in names:
        before, after = figures["before"].get(name), figures["after"].get(name)
        if not before or not after:
            continue
        floor = floor_of(name)
        cells = ["%.2f (%.2f)" % (min(v), statistics.median(v)) for v in (before, after)]
        ratio = "%.3f (%.3f)" % (min(after) / min(before),
                                 statistics.median(after) / statistics.median(before))
        to_floor = ["%.3f" % (min(figures[w][name]) / min(figures[w][floor]))
                    if figures[w].get(floor) else "n/a" for w in ("before", "after")]
        print("| `%s` | %s | %s | %s | %s | %s |" % (name, cells[0], cells[1], ratio,
                                                    to_floor[0], to_floor[1]))


if __name__ == "__main__":
    main()
