#!/usr/bin/python3
"""Generator of tests/vectors/settling.txt: QuorvilSettlingBars' reference values.

Run from the repository root:

    /usr/bin/python3 tests/settling/make_settling_vectors.py > tests/vectors/settling.txt

Each case is a pair of periods, the `exact` argument and the number of bars that the Python
package's rule gives for them, computed here with that rule as it stands in
python/quorvil/_settling.py, written out again below (Python floats, math.log, math.ceil):

    3 + math.ceil(k * (-1.0 / math.log(0.9758) + (smooth + high_pass) / (1.414 * 3.14159)))

with k = 10, or 21 when exact is nonzero. The library computes the same figure in C with no
math library; the file is what it must match, on every platform.

The pairs: the extremes (1 and INT32_MAX), the defaults, a spread of sums, seeded random pairs,
and the pairs where the rounding decides: the result depends only on n = smooth + high_pass, and
where k * total lands on an integer or within a few units in the last place of one, a
computation in another order, in wider precision or with a fused multiply-add would give a
ceiling one apart. Those n are found by scanning windows of n with numpy (float64 arithmetic is
IEEE 754 there as in Python), and the ones where the double result's ceiling differs from the
ceiling of the exact rational value of the same expression are marked "rounding decides".

The script checks the constant the C code uses (src/settling.h) against mpmath and against
Python's own expression, and stops with an AssertionError if any check fails. The output is
deterministic: running it twice gives the same file byte for byte.
"""

import math
import random
import struct
import sys
from fractions import Fraction

import mpmath
import numpy as np

INT32_MAX = 2**31 - 1
INT32_MIN = -2**31
QUORVIL_ERROR_INVALID_ARGUMENT = -8

WARM_UP = 3
DECAY_CONSTANT = -1.414 * 3.14159
OLD_MEAN_WEIGHT = 0.9758
TIME_CONSTANTS = {0: 10, 1: 21}

# The constant of src/settling.h, as written there.
MEAN_SQUARE_TIME_CONSTANT = float.fromhex("0x1.468feb14ceafep+5")


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def check_constants():
    python = -1.0 / math.log(OLD_MEAN_WEIGHT)
    with mpmath.workprec(300):
        log = mpmath.log(mpmath.mpf(OLD_MEAN_WEIGHT))  # mpf of a double is exact
        log_double = float(log)                        # rounded to nearest
        exact_quotient = float(-1 / log)
        # Both are far from a rounding boundary (a midpoint between two doubles), so that their
        # rounding is certain with 300 bits.
        for value, double in ((log, log_double), (-1 / log, exact_quotient)):
            distance = abs(value - mpmath.mpf(double)) / mpmath.mpf(math.ulp(double))
            assert distance < 0.5 - 2**-40, distance
    assert log_double == math.log(OLD_MEAN_WEIGHT), "this math.log is not correctly rounded"
    assert bits(-1.0 / log_double) == bits(MEAN_SQUARE_TIME_CONSTANT)
    assert bits(exact_quotient) == bits(MEAN_SQUARE_TIME_CONSTANT)
    assert bits(python) == bits(MEAN_SQUARE_TIME_CONSTANT) == 0x404468FEB14CEAFE
    assert bits(-DECAY_CONSTANT) == 0x4011C4D23DFAE25E


def settling_bars(smooth, high_pass, exact):
    """The rule of python/quorvil/_settling.py, operation for operation."""
    constants = TIME_CONSTANTS[1 if exact else 0]
    mean_square = -1.0 / math.log(OLD_MEAN_WEIGHT)
    total = mean_square + (smooth + high_pass) / -DECAY_CONSTANT
    return WARM_UP + math.ceil(constants * total)


def exact_bars(n, k):
    """The ceiling of the same expression evaluated without rounding (the doubles as rationals)."""
    x = k * (Fraction(MEAN_SQUARE_TIME_CONSTANT) + Fraction(n) / Fraction(-DECAY_CONSTANT))
    return WARM_UP + math.ceil(x)


def boundary_sums(k, low, high, per_side):
    """The sums n in [low, high] whose k * total lies closest to an integer, in units in the
    last place: per_side of them at or just below an integer and per_side just above."""
    n = np.arange(low, high + 1, dtype=np.int64)
    x = k * (MEAN_SQUARE_TIME_CONSTANT + n.astype(np.float64) / -DECAY_CONSTANT)
    nearest = np.rint(x)
    ulps = (x - nearest) / np.spacing(x)  # exact: x - nearest is exact near an integer
    below = np.where(ulps <= 0)[0]
    above = np.where(ulps > 0)[0]
    chosen = []
    for side in (below, above):
        order = np.lexsort((n[side], np.abs(ulps[side])))[:per_side]
        chosen.extend(int(v) for v in n[side][order])
    return chosen


def pairs_for_sum(n):
    """Two ways to make the sum n from two periods of 1 to INT32_MAX: even halves, and one
    period as long as it can be."""
    longest = min(n - 1, INT32_MAX)
    return [(n // 2, n - n // 2), (longest, n - longest)]


def main():
    check_constants()
    out = sys.stdout
    out.write("# QuorvilSettlingBars reference values: smooth high_pass exact bars\n"
              "# Made by tests/settling/make_settling_vectors.py (the Python package's rule, in\n"
              "# Python floats); do not edit. A '#' starts a comment.\n")
    seen = set()

    def case(smooth, high_pass, exact, note):
        if (smooth, high_pass, exact) in seen:
            return
        seen.add((smooth, high_pass, exact))
        bars = settling_bars(smooth, high_pass, exact)
        k = TIME_CONSTANTS[1 if exact else 0]
        if exact_bars(smooth + high_pass, k) != bars:
            note = (note + "; " if note else "") + "rounding decides: the exact value gives %d" % (
                exact_bars(smooth + high_pass, k))
        out.write("%d %d %d %d%s\n" % (smooth, high_pass, exact, bars,
                                       "  # " + note if note else ""))

    out.write("\n# The extremes and the defaults.\n")
    for smooth, high_pass in [(1, 1), (1, 2), (2, 1), (10, 40), (40, 10), (1, INT32_MAX),
                              (INT32_MAX, 1), (INT32_MAX, INT32_MAX), (INT32_MAX - 1, INT32_MAX),
                              (2**30, 2**30), (2**30 + 1, 2**30)]:
        for exact in (0, 1):
            case(smooth, high_pass, exact, "")
    out.write("\n# exact: any nonzero value asks for float precision.\n")
    for exact in (2, -1, INT32_MAX, INT32_MIN):
        case(10, 40, exact, "")
        case(INT32_MAX, INT32_MAX, exact, "")

    out.write("\n# Sums at powers of two and their neighbours.\n")
    for e in range(1, 33):
        for n in (2**e - 1, 2**e, 2**e + 1):
            if 2 <= n <= 2 * INT32_MAX:
                for exact in (0, 1):
                    case(n // 2, n - n // 2, exact, "")

    out.write("\n# Seeded random pairs (random.Random(20240611)), short and long periods.\n")
    generator = random.Random(20240611)
    for i in range(200):
        top = (1000, 100000, INT32_MAX)[i % 3]
        case(generator.randint(1, top), generator.randint(1, top), i % 2, "")

    out.write("\n# Where the rounding decides: k * total at or next to an integer.\n")
    windows = [(2, 4000000), (2**31 - 2000000, 2**31 + 2000000),
               (2 * INT32_MAX - 4000000, 2 * INT32_MAX)]
    for exact, k in TIME_CONSTANTS.items():
        for low, high in windows:
            for n in boundary_sums(k, low, high, 6):
                x = k * (MEAN_SQUARE_TIME_CONSTANT + n / -DECAY_CONSTANT)
                ulps = (x - round(x)) / math.ulp(x)
                where = ("the integer %d" % round(x) if ulps == 0 else "%d ulp %s %d" % (
                    abs(ulps), "below" if ulps < 0 else "above", round(x)))
                for smooth, high_pass in pairs_for_sum(n):
                    case(smooth, high_pass, exact, "k * total is " + where)

    out.write("\n# Periods below 1: QUORVIL_ERROR_INVALID_ARGUMENT (%d); Python raises ValueError.\n"
              % QUORVIL_ERROR_INVALID_ARGUMENT)
    for smooth, high_pass in [(0, 40), (10, 0), (0, 0), (-1, 40), (10, -1), (INT32_MIN, 1),
                              (1, INT32_MIN), (INT32_MIN, INT32_MIN)]:
        for exact in (0, 1):
            out.write("%d %d %d %d\n" % (smooth, high_pass, exact, QUORVIL_ERROR_INVALID_ARGUMENT))


if __name__ == "__main__":
    main()
