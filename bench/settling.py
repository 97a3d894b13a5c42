#!/usr/bin/python3
"""How many bars the indicator needs before its output no longer depends on where the series
started: the measurement behind quorvil.settling_bars and docs/settling.md.

    PYTHONPATH=python QUORVIL_LIBRARY=build/release/src/libquorvil.so \\
        /usr/bin/python3 bench/settling.py [--quick]

Every call of the library starts from a zero state, so a call on the same prices started k bars
later gives different values at first. For a price series x, a period pair and a start k, the
late call is Quorvil(x[k:]) and the full call Quorvil(x); the late call has settled after N bars
when every one of its outputs from its own index N on equals the full call's output at the same
bar: within 0.01 ("0.01") or as the same float32 bits ("exact"). The script takes the largest N
over many starts and many price series:

- the four columns of data/eustockmarkets.csv (DAX, SMI, CAC, FTSE, 1860 daily closes each);
- synthetic daily closes: geometric random walks of 30,000 bars whose daily volatility switches
  among 0.5 %, 1 % and 2 % about once a year (a factor of up to 16 in the mean square), from
  random.Random(seed).

On a series shorter than start + window the late call ends with the series; with the window
twice the rule's exact length, a late call that has not settled by then is seen.

It prints, for each period pair, the measured N (0.01 and exact) and what settling_bars gives,
and fails (exit 1) if the rule ever gives less than was measured.
"""

from __future__ import annotations

import argparse
import math
import os
import random
import sys

import numpy as np

REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(REPOSITORY, "python"))
import quorvil  # noqa: E402

SMOOTH = [2, 3, 5, 10, 20, 40, 80]
HIGH_PASS = [5, 10, 20, 40, 80, 160, 320, 640]


def bundled_columns():
    path = os.path.join(REPOSITORY, "data", "eustockmarkets.csv")
    table = np.genfromtxt(path, delimiter=",", names=True)
    return {name: table[name].astype(np.float32) for name in ("DAX", "SMI", "CAC", "FTSE")}


def switching_walk(seed, n):
    rng = random.Random(seed)
    price, volatility, values = 1000.0, 0.01, []
    for _ in range(n):
        if rng.random() < 1.0 / 250.0:
            volatility = rng.choice([0.005, 0.01, 0.02])
        price *= math.exp(volatility * rng.gauss(0.0, 1.0))
        values.append(price)
    return np.array(values, dtype=np.float32)


def settled_after(late, full, tolerance):
    """The first index of late from which it agrees with full to the tolerance (None: one ulp)."""
    late, full = late[quorvil.WARM_UP:], full[quorvil.WARM_UP:]
    gap = np.abs(late.astype(np.float64) - full.astype(np.float64))
    if tolerance is None:
        # Float precision: at most one unit in the last place of the full call's float32, and
        # never less than that unit at 1.0, the indicator's scale (its RMS): near a zero crossing
        # the last bit of a tiny value is noise from the double state's last bits.
        differs = gap > np.maximum(np.spacing(np.abs(full)), np.float32(2.0 ** -23))
    else:
        differs = gap > tolerance
    where = np.flatnonzero(differs)
    return quorvil.WARM_UP + (int(where[-1]) + 1 if where.size else 0)


def measure(series, smooth, high_pass, starts, window):
    """The largest settling length, within 0.01 and exactly, over the given starts."""
    full = quorvil.compute(series, smooth, high_pass)
    within, exact = 0, 0
    for k in starts:
        end = min(series.size, k + window)
        late = quorvil.compute(series[k:end], smooth, high_pass)
        within = max(within, settled_after(late, full[k:end], 0.01))
        exact = max(exact, settled_after(late, full[k:end], None))
    return within, exact


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer series and starts")
    arguments = parser.parse_args()

    walks = 2 if arguments.quick else 8
    data = dict(bundled_columns())
    for seed in range(walks):
        data["walk%d" % seed] = switching_walk(seed, 30000)
    # About this many starts on each series, evenly spread.
    starts_per_series = 60 if arguments.quick else 400

    print("smooth high-pass | index closes 0.01  exact | all series 0.01  exact "
          "| settling_bars 0.01  exact")
    short = []
    for smooth in SMOOTH:
        for high_pass in HIGH_PASS:
            rule = quorvil.settling_bars(smooth, high_pass)
            rule_exact = quorvil.settling_bars(smooth, high_pass, exact=True)
            # The late call must run well past the exact settling length to see its end.
            window = 2 * rule_exact + 200
            within = exact = closes_within = closes_exact = 0
            for name, series in data.items():
                last = max(2, series.size - window)
                starts = range(1, last, max(1, last // starts_per_series))
                w, e = measure(series, smooth, high_pass, starts, window)
                within, exact = max(within, w), max(exact, e)
                if not name.startswith("walk"):
                    closes_within, closes_exact = max(closes_within, w), max(closes_exact, e)
            print("%6d %9d | %18d %6d | %15d %6d | %18d %6d"
                  % (smooth, high_pass, closes_within, closes_exact, within, exact, rule,
                     rule_exact))
            if rule < within or rule_exact < exact:
                short.append((smooth, high_pass))
            sys.stdout.flush()
    if short:
        print("settling_bars is short for", short)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
