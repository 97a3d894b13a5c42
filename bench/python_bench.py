#!/usr/bin/python3
"""What one quorvil.compute() call costs beside the raw ctypes call of Quorvil, per series length.

    /usr/bin/python3 bench/python_bench.py [--library PATH] [--cpu N] [--rounds R] [--sizes ...]

Every way of calling is timed in the same process, on the same random-walk float32 series and
periods 10 and 40, in rounds: each round times every way once (a loop of calls), in a new
random order, so that a neighbour who slows the machine for a while slows every way alike.
Ratios are against the raw call, the fastest round of each (and, in brackets, the median of the
per-round ratios). The raw call is the cheapest a Python caller can reach the library: the
ctypes function with argtypes set, called with the addresses of a preallocated input and output
computed once, outside the loop.

The ways:
  raw ctypes             fn(in_address, 10, 40, n, out_address), everything prepared
  raw ctypes, addresses  fn(x.ctypes.data, 10, 40, n, out.ctypes.data): a plain ctypes caller
  compute(x)             the package, a new result array each call (its fast path; the default
                         policy, "skip")
  compute(x), propagate  the same with missing="propagate": the policy's cost on a clean series
  compute(x, out=)       the package filling a preallocated array (its fast path)
  compute(Series)        the package on a pandas Series of x with a date index (its fast path
                         and the result's wrapping), when pandas is importable
  compute(float64)       the package on a float64 array: the general path and a conversion
  numba                  compute()'s work written in numba (allocate, NaN warm-up, call the
                         library through the same ctypes function), when numba is importable

The library is the one the package finds (see quorvil.library_path()), or --library's. The
numba entry calls the library rather than a numba copy of the filter: the filter's formulas
have one home, the library, and what is measured here is the cost of reaching it. Nothing
checks a time; every way's result is checked against the raw call's bits before timing.
"""

from __future__ import annotations

import argparse
import os
import random
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, Dict, List

import numpy as np

REPOSITORY = Path(__file__).resolve().parents[1]


def import_quorvil():
    try:
        import quorvil
    except ImportError:  # a source checkout without PYTHONPATH
        sys.path.insert(0, str(REPOSITORY / "python"))
        import quorvil
    return quorvil


def random_walk(n: int) -> np.ndarray:
    steps = np.random.default_rng(20240611).standard_normal(n)
    return (1000.0 + np.cumsum(steps)).astype(np.float32)


def ways(quorvil, n: int) -> Dict[str, Callable[[], np.ndarray]]:
    fn = quorvil._native.function("Quorvil")  # the package's ctypes function: argtypes set once
    x = random_walk(n)
    x64 = x.astype(np.float64)
    out = np.empty(n, np.float32)
    out[:3] = np.nan
    in_address, out_address = x.ctypes.data, out.ctypes.data
    compute = quorvil.compute

    def raw():
        fn(in_address, 10, 40, n, out_address)
        return out

    def raw_addresses():
        fn(x.ctypes.data, 10, 40, n, out.ctypes.data)
        return out

    found = {
        "raw ctypes": raw,
        "raw ctypes, addresses": raw_addresses,
        "compute(x)": lambda: compute(x, 10, 40),
        "compute(x), propagate": lambda: compute(x, 10, 40, missing="propagate"),
        "compute(x, out=)": lambda: compute(x, 10, 40, out=out),
        "compute(float64)": lambda: compute(x64, 10, 40),
    }
    try:
        import pandas
    except ImportError:
        pandas = None
    if pandas is not None:
        indexed = pandas.Series(x, index=pandas.date_range("2000-01-03", periods=n, freq="min"),
                                name="x")
        found["compute(Series)"] = lambda: compute(indexed, 10, 40)
    numba_way = numba_compute(fn)
    if numba_way is not None:
        found["numba"] = lambda: numba_way(x, 10, 40)
    return found


def numba_compute(fn):
    try:
        import numba
    except ImportError:
        return None

    @numba.njit(nogil=True)
    def compute(x, smooth, high_pass):
        n = x.shape[0]
        result = np.empty(n, np.float32)
        result[:3] = np.nan
        fn(x.ctypes.data, smooth, high_pass, n, result.ctypes.data)
        return result

    return compute


def loops_for(call: Callable[[], object], target: float = 0.01) -> int:
    """Calls per timing, about `target` seconds' worth."""
    loops = 1
    while True:
        start = time.perf_counter()
        for _ in range(loops):
            call()
        if time.perf_counter() - start >= target / 4:
            return max(1, int(loops * target / max(time.perf_counter() - start, 1e-9)))
        loops *= 4


def measure(named: Dict[str, Callable[[], np.ndarray]], rounds: int) -> Dict[str, List[float]]:
    expected = named["raw ctypes"]().view(np.uint32)[3:].copy()
    for name, call in named.items():
        got = np.asarray(call(), dtype=np.float32).view(np.uint32)[3:]
        if not np.array_equal(got, expected):
            raise SystemExit("%s gives other bits than the raw call" % name)
    loops = {name: loops_for(call) for name, call in named.items()}
    seconds: Dict[str, List[float]] = {name: [] for name in named}
    order = list(named)
    for _ in range(rounds):
        random.shuffle(order)
        for name in order:
            call, count = named[name], loops[name]
            start = time.perf_counter()
            for _ in range(count):
                call()
            seconds[name].append((time.perf_counter() - start) / count)
    return seconds


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="the Quorvil library to load (QUORVIL_LIBRARY)")
    parser.add_argument("--cpu", type=int, help="pin the process to this core")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--sizes", type=int, nargs="+", default=[10, 100, 1000, 100000])
    arguments = parser.parse_args()
    if arguments.library:
        os.environ["QUORVIL_LIBRARY"] = arguments.library
    if arguments.cpu is not None:
        os.sched_setaffinity(0, {arguments.cpu})
    quorvil = import_quorvil()
    print("library: %s; numpy %s; Python %s" % (quorvil.library_path(), np.__version__,
                                               sys.version.split()[0]))
    print()
    print("| Elements | Way | µs per call (fastest) | ÷ raw ctypes, fastest (median) |")
    print("|---:|---|---:|---:|")
    pairs = []
    for n in arguments.sizes:
        seconds = measure(ways(quorvil, n), arguments.rounds)
        base = seconds["raw ctypes"]
        for name, times in seconds.items():
            ratios = [t / b for t, b in zip(times, base)]
            print("| %s | %s | %.2f | %.2f (%.2f) |" % (
                "{:,}".format(n), name, min(times) * 1e6, min(times) / min(base),
                statistics.median(ratios)))
        for top, bottom in (("compute(Series)", "compute(x)"),
                            ("compute(x)", "compute(x), propagate")):
            if top in seconds:
                pairs.append((n, top, bottom, min(seconds[top]) / min(seconds[bottom])))
    print()
    print("| Elements | Ratio | fastest ÷ fastest |")
    print("|---:|---|---:|")
    for n, top, bottom, ratio in pairs:
        print("| %s | %s ÷ %s | %.2f |" % ("{:,}".format(n), top, bottom, ratio))


if __name__ == "__main__":
    main()
