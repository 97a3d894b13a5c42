#!/usr/bin/env python3
"""Runs the benchmark programs and prints the README's tables of time per element, and the cost
of the library's own exp and cos beside the platform's, in the coefficients and in whole calls
(docs/elementary.md).

The batch benchmarks (QuorvilBatch, bench/batch_bench.cpp) run pinned and interleaved like the
single-series ones; their table gives each shape beside the single-series floor over the same
rows and a loop of Quorvil() calls.

The single-series benchmarks run pinned to one core (--cpu), with their repetitions randomly
interleaved, so that a neighbour who slows the core for a few seconds slows every benchmark
alike; the ratios are taken between the fastest repetitions (and, in brackets, the medians).
The thread benchmarks run unpinned, one series per thread.

The builds table: each build's quorvil_series_timer (--timer, by default the release build's and
those of the windows-x64 and windows-x86 presets where they are built) times that build's
library beside the floor built for the same target; a Windows program runs under wine, in the
wine prefix of its build tree. One process per library, and each ratio is to that process's own
floor.

    /usr/bin/python3 bench/report.py --binary build/release/bench/quorvil_bench --cpu 7
    /usr/bin/python3 bench/report.py --cpu 7 --tables batch
    /usr/bin/python3 bench/report.py --cpu 7 --tables builds
    /usr/bin/python3 bench/report.py --cpu 7 --tables table
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "cmake", "toolchains", "wine-run.sh")
DEFAULT_TIMERS = [
    os.path.join("build", "release", "bench", "quorvil_series_timer"),
    os.path.join("build", "windows-x64", "bench", "quorvil_series_timer.exe"),
    os.path.join("build", "windows-x86", "bench", "quorvil_series_timer.exe"),
]
TIMER_SIZES = [1000, 200000, 1000000]

SERIES = ["Floor", "Plain", "Export", "Kernel_[a-z0-9_]+"]
ELEMENTARY = ["Exp", "Cos", "CoefficientSets", "CoefficientSetsInTable", "CoefficientSetsBeyondTable",
              "Call/10", "Call/100"]
ELEMENTARY_FILTER = ("^BM_(Exp|Cos|CoefficientSets|CoefficientSetsInTable|CoefficientSetsBeyondTable|Call)"
                     "_(Library|Platform)(/[0-9]+)?$")


def kernels_of(report):
    """The kernels of the benchmarked build as (name, lanes), in the registry's order (from the
    definition to the widest), as the benchmark program reports them in its context."""
    entries = report["context"].get("quorvil_kernels")
    if entries is None:
        sys.exit("report.py: the benchmark program does not name its kernels (quorvil_kernels)")
    return [(name, int(lanes)) for name, lanes in (e.split(":") for e in entries.split(",") if e)]


def run(binary, benchmark_filter, repetitions, min_time, cpu):
    command = [
        binary,
        "--benchmark_filter=" + benchmark_filter,
        "--benchmark_repetitions=%d" % repetitions,
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_min_time=%g" % min_time,
        "--benchmark_format=json",
    ]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    print("$ " + " ".join(command), file=sys.stderr)
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(output)


def repetitions_by_name(report):
    """Every repetition's figures, keyed by the benchmark name without the repetition suffix."""
    runs = defaultdict(list)
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        runs[b["run_name"]].append(b)
    return runs


def per_element_ns_by_name(report):
    """Every repetition's time per element in nanoseconds, keyed by the benchmark name."""
    return {name: [r["per_element"] * 1e9 for r in runs]
            for name, runs in repetitions_by_name(report).items()}


def per_element_ns(runs):
    values = [r["per_element"] * 1e9 for r in runs]
    return min(values), statistics.median(values)


def series_table(report):
    runs = repetitions_by_name(report)
    sizes = sorted({int(name.split("/")[1]) for name in runs})
    figures = {}
    for name, rs in runs.items():
        kind, size = name.split("/")[0][3:], int(name.split("/")[1])
        figures[(kind, size)] = per_element_ns(rs)

    def ratio(a, b, size, which):
        if (a, size) not in figures or (b, size) not in figures:
            return "n/a"
        return "%.2f" % (figures[(a, size)][which] / figures[(b, size)][which])

    def ns(kind, size):
        return "%.2f" % figures[(kind, size)][0] if (kind, size) in figures else "n/a"

    kernels = ["Kernel_" + name for name, _ in kernels_of(report)
               if any(kind == "Kernel_" + name for kind, _ in figures)]
    lines = [
        "| Elements | Floor | Straightforward loop | Quorvil() (fast path) | Quorvil() ÷ floor"
        " | Quorvil() ÷ loop | " + " | ".join("%s kernel ÷ floor" % k[len("Kernel_"):] for k in kernels) + " |",
        "|---:|---:|---:|---:|---:|---:|" + "---:|" * len(kernels),
    ]
    for size in sizes:
        lines.append(
            "| {:,} | {} | {} | {} | {} ({}) | {} | {} |".format(
                size, ns("Floor", size), ns("Plain", size), ns("Export", size),
                ratio("Export", "Floor", size, 0), ratio("Export", "Floor", size, 1),
                ratio("Export", "Plain", size, 0),
                " | ".join(ratio(k, "Floor", size, 0) for k in kernels)))
    return "\n".join(lines)


def thread_table(report):
    runs = repetitions_by_name(report)
    rows = []
    for name, rs in runs.items():
        threads = int(name.rsplit("threads:", 1)[1])
        rates = [r["items_per_second"] for r in rs]
        rows.append((threads, max(rates), statistics.median(rates)))
    rows.sort()
    single = rows[0][1] if rows and rows[0][0] == 1 else None
    lines = [
        "| Threads | Elements per second, all threads | Scaling over 1 thread | ns per element"
        " and thread |",
        "|---:|---:|---:|---:|",
    ]
    for threads, best, median in rows:
        scaling = "%.2f" % (best / single) if single else "n/a"
        lines.append("| {} | {:.0f} M ({:.0f} M median) | {} | {:.2f} |".format(
            threads, best / 1e6, median / 1e6, scaling, threads / best * 1e9))
    return "\n".join(lines)


def elementary_table(report):
    runs = repetitions_by_name(report)
    figures = {}
    for name, rs in runs.items():
        kind, which, size = re.match(r"BM_(\w+?)_(Library|Platform)(/[0-9]+)?$", name).groups()
        values = [r["per_call"] * 1e9 for r in rs]
        figures[(kind + (size or ""), which)] = (min(values), statistics.median(values))
    sets = "both coefficient sets of one call (2 exp, 2 cos)"
    labels = {"Exp": "exp, one evaluation", "Cos": "cos, one evaluation",
              "CoefficientSets": sets + ", periods as hosts use them, 1 in 8 any int32",
              "CoefficientSetsInTable": sets + ", periods 2 to 200 (in the table)",
              "CoefficientSetsBeyondTable": sets + ", int32 periods beyond the table",
              "Call/10": "Quorvil(), 10 elements, the export built with either",
              "Call/100": "Quorvil(), 100 elements, the export built with either"}
    lines = ["| | Library's own | Platform's | Library ÷ platform |", "|---|---:|---:|---:|"]
    for kind in ELEMENTARY:
        if (kind, "Library") not in figures or (kind, "Platform") not in figures:
            continue
        own, platform = figures[(kind, "Library")], figures[(kind, "Platform")]
        lines.append("| {} | {:.1f} ns ({:.1f}) | {:.1f} ns ({:.1f}) | {:.2f} ({:.2f}) |".format(
            labels[kind], own[0], own[1], platform[0], platform[1], own[0] / platform[0],
            own[1] / platform[1]))
    return "\n".join(lines)


def run_timer(timer, repetitions, min_time, cpu):
    """One build's series timer: its library beside its own floor, in one process."""
    timer = os.path.abspath(timer)
    command = [timer, "--repetitions", str(repetitions), "--min-time", "%g" % min_time,
               "--sizes", ",".join(str(n) for n in TIMER_SIZES)]
    if timer.endswith(".exe"):
        # build/<preset>/bench/quorvil_series_timer.exe: the prefix is build/<preset>/wine-prefix.
        build_dir = os.path.dirname(os.path.dirname(timer))
        command = ["sh", WINE_RUN, os.path.join(build_dir, "wine-prefix")] + command
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    print("$ " + " ".join(command), file=sys.stderr)
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(output)


def timer_table(reports):
    lines = [
        "| Build | Elements | Floor | `Quorvil()` | `Quorvil()` ÷ floor |",
        "|---|---:|---:|---:|---:|",
    ]
    for report in reports:
        figures = {(b["name"], b["elements"]): b["ns_per_element"] for b in report["benchmarks"]}
        for size in sorted({elements for _, elements in figures}):
            floor, export = figures[("Floor", size)], figures[("Export", size)]
            lines.append("| {} | {:,} | {:.2f} | {:.2f} | {:.2f} ({:.2f}) |".format(
                report["target"], size, min(floor), min(export), min(export) / min(floor),
                statistics.median(export) / statistics.median(floor)))
    return "\n".join(lines)


BATCH_SHAPES = [("Universe", "512 series × 2,500, one pair"),
                ("Grid", "1 series × 64 pairs × 20,000")]


def batch_table(report):
    runs = repetitions_by_name(report)
    figures = {name[len("BM_"):]: per_element_ns(rs) for name, rs in runs.items()}
    # The kernels that run rows side by side (plain runs them one after another).
    kernels = [(k, lanes) for k, lanes in kernels_of(report)
               if lanes > 1 and any(name.startswith("BatchKernel_%s_" % k) for name in figures)]

    def ratio(a, b, which=0):
        if a not in figures or b not in figures:
            return "n/a"
        return "%.2f" % (figures[a][which] / figures[b][which])

    def ns(name):
        return "%.2f" % figures[name][0] if name in figures else "n/a"

    lines = [
        "| Shape | Floor | Loop of Quorvil() | QuorvilBatch | ÷ floor | ÷ loop | "
        + " | ".join("%s kernel (%d lanes) ÷ floor" % (k, lanes) for k, lanes in kernels) + " |",
        "|---|---:|---:|---:|---:|---:|" + "---:|" * len(kernels),
    ]
    for shape, description in BATCH_SHAPES:
        floor, loop, batch = "BatchFloor_" + shape, "BatchLoop_" + shape, "Batch_" + shape
        lines.append("| {} | {} | {} | {} | {} ({}) | {} | {} |".format(
            description, ns(floor), ns(loop), ns(batch), ratio(batch, floor),
            ratio(batch, floor, 1), ratio(batch, loop),
            " | ".join(ratio("BatchKernel_%s_%s" % (k, shape), floor) for k, _ in kernels)))
    return "\n".join(lines)


# The table benchmarks (bench/table_bench.cpp): each ratio and the pair it is taken between.
TABLE_RATIOS = [
    ("rows, clean, propagate ÷ QuorvilBatch", "TableUniverse_Rows_Clean_Propagate", "TableUniverse_Batch"),
    ("rows, clean: skip ÷ propagate", "TableUniverse_Rows_Clean_Skip", "TableUniverse_Rows_Clean_Propagate"),
    ("rows, skip: gaps ÷ clean", "TableUniverse_Rows_Gaps_Skip", "TableUniverse_Rows_Clean_Skip"),
    ("time-major ÷ rows, clean, propagate", "TableUniverse_TimeMajor_Clean_Propagate",
     "TableUniverse_Rows_Clean_Propagate"),
    ("time-major ÷ rows, clean, skip", "TableUniverse_TimeMajor_Clean_Skip", "TableUniverse_Rows_Clean_Skip"),
    ("time-major ÷ rows, gaps, skip", "TableUniverse_TimeMajor_Gaps_Skip", "TableUniverse_Rows_Gaps_Skip"),
    ("time-major, skip: gaps ÷ clean", "TableUniverse_TimeMajor_Gaps_Skip", "TableUniverse_TimeMajor_Clean_Skip"),
    ("time-major, gaps, skip ÷ rows, clean, propagate", "TableUniverse_TimeMajor_Gaps_Skip",
     "TableUniverse_Rows_Clean_Propagate"),
]


def table_table(report):
    runs = repetitions_by_name(report)
    figures = {name[len("BM_"):]: per_element_ns(rs) for name, rs in runs.items()}

    def ratio(a, b, which):
        if a not in figures or b not in figures:
            return "n/a"
        return "%.2f" % (figures[a][which] / figures[b][which])

    lines = ["| Universe of 2,000 × 2,500 | ns per element (median) |", "|---|---:|"]
    for name in sorted(n for n in figures if n.startswith("TableUniverse_")):
        lines.append("| %s | %.2f (%.2f) |" % (name[len("TableUniverse_"):], figures[name][0],
                                                figures[name][1]))
    lines += ["", "| Ratio | fastest | median |", "|---|---:|---:|"]
    for description, a, b in TABLE_RATIOS:
        lines.append("| %s | %s | %s |" % (description, ratio(a, b, 0), ratio(a, b, 1)))
    for count in (100, 2500, 100000):
        for a, b in (("Skip", "Propagate"), ("Propagate", "Quorvil")):
            lines.append("| one series of %s: %s ÷ %s | %s | %s |" % (
                "{:,}".format(count), "QuorvilSeries skip" if a == "Skip" else "QuorvilSeries propagate",
                "propagate" if b == "Propagate" else "Quorvil()",
                ratio("Series_%s/%d" % (a, count), "Series_%s/%d" % (b, count), 0),
                ratio("Series_%s/%d" % (a, count), "Series_%s/%d" % (b, count), 1)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join("build", "release", "bench", "quorvil_bench"))
    parser.add_argument("--cpu", type=int, default=None,
                        help="core to pin the single-series benchmarks to (taskset)")
    parser.add_argument("--repetitions", type=int, default=30)
    parser.add_argument("--min-time", type=float, default=0.05,
                        help="seconds per repetition of each benchmark")
    parser.add_argument("--tables", default="series,threads,batch,builds,elementary",
                        help="which tables to make, comma-separated: series, threads, batch,"
                        " builds, elementary, table")
    parser.add_argument("--timer", action="append", default=None,
                        help="for the builds table, a build's quorvil_series_timer (repeatable;"
                        " .exe runs under wine); by default every one of DEFAULT_TIMERS built")
    args = parser.parse_args()
    tables = set(args.tables.split(","))
    timers = args.timer
    if timers is None:
        timers = [t for t in DEFAULT_TIMERS if os.path.exists(t)]
    for timer in timers:
        if not os.path.exists(timer):
            sys.exit("report.py: no such timer program: %s" % timer)

    if "series" in tables:
        series = run(args.binary, "^BM_(%s)/[0-9]+$" % "|".join(SERIES), args.repetitions,
                     args.min_time, args.cpu)
        context = series["context"]
        print("Nanoseconds per element on %s (%d logical CPUs), smoothing period 10, high-pass"
              " period 40, random-walk series; fastest of %d repetitions, median in brackets:\n"
              % (context.get("host_name", "?"), context.get("num_cpus", 0), args.repetitions))
        print(series_table(series))
    if "elementary" in tables:
        elementary = run(args.binary, ELEMENTARY_FILTER, args.repetitions, args.min_time, args.cpu)
        print("\nThe library's own exp and cos beside the C library's, on the arguments of the"
              " coefficients; fastest repetition, median in brackets:\n")
        print(elementary_table(elementary))
    if "threads" in tables:
        threads = run(args.binary, "^BM_ExportThreads/[0-9]+/", max(5, args.repetitions // 3),
                      args.min_time, None)
        print("\nOne series of 200,000 elements per thread, all threads calling Quorvil() at"
              " once:\n")
        print(thread_table(threads))
    if "batch" in tables:
        batch = run(args.binary, "^BM_Batch", args.repetitions, args.min_time, args.cpu)
        print("\nQuorvilBatch, nanoseconds per output element on one core (it runs the %s"
              " kernel here); fastest of %d repetitions, in brackets the ratio of the medians:\n"
              % (batch["context"].get("quorvil_kernel", "?"), args.repetitions))
        print(batch_table(batch))
    if "table" in tables:
        table = run(args.binary, "^BM_(TableUniverse|Series)_", args.repetitions, args.min_time,
                    args.cpu)
        print("\nQuorvilTable and QuorvilSeries, nanoseconds per output element on one core;"
              " fastest of %d repetitions, median in brackets; the ratios between the fastest"
              " and between the medians:\n" % args.repetitions)
        print(table_table(table))
    if "builds" in tables and timers:
        reports = [run_timer(t, args.repetitions, args.min_time, args.cpu) for t in timers]
        print("\nEach build's library loaded by file name as a host does, beside the floor built"
              " for the same target, in one process per library (the Windows DLLs under wine);"
              " fastest of %d repetitions, median ratio in brackets:\n" % args.repetitions)
        print(timer_table(reports))


if __name__ == "__main__":
    main()
