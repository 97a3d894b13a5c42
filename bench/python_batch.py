#!/usr/bin/env python3
"""Many series from Python: a universe as a DataFrame (its layouts, threads, gaps), small
pandas calls, a grid, dask workers; and how far the machine lets threads scale at all, with
the library calls alone, which is the ceiling for the thread tables on a shared machine.

Prints docs/speed.md's tables and, last, the ratios they are judged by, all from the one run.
Every figure is the fastest of --repetitions runs, the median in brackets; the runs of the
variants being compared are interleaved, so that a neighbour who slows the machine for a while
slows all of them alike. Before timing, each variant's result is checked to be bit for bit the
one-series loop's.

    cmake --workflow --preset release
    /usr/bin/python3 bench/python_batch.py [--repetitions 30] [--dask-workers 1,2,4]
    taskset -c 0,1 /usr/bin/python3 bench/python_batch.py --sections universe   # two cores

--quick runs everything once on small sizes, as a smoke test (scripts/ci/20-bench.sh).
"""

from __future__ import annotations

import argparse
import os
import random
import statistics
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
import quorvil  # noqa: E402
from quorvil import _native, _tables  # noqa: E402

SMOOTH, HIGH_PASS = 10, 40


def walks(count, series, seed=1):
    rng = np.random.default_rng(seed)
    return (100.0 + np.cumsum(rng.standard_normal((count, series)), axis=0)).astype(np.float32)


def timed(variants, repetitions):
    """{name: (fastest, median)} in seconds, the variants' runs interleaved, in a new random
    order each round (so that none always runs after the one that leaves the caches or the
    allocator in a given state)."""
    times = {name: [] for name in variants}
    order = list(variants)
    shuffle = random.Random(20).shuffle
    for _ in range(repetitions):
        shuffle(order)
        for name in order:
            start = time.perf_counter()
            variants[name]()
            times[name].append(time.perf_counter() - start)
    return {name: (min(t), statistics.median(t)) for name, t in times.items()}


def same_bits(a, b, what):
    a = np.asarray(a, dtype=np.float32)
    b = np.asarray(b, dtype=np.float32)
    if a.shape != b.shape or not np.array_equal(a.view(np.uint32), b.view(np.uint32)):
        raise SystemExit("results differ from the one-series loop: %s" % what)


def ms(figure):
    return "%.2f (%.2f)" % (figure[0] * 1e3, figure[1] * 1e3)


def gapped(values, seed=5):
    """The universe as traders have it: 10 % of the symbols listed 300 bars late, and 1 % of
    the bars missing at random."""
    rng = np.random.default_rng(seed)
    values = values.copy()
    count, series = values.shape
    late = rng.choice(series, series // 10, replace=False)
    values[:300, late] = np.nan
    values[rng.random(values.shape) < 0.01] = np.nan
    return values


def universe(args, cores):
    count, series = args.bars, args.symbols
    values = walks(count, series)
    labels = ["S%04d" % k for k in range(series)]
    # pandas' natural layout: a frame made from a C-ordered [time, symbol] array keeps it as
    # its block, the symbols of one bar side by side.
    frame = pd.DataFrame(values, columns=labels)
    # Each column contiguous, as read_csv, a dict of columns or pd.concat make a frame.
    by_column = pd.DataFrame(dict(zip(labels, values.T)))
    rows = np.ascontiguousarray(values.T)  # one series per row
    with_gaps = pd.DataFrame(gapped(values), columns=labels)
    columns = [np.ascontiguousarray(values[:, k]) for k in range(series)]

    def loop():
        return [quorvil.compute(c, SMOOTH, HIGH_PASS) for c in columns]

    expected = np.column_stack(loop())
    same_bits(expected, quorvil.compute(frame, SMOOTH, HIGH_PASS).to_numpy(), "DataFrame")
    same_bits(expected, quorvil.compute(by_column, SMOOTH, HIGH_PASS).to_numpy(), "by column")
    same_bits(expected, quorvil.compute(frame, SMOOTH, HIGH_PASS, threads=1).to_numpy(),
              "threads=1")
    same_bits(expected.T, quorvil.compute(rows, SMOOTH, HIGH_PASS, axis=1, threads=1), "rows")

    # The counts the default chooses among, and the default itself, on this machine.
    default = _tables.threads_for(None, count * series)
    thread_counts = sorted(({1, 2, 4, 6, 8, 12, cores} & set(range(1, cores + 1))) | {default})
    variants = {
        "loop of compute(column array)": loop,
        "compute(frame)": lambda: quorvil.compute(frame, SMOOTH, HIGH_PASS),
        "compute(frame from a dict of columns)":
            lambda: quorvil.compute(by_column, SMOOTH, HIGH_PASS),
        "compute(rows, axis=1, threads=1)":
            lambda: quorvil.compute(rows, SMOOTH, HIGH_PASS, axis=1, threads=1),
        "compute(frame with gaps)": lambda: quorvil.compute(with_gaps, SMOOTH, HIGH_PASS),
    }
    for threads in thread_counts:
        variants["threads=%d" % threads] = (
            lambda t=threads: quorvil.compute(frame, SMOOTH, HIGH_PASS, threads=t))
    figures = timed(variants, args.repetitions)

    elements = count * series
    loop_time = figures["loop of compute(column array)"]
    print("\nA universe of %d series x %d bars (a float32 DataFrame made from a C-ordered "
          "array), %d usable cores (%d physical), default threads %d.\n"
          % (series, count, cores, _tables.physical_cores(),
             _tables.threads_for(None, elements)))
    print("| Variant | ms, fastest (median) | ns per element | Speed-up over the numpy loop |")
    print("|---|---:|---:|---:|")
    for name in variants:
        if name.startswith("threads="):
            continue
        f = figures[name]
        print("| %s | %s | %.2f | %.1f (%.1f) |" % (
            name, ms(f), f[0] / elements * 1e9, loop_time[0] / f[0], loop_time[1] / f[1]))
    print("\nThreads (compute(frame, threads=n)):\n")
    print("| Threads | ms, fastest (median) | Scaling over 1 thread "
          "| Speed-up over the numpy loop |")
    print("|---:|---:|---:|---:|")
    one = figures["threads=1"]
    for threads in thread_counts:
        f = figures["threads=%d" % threads]
        print("| %d | %s | %.2f (%.2f) | %.1f |" % (threads, ms(f), one[0] / f[0],
                                                    one[1] / f[1], loop_time[0] / f[0]))
    best = min((figures["threads=%d" % t][0], t) for t in thread_counts)
    default = figures["compute(frame)"][0]
    return {
        "compute(DataFrame), 1 thread ÷ rows layout, 1 thread":
            one[0] / figures["compute(rows, axis=1, threads=1)"][0],
        "compute(DataFrame), default threads ÷ loop of one-series calls":
            loop_time[0] / default,
        "compute(DataFrame), default threads ÷ best fixed count (threads=%d)" % best[1]:
            default / best[0],
        "compute(DataFrame with gaps) ÷ compute(DataFrame)":
            figures["compute(frame with gaps)"][0] / default,
    }


def small_calls(args):
    """compute() of short pandas data against the same values as numpy arrays."""
    values = walks(100, 20, seed=6)
    array = np.ascontiguousarray(values[:, 0])
    series = pd.Series(array, index=pd.date_range("2020-01-01", periods=100), name="x")
    frame = pd.DataFrame(values, index=series.index, columns=["S%02d" % k for k in range(20)])
    block = np.ascontiguousarray(values)
    long_series = walks(100_000, 1, seed=7)[:, 0]
    same_bits(quorvil.compute(array, SMOOTH, HIGH_PASS),
              quorvil.compute(series, SMOOTH, HIGH_PASS).to_numpy(), "Series")
    same_bits(quorvil.compute(block, SMOOTH, HIGH_PASS),
              quorvil.compute(frame, SMOOTH, HIGH_PASS).to_numpy(), "small frame")
    calls = 200 if args.quick else 2000

    def many(call):
        def run():
            for _ in range(calls):
                call()
        return run

    variants = {
        "Series of 100": many(lambda: quorvil.compute(series, SMOOTH, HIGH_PASS)),
        "ndarray of 100": many(lambda: quorvil.compute(array, SMOOTH, HIGH_PASS)),
        "ndarray of 100, propagate": many(
            lambda: quorvil.compute(array, SMOOTH, HIGH_PASS, missing="propagate")),
        "DataFrame 100 x 20": many(lambda: quorvil.compute(frame, SMOOTH, HIGH_PASS)),
        "ndarray 100 x 20": many(lambda: quorvil.compute(block, SMOOTH, HIGH_PASS)),
        "ndarray of 100,000": lambda: quorvil.compute(long_series, SMOOTH, HIGH_PASS),
        "ndarray of 100,000, propagate":
            lambda: quorvil.compute(long_series, SMOOTH, HIGH_PASS, missing="propagate"),
    }
    figures = timed(variants, args.repetitions * 3)
    print("\nSmall calls, %d per timing (the 100,000-element ones: one), fastest (median), "
          "µs per call:\n" % calls)
    print("| Call | µs, fastest (median) |")
    print("|---|---:|")
    for name, f in figures.items():
        per = 1 if "100,000" in name else calls
        print("| compute(%s) | %.2f (%.2f) |" % (name, f[0] / per * 1e6, f[1] / per * 1e6))
    return {
        "compute(Series of 100) ÷ compute(ndarray of 100)":
            figures["Series of 100"][0] / figures["ndarray of 100"][0],
        "compute(DataFrame 100 x 20) ÷ compute(ndarray 100 x 20)":
            figures["DataFrame 100 x 20"][0] / figures["ndarray 100 x 20"][0],
        "compute(clean ndarray of 100), skip ÷ propagate":
            figures["ndarray of 100"][0] / figures["ndarray of 100, propagate"][0],
        "compute(clean ndarray of 100,000), skip ÷ propagate":
            figures["ndarray of 100,000"][0] / figures["ndarray of 100,000, propagate"][0],
    }


def machine(args, cores):
    """How far the machine itself lets threads scale: each thread computes its own 32 series,
    which stay in its core's cache, with no Python between the library calls."""
    table = _native.function("QuorvilTable")
    periods = np.array([SMOOTH], np.int32), np.array([HIGH_PASS], np.int32)
    calls = 20 if args.quick else 200
    skip = _native.policy("skip")

    def work():
        rows = np.ascontiguousarray(walks(2500, 32, seed=3).T)
        out = np.empty_like(rows)

        def run():
            for _ in range(calls):
                table(rows.ctypes.data, 1, 2500, 32, 2500, periods[0].ctypes.data,
                      periods[1].ctypes.data, 1, out.ctypes.data, 1, 2500, 2500, skip, 0)
        return run

    thread_counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    figures = {}
    for threads in thread_counts:
        runs = [work() for _ in range(threads)]

        def together(runs=runs):
            pool = [threading.Thread(target=r) for r in runs]
            for t in pool:
                t.start()
            for t in pool:
                t.join()
        figures[threads] = timed({"x": together}, max(3, args.repetitions // 6))["x"]
    print("\nThe machine: each thread %d calls over its own 32 series x 2500 bars (in its "
          "cache), the calls alone.\n" % calls)
    print("| Threads | ms, fastest (median) | Throughput over 1 thread |")
    print("|---:|---:|---:|")
    for threads, f in figures.items():
        print("| %d | %s | %.2f (%.2f) |" % (threads, ms(f), threads * figures[1][0] / f[0],
                                            threads * figures[1][1] / f[1]))


def grid(args):
    count, pairs = args.grid_bars, 64
    series = walks(count, 1, seed=2)[:, 0]
    smooth, high_pass = range(4, 20, 2), range(20, 100, 10)  # 8 x 8
    product = [(s, h) for s in smooth for h in high_pass]
    assert len(product) == pairs

    def loop():
        return [quorvil.compute(series, s, h) for s, h in product]

    same_bits(np.column_stack(loop()), quorvil.grid(series, smooth, high_pass), "grid")
    figures = timed({"loop": loop,
                     "grid, threads=1": lambda: quorvil.grid(series, smooth, high_pass,
                                                             threads=1),
                     "grid": lambda: quorvil.grid(series, smooth, high_pass)},
                    args.repetitions)
    print("\nA grid: one series of %d bars x %d period pairs.\n" % (count, pairs))
    print("| Variant | ms, fastest (median) | ns per element | Speed-up over the loop |")
    print("|---|---:|---:|---:|")
    for name, f in figures.items():
        print("| %s | %s | %.2f | %.1f |" % (name, ms(f), f[0] / (count * pairs) * 1e9,
                                             figures["loop"][0] / f[0]))


def _bars(part, symbols, count):
    """Partition ``part``: ``symbols`` symbols' bars, made on the worker (nothing shipped)."""
    rng = np.random.default_rng(part)
    names = np.repeat(np.array(["P%03dS%04d" % (part, k) for k in range(symbols)],
                               dtype=object), count)
    close = 100.0 + np.cumsum(rng.standard_normal(symbols * count))
    return pd.DataFrame({"time": np.tile(np.arange(count), symbols), "symbol": names,
                         "close": close})


def dask_scaling(args):
    try:
        import dask.dataframe as dd
        import distributed
        import quorvil.dask as qd
    except ImportError as error:
        print("\nDask: skipped (%s)" % error)
        return
    partitions, symbols, count = args.dask_partitions, args.dask_symbols, args.bars
    figures = {}
    for workers in args.dask_workers:
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        with cluster, distributed.Client(cluster) as client:
            meta = _bars(0, 1, 4).iloc[:0]
            frame = dd.from_map(_bars, range(partitions), symbols=symbols, count=count,
                                meta=meta).persist()
            distributed.wait(frame)
            indicator = qd.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS)
            if workers == args.dask_workers[0]:
                part = _bars(1, symbols, count)
                local = qd.by_symbol(part, "symbol", "close", SMOOTH, HIGH_PASS)
                same_bits(local.to_numpy(), indicator.partitions[1].compute().to_numpy(),
                          "dask partition")
            times = []
            for run in range(max(3, args.repetitions // 3)):
                # A new name each run gives new keys, so that nothing is taken from the last.
                fresh = qd.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS,
                                     name="run%d" % run)
                start = time.perf_counter()
                done = fresh.persist()
                distributed.wait(done)
                times.append(time.perf_counter() - start)
                del done
            figures[workers] = (min(times), statistics.median(times))
            client.cancel(frame)
    elements = partitions * symbols * count
    print("\nDask: %d partitions of %d symbols x %d bars, quorvil.dask.by_symbol, worker "
          "processes of one thread on one machine.\n" % (partitions, symbols, count))
    print("| Workers | ms, fastest (median) | ns per element | Scaling over %d worker(s) |"
          % args.dask_workers[0])
    print("|---:|---:|---:|---:|")
    base = figures[args.dask_workers[0]]
    for workers, f in figures.items():
        print("| %d | %s | %.2f | %.2f (%.2f) |" % (workers, ms(f), f[0] / elements * 1e9,
                                                    base[0] / f[0], base[1] / f[1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repetitions", type=int, default=30)
    parser.add_argument("--symbols", type=int, default=2000)
    parser.add_argument("--bars", type=int, default=2500)
    parser.add_argument("--grid-bars", type=int, default=20000)
    parser.add_argument("--dask-workers", default="1,2,4",
                        help="comma-separated worker counts (default 1,2,4)")
    parser.add_argument("--dask-partitions", type=int, default=16)
    parser.add_argument("--dask-symbols", type=int, default=250,
                        help="symbols per dask partition")
    parser.add_argument("--quick", action="store_true", help="a smoke test: small and once")
    parser.add_argument("--sections", default="universe,small,machine,grid,dask",
                        help="comma-separated parts to run (default: all)")
    args = parser.parse_args()
    args.sections = args.sections.split(",")
    args.dask_workers = [int(w) for w in args.dask_workers.split(",")]
    if args.quick:
        args.repetitions, args.symbols, args.bars, args.grid_bars = 1, 50, 300, 1000
        args.dask_workers, args.dask_partitions, args.dask_symbols = [1, 2], 4, 10
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print("quorvil from %s, kernel %s (%d lanes); %d usable cores; fastest of %d runs (median)."
          % (quorvil.library_path(), _native.function("QuorvilKernelName")().decode(),
             _native.kernel_lanes(), cores, args.repetitions))
    ratios = {}
    if "universe" in args.sections:
        ratios.update(universe(args, cores))
    if "small" in args.sections:
        ratios.update(small_calls(args))
    if "machine" in args.sections:
        machine(args, cores)
    if "grid" in args.sections:
        grid(args)
    if "dask" in args.sections:
        dask_scaling(args)
    if ratios:
        print("\nThe ratios, all from this run (fastest against fastest):\n")
        print("| Work | Ratio |")
        print("|---|---:|")
        for name, ratio in ratios.items():
            print("| %s | %.2f× |" % (name, ratio))


if __name__ == "__main__":
    main()
