#!/usr/bin/python3
"""Reference implementation of the Quorvil filter, and generator of the test vectors.

Run from the repository root:

    /usr/bin/python3 tests/reference/make_vectors.py > tests/vectors/golden.txt
    /usr/bin/python3 tests/reference/make_vectors.py --coefficients > tests/vectors/coefficients.txt
    /usr/bin/python3 tests/reference/make_vectors.py --steps > tests/vectors/steps.txt

or all three at once with `make_vectors.py --out-dir tests/vectors`. golden.txt holds float32
outputs of whole calls; coefficients.txt and steps.txt hold the double-precision coefficients and
the state after each step of a few short runs, made by the same functions below.

This is an implementation of the filter written from its formulas, independently of the C++
sources, so that the library can be checked against it. The second difference is formed with
numpy.float32 scalars (each operation rounded to float32); every other quantity is a Python float,
that is an IEEE 754 double with each operation rounded by itself, in exactly the order of the
formulas (Python neither reassociates nor fuses a multiply and an add). exp and cos are
correctly rounded, as the library's own are: the double nearest to the exact value, worked out
with mpmath (an independent multiple-precision library) in a loop that raises the precision until
the rounding is certain. The platform's math library is not used, so the vectors are the same
whichever machine makes them.

The output is deterministic: every random series comes from random.Random(seed).random(), whose
sequence Python guarantees to be stable, with the seed named in the case's note. Running it twice
gives the same file byte for byte. The script checks itself as it goes and stops with an
AssertionError if any check fails; the file is then incomplete and must not be committed.
"""

import argparse
import functools
import math
import os
import random
import re
import struct
import sys
from fractions import Fraction

import mpmath
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vectors  # noqa: E402  (the reader, used for the round-trip check at the end)

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

INT32_MAX = 2**31 - 1
INT32_MIN = -2**31

# ----------------------------------------------------------------------------------------------
# Constants of the filter

DECAY_CONSTANT = -1.414 * 3.14159          # numerator of the exponent
ANGLE_CONSTANT = 1.414 * 3.1415926535      # numerator of the cosine's angle (radians)
NEWEST_SQUARE_WEIGHT = 0.0242
OLD_MEAN_WEIGHT = 0.9758


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


assert double_bits(DECAY_CONSTANT) == 0xC011C4D23DFAE25E, hex(double_bits(DECAY_CONSTANT))
assert double_bits(ANGLE_CONSTANT) == 0x4011C4D339C69862, hex(double_bits(ANGLE_CONSTANT))
# The near miss that must not be used: the double nearest to the decimal -4.44220826.
assert double_bits(-4.44220826) == 0xC011C4D23DFAE25F

# ----------------------------------------------------------------------------------------------
# IEEE 754 helpers.
# Python raises where IEEE 754 arithmetic (with exceptions masked, as the library runs) gives a
# value: x / 0.0 raises ZeroDivisionError instead of giving +-inf or NaN, math.cos(+-inf) raises
# ValueError instead of giving NaN, and math.exp raises OverflowError instead of giving +inf.
# Periods of 0 and unstable negative periods reach exactly these cases, so the three operations
# go through the helpers below. Python's +, - and * already give inf and NaN without raising, and
# math.sqrt only ever sees a non-negative value or NaN here. exp and cos are correctly rounded
# (mpmath), not the math module's: the library computes its own correctly rounded values.


def ieee_div(a, b):
    if b == 0.0:
        if math.isnan(a) or a == 0.0:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def correctly_rounded(function, x):
    """The double nearest to function(x) for a finite double x whose result is a normal double.

    mpmath evaluates at a working precision p with an error of a few units of its last place;
    the result is taken as certain once the interval of 2^-(p - 8) relative width around that
    value holds no rounding boundary, that is once both ends round to the same double. Otherwise
    p is doubled (Ziv's strategy).
    """
    prec = 128
    while True:
        with mpmath.workprec(prec):
            value = function(mpmath.mpf(x))           # mpf(x) is exact
            margin = abs(value) * mpmath.mpf(2) ** (8 - prec)
            low, high = nearest_double(value - margin), nearest_double(value + margin)
        if low == high:
            return low
        prec *= 2


def nearest_double(v):
    """RN(v) for an mpmath number v in the normal double range, ties to even."""
    sign, man, exp, bits = v._mpf_
    if not man:
        return 0.0
    shift = bits - 53
    if shift > 0:
        kept, rest = man >> shift, man & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and kept & 1):
            kept += 1
        man, exp = kept, exp + shift
    result = math.ldexp(float(man), exp)          # man < 2^54: exact
    return -result if sign else result


@functools.lru_cache(maxsize=None)
def ieee_exp(x):
    if math.isnan(x):
        return x
    if math.isinf(x):
        return 0.0 if x < 0 else math.inf
    assert abs(x) <= 4.5, x                       # every argument the periods make
    return correctly_rounded(mpmath.exp, x)


@functools.lru_cache(maxsize=None)
def ieee_cos(x):
    if math.isnan(x) or math.isinf(x):
        return math.nan
    assert abs(x) <= 4.5, x
    return correctly_rounded(mpmath.cos, x)


def to_float32(x):
    """Round a double (or parse a decimal string) to the nearest float32."""
    with np.errstate(over="ignore", invalid="ignore"):
        return np.float32(x)


def f32_bits(x):
    return int(to_float32(x).view(np.uint32))


def bits_f32(b):
    return np.uint32(b).view(np.float32)


def is_nan_bits(b):
    return vectors.is_nan_bits(b)


# ----------------------------------------------------------------------------------------------
# The filter


class TwoPoleCoefficients:
    def __init__(self, c1, c2, c3):
        self.c1, self.c2, self.c3 = c1, c2, c3


def _shared_terms(period):
    p = float(period)                         # exact for every int32
    a = ieee_exp(ieee_div(DECAY_CONSTANT, p))
    c2 = ieee_cos(ieee_div(ANGLE_CONSTANT, p)) * (a + a)
    c3 = (-a) * a
    return c2, c3


def high_pass_coefficients(period):
    c2, c3 = _shared_terms(period)
    c1 = ((c2 + 1.0) - c3) * 0.25
    return TwoPoleCoefficients(c1, c2, c3)


def smoothing_coefficients(period):
    c2, c3 = _shared_terms(period)
    c1 = (1.0 - c2) - c3
    return TwoPoleCoefficients(c1, c2, c3)


class FilterState:
    def __init__(self):
        self.hp1 = 0.0
        self.hp2 = 0.0
        self.filt1 = 0.0
        self.filt2 = 0.0
        self.mean_square = 0.0
        self.last_value = 0.0
        self.filt = 0.0     # not part of the state: the latest smoothed value, kept for checks
        self.hp = 0.0       # likewise, the latest high-pass value


def second_difference(x2, x1, x0):
    """x0 - 2 x1 + x2 in float32 arithmetic, in the fixed order; x2, x1, x0 are np.float32."""
    with np.errstate(over="ignore", invalid="ignore"):
        s = x1 + x1
        t = x0 - s
        d = t + x2
    assert type(d) is np.float32
    return float(d)                           # widening to double is exact


def step(state, hpc, smc, x2, x1, x0):
    d = second_difference(x2, x1, x0)
    hp = (hpc.c1 * d + hpc.c2 * state.hp1) + hpc.c3 * state.hp2
    filt = ((((state.hp1 + hp) * smc.c1) * 0.5) + smc.c2 * state.filt1) + smc.c3 * state.filt2
    state.mean_square = state.mean_square * OLD_MEAN_WEIGHT + (filt * NEWEST_SQUARE_WEIGHT) * filt
    if state.mean_square != 0.0:              # NaN != 0.0 is True, as required
        state.last_value = ieee_div(filt, math.sqrt(state.mean_square))
    state.hp2 = state.hp1
    state.hp1 = hp
    state.filt2 = state.filt1
    state.filt1 = filt
    state.hp = hp
    state.filt = filt
    return state.last_value


def quorvil(memory, smooth, highpass, count, series_offset, result_offset, observe=None):
    """Run Quorvil on a buffer of float32 bit patterns; return the buffer after the call.

    series = memory + series_offset and result = memory + result_offset, so the same code covers
    separate, identical and overlapping arrays: each step reads its three inputs from the buffer
    before it writes its output into it. `observe(i, state)` is called after each step.
    """
    mem = np.array(memory, dtype=np.uint32).view(np.float32)   # a copy
    hpc = high_pass_coefficients(highpass)
    smc = smoothing_coefficients(smooth)
    state = FilterState()
    if count > 0:
        for i in range(count):
            if i < 3:
                continue
            x2 = mem[series_offset + i - 2]
            x1 = mem[series_offset + i - 1]
            x0 = mem[series_offset + i]
            value = step(state, hpc, smc, x2, x1, x0)
            mem[result_offset + i] = to_float32(value)
            if observe is not None:
                observe(i, state)
    return [int(b) for b in mem.view(np.uint32)]


# ----------------------------------------------------------------------------------------------
# Self-checks of the formulas against known values

BOUND = to_float32("6.4282436")                                # 1/sqrt(0.0242) as float32
assert BOUND == to_float32(1.0 / math.sqrt(0.0242))
BOUND_BITS = f32_bits(BOUND)
NEG_BOUND_BITS = BOUND_BITS | 0x80000000
MINUS_ONE = f32_bits(-1.0)
DEADBEEF = 0xDEADBEEF          # a normal negative float (about -6.26e18): the usual prefill
GUARD = 0xCAFEBABE             # a normal negative float (about -8.35e6): guard elements
assert not is_nan_bits(DEADBEEF) and not is_nan_bits(GUARD)


def significant_digits(text):
    digits = text.lstrip("-").replace(".", "").lstrip("0")
    return len(digits)


def agrees(value, text):
    """True when `value` printed with as many significant digits as `text` reads as `text`."""
    return float("%.*g" % (significant_digits(text), value)) == float(text)


def check_coefficients():
    hpc = high_pass_coefficients(40)
    smc = smoothing_coefficients(10)
    for value, text in ((hpc.c1, "0.894895010913"), (hpc.c2, "1.7787531059"),
                        (hpc.c3, "-0.800826937748"), (smc.c1, "0.253135177256"),
                        (smc.c2, "1.15816101895"), (smc.c3, "-0.411296196211")):
        assert agrees(value, text), (value, text)
    # Same c2 and c3 for both variants of one period; smoothing coefficients add up to 1.
    for p in (1, 2, 3, 5, 10, 20, 40, 100, 1000):
        h, s = high_pass_coefficients(p), smoothing_coefficients(p)
        assert h.c2 == s.c2 and h.c3 == s.c3
        assert abs((s.c1 + s.c2 + s.c3) - 1.0) < 1e-12
    # Period 0: a = exp(-inf) = 0, cos(+inf) = NaN, so c1 and c2 are NaN.
    for f in (high_pass_coefficients, smoothing_coefficients):
        z = f(0)
        assert math.isnan(z.c1) and math.isnan(z.c2) and z.c3 == 0.0


check_coefficients()

# ----------------------------------------------------------------------------------------------
# Series


def f32_list(values):
    return [f32_bits(v) for v in values]


def random_walk(seed, n, start=100.0, volatility=0.01):
    """A multiplicative random walk of ordinary price magnitude, each value rounded to float32."""
    rng = random.Random(seed)
    x = start
    out = []
    for _ in range(n):
        out.append(f32_bits(x))
        x = x * (1.0 + volatility * (2.0 * rng.random() - 1.0))
    return out


def additive_walk(seed, n, step_size):
    """An additive random walk from 0 (values of both signs), rounded to float32."""
    rng = random.Random(seed)
    x = 0.0
    out = []
    for _ in range(n):
        out.append(f32_bits(x))
        x = x + step_size * (2.0 * rng.random() - 1.0)
    return out


def subnormal_walk(seed, n):
    """Positive multiples of the smallest float32 subnormal, 2**-149, walking between 1 and 1000."""
    rng = random.Random(seed)
    k = 500
    out = []
    for _ in range(n):
        out.append(k)                         # the bit pattern k is k * 2**-149
        k = min(1000, max(1, k + int(rng.random() * 41) - 20))
    return out


def random_periods(seed):
    rng = random.Random(seed)
    return 2 + int(rng.random() * 49), 5 + int(rng.random() * 146)     # smooth 2..50, hp 5..150


def read_eustock():
    path = os.path.join(REPO, "data", "eustockmarkets.csv")
    with open(path, "r", encoding="ascii") as f:
        lines = f.read().split()
    header = lines[0].split(",")
    columns = {name: [] for name in header[1:]}
    for line in lines[1:]:
        fields = line.split(",")
        for name, text in zip(header[1:], fields[1:]):
            value = to_float32(text)
            assert nearest_float32_exact(text) == value, text
            columns[name].append(f32_bits(value))
    return columns


def nearest_float32_exact(text):
    """The float32 nearest to a positive decimal, worked out with exact rationals (for checking)."""
    q = Fraction(text)
    guess = np.float32(float(q))
    below = np.nextafter(guess, np.float32(0))
    above = np.nextafter(guess, np.float32(np.inf))
    best = min((abs(Fraction(float(c)) - q), int(c.view(np.uint32)) & 1, c)
               for c in (below, guess, above))
    return best[2]


# ----------------------------------------------------------------------------------------------
# Cases

CASES = []


def coefficient_note(smooth, highpass):
    h, s = high_pass_coefficients(highpass), smoothing_coefficients(smooth)
    return ("coefficients as double bits: highpass c1 %016x c2 %016x c3 %016x;"
            " smoothing c1 %016x c2 %016x c3 %016x" %
            tuple(double_bits(v) for v in (h.c1, h.c2, h.c3, s.c1, s.c2, s.c3)))


def add_case(name, notes, smooth, highpass, count, series_offset, result_offset, memory,
             observe=None):
    assert name not in {c["name"] for c in CASES}, name
    assert re.fullmatch(r"[a-z0-9_]+", name) and "#" not in "".join(notes), name
    seen = {"nonzero": False}

    def check_step(i, state):
        # The hold branch is taken only during a leading run of zero smoothed values, and the
        # first non-zero smoothed value of ordinary magnitude normalises to +-1/sqrt(0.0242).
        if state.filt != 0.0 and not seen["nonzero"]:
            seen["nonzero"] = True
            if math.isfinite(state.filt) and 1e-150 < abs(state.filt) < 1e150:
                assert f32_bits(abs(state.last_value)) == BOUND_BITS, (name, i)
        if seen["nonzero"]:
            assert state.mean_square != 0.0, (name, i)
        else:
            assert state.last_value == 0.0 and math.copysign(1.0, state.last_value) > 0
        if observe is not None:
            observe(i, state)
    expected = quorvil(memory, smooth, highpass, count, series_offset, result_offset, check_step)
    written = [result_offset + i for i in range(3, count)] if count > 3 else []
    # Elements that are not written keep their value.
    untouched = set(range(len(memory))) - set(written)
    for j in untouched:
        assert expected[j] == memory[j], (name, j)
    # No written element exceeds 1/sqrt(0.0242) in magnitude.
    for j in written:
        v = bits_f32(expected[j])
        assert math.isnan(v) or abs(v) <= BOUND, (name, j, v)
    notes = list(notes)
    case = dict(name=name, notes=notes, smooth=smooth, highpass=highpass, count=count,
                series_offset=series_offset, result_offset=result_offset,
                memory=list(memory), expected=expected)
    CASES.append(case)
    return case


def outputs(case):
    """The written elements result[3..count-1] of a case, as bit patterns."""
    ro = case["result_offset"]
    return case["expected"][ro + 3: ro + case["count"]]


def separate(name, notes, series, smooth, highpass, prefill=DEADBEEF, observe=None):
    n = len(series)
    return add_case(name, notes, smooth, highpass, n, 0, n, list(series) + [prefill] * n, observe)


def same_array(name, notes, series, smooth, highpass):
    return add_case(name, notes, smooth, highpass, len(series), 0, 0, list(series))


def elements(k):
    return "%d prefilled element%s" % (k, "" if k == 1 else "s")


def result_after_series(name, notes, series, k, smooth, highpass, prefill=DEADBEEF):
    """result = series + k: the buffer is the series followed by k prefill elements."""
    n = len(series)
    return add_case(name, notes, smooth, highpass, n, 0, k, list(series) + [prefill] * k)


def series_after_result(name, notes, series, k, smooth, highpass, prefill=DEADBEEF):
    """series = result + k: the buffer is k prefill elements followed by the series."""
    n = len(series)
    return add_case(name, notes, smooth, highpass, n, k, 0, [prefill] * k + list(series))


def first_nan_index(case):
    for i, b in enumerate(outputs(case)):
        if is_nan_bits(b):
            return i + 3
    return None


def assert_nan_from(case, index):
    outs = outputs(case)
    for i, b in enumerate(outs):
        assert is_nan_bits(b) == (i + 3 >= index), (case["name"], i + 3, hex(b))


def assert_all_zero(case):
    assert all(b == 0 for b in outputs(case)), case["name"]


# --- the worked examples ----------------------------------------------------------------------

IMPULSE_12 = f32_list([0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0])
STEP_12 = f32_list([10, 10, 10, 10, 11, 12, 12, 12, 12, 12, 12, 12])
TABLE_IMPULSE = "-1 -1 -1 6.428244 5.726508 3.538857 1.194887 -0.8441014 -2.047133 -2.410951 " \
                "-2.282101 -1.94481".split()
TABLE_STEP = "-1 -1 -1 0 6.428244 6.234969 5.632548 4.790973 3.909568 3.040787 2.205908 " \
             "1.424368".split()


def worked_examples():
    for name, series, table, what in (
            ("worked_impulse", IMPULSE_12, TABLE_IMPULSE,
             "a unit impulse at index 3; its first output is the bound 1/sqrt(0.0242)"),
            ("worked_step", STEP_12, TABLE_STEP,
             "a constant 10 that rises by 1 twice; index 3 has a zero second difference and"
             " writes +0.0, index 4 is the first non-zero smoothed value")):
        case = separate(name, ["Worked example of the filter: smooth 10, highpass 40, count 12,"
                               " separate arrays, result prefilled with -1.0.", what + "."],
                        series, 10, 40, prefill=MINUS_ONE)
        result = case["expected"][12:]
        for bits, text in zip(result, table):
            assert agrees(float(bits_f32(bits)), text), (name, bits_f32(bits), text)
        assert result[:3] == [MINUS_ONE] * 3
        first = next(b for b in result[3:] if b != 0)
        assert first == BOUND_BITS, hex(first)
        if name == "worked_step":
            assert result[3] == 0x00000000          # +0.0, the held initial value
    # The same two series with series and result the same array.
    for name, series in (("worked_impulse_same_array", IMPULSE_12),
                         ("worked_step_same_array", STEP_12)):
        case = same_array(name, [
            "The worked example series (smooth 10, highpass 40, count 12) with series and result"
            " the same array: each step reads its inputs before it writes, so from index 4 on a"
            " step reads earlier outputs (element i-1 from index 4, i-2 from index 5) and the"
            " values differ from the separate-array case."], series, 10, 40)
        sep = next(c for c in CASES if c["name"] == name.replace("_same_array", ""))
        assert outputs(case)[0] == outputs(sep)[0]
        assert outputs(case)[1:] != outputs(sep)[1:]


# --- the bundled price series -----------------------------------------------------------------

def eustock():
    columns = read_eustock()
    source = ("Closing prices of the %s index from data/eustockmarkets.csv (1860 business days,"
              " 1991-1998), each decimal read as its nearest float32.")
    for name in ("DAX", "SMI", "CAC", "FTSE"):
        separate("eustock_%s_10_40" % name.lower(),
                 [source % name, "Real data with the usual periods smooth 10, highpass 40."],
                 columns[name], 10, 40)
    for smooth, highpass, why in ((1, 2, "the shortest positive periods"),
                                  (2, 1, "smoothing period longer than the high-pass one"),
                                  (5, 20, "short periods"),
                                  (20, 100, "long periods"),
                                  (40, 10, "smoothing period four times the high-pass one"),
                                  (3, 7, "small odd periods"),
                                  (14, 48, "periods of a typical chart setting")):
        separate("eustock_dax_%d_%d" % (smooth, highpass),
                 [source % "DAX", "Smooth %d, highpass %d: %s." % (smooth, highpass, why)],
                 columns["DAX"], smooth, highpass)


# --- random walks -----------------------------------------------------------------------------

def assert_first_nonzero_is_bound(case):
    nonzero = [b for b in outputs(case) if b != 0]
    if nonzero:
        assert nonzero[0] in (BOUND_BITS, NEG_BOUND_BITS), (case["name"], hex(nonzero[0]))


def random_walks():
    for n in (4, 5, 6, 7, 8, 16, 33, 100, 1000, 5000):
        seed = 10000 + 2 * n
        smooth, highpass = random_periods(seed + 1)
        case = separate("walk_%d" % n, [
            "Random walk of %d float32 prices starting at 100 (random.Random(%d), steps of up to"
            " 1 percent), random periods from random.Random(%d): smooth %d, highpass %d." %
            (n, seed, seed + 1, smooth, highpass)], random_walk(seed, n), smooth, highpass)
        assert_first_nonzero_is_bound(case)
    for j in range(6):
        seed = 2000 + 10 * j
        smooth, highpass = random_periods(seed + 1)
        case = separate("walk_250_periods_%d_%d" % (smooth, highpass), [
            "Random walk of 250 float32 prices starting at 1000 (random.Random(%d), steps of up"
            " to 2 percent), random periods from random.Random(%d)." % (seed, seed + 1)],
            random_walk(seed, 250, 1000.0, 0.02), smooth, highpass)
        assert_first_nonzero_is_bound(case)
    case = separate("walk_subnormal", [
        "Series of float32 subnormals: k * 2^-149 with k walking between 1 and 1000"
        " (random.Random(3001)); the second differences are exact and the filter values are"
        " tiny but the normalised output is of ordinary size, first non-zero value the bound."],
        subnormal_walk(3001, 300), 10, 40)
    assert_first_nonzero_is_bound(case)
    case = separate("walk_tiny_normal", [
        "Random walk of float32 values near 1e-30 (random.Random(3002), steps up to 5 percent):"
        " tiny normal floats; the output does not depend on the scale of the input."],
        random_walk(3002, 300, 1e-30, 0.05), 8, 30)
    assert_first_nonzero_is_bound(case)
    case = separate("walk_mixed_sign", [
        "Additive random walk from 0 with steps up to 1 in magnitude (random.Random(3003)):"
        " values of both signs crossing zero many times."],
        additive_walk(3003, 400, 1.0), 10, 40)
    assert_first_nonzero_is_bound(case)
    case = separate("walk_mixed_sign_tiny", [
        "Additive random walk from 0 with steps up to 1e-38 (random.Random(3004)): values of"
        " both signs in the subnormal and smallest normal range of float32."],
        additive_walk(3004, 300, 1e-38), 6, 25)
    assert_first_nonzero_is_bound(case)
    rng = random.Random(3005)
    large = [f32_bits((2.0 * rng.random() - 1.0) * 8e37) for _ in range(300)]
    case = separate("large_values_no_overflow", [
        "Random values of either sign up to 8e37 in magnitude (random.Random(3005)): the float32"
        " second difference stays below 3.2e38, so it never overflows and the output is"
        " ordinary."], large, 10, 40)
    assert first_nan_index(case) is None
    assert_first_nonzero_is_bound(case)


# --- hostile series ---------------------------------------------------------------------------

def impulse_tail():
    n = 35000
    series = f32_list([0, 0, 0, 1]) + [0] * (n - 4)
    seen = {"first": None, "min_ms": math.inf, "hold": []}

    def observe(i, state):
        if seen["first"] is None and state.filt != 0.0:
            seen["first"] = i
        if seen["first"] is not None:
            if state.mean_square == 0.0:
                seen["hold"].append(i)
            seen["min_ms"] = min(seen["min_ms"], state.mean_square)
    case = separate("impulse_long_tail", [
        "A unit impulse at index 3 followed by zeros, 35000 elements, smooth 10, highpass 40:"
        " the mean square decays by 0.9758 a step through the subnormal doubles and comes to"
        " rest at a small multiple of the smallest subnormal instead of reaching 0.0, so the"
        " hold branch is never taken after the impulse."], series, 10, 40, observe=observe)
    assert seen["first"] == 3 and not seen["hold"], seen
    smallest = 5e-324
    assert seen["min_ms"] > 0.0 and seen["min_ms"] <= 64 * smallest, seen["min_ms"]
    case["notes"].insert(1, "The mean square comes to rest at %d times the smallest subnormal"
                            " double; the outputs of the tail are float32 signed zeros with the"
                            " sign of the smoothed value, which keeps ringing in the subnormal"
                            " doubles." % round(seen["min_ms"] / smallest))

    # A slow smoothing filter (poles of modulus above sqrt(0.9758)) decays more slowly than the
    # mean square forgets, so the output stays of ordinary size while the values fall through the
    # whole double range: the coarse rounding of subnormal doubles shows in the output.
    n = 33000
    series = [0, 0, 0, 1] + [0] * (n - 4)                 # 2^-149 at index 3
    track = {"sub": None, "rest": None}

    def observe_slow(i, state):
        if track["sub"] is None and 0.0 < state.mean_square < 2.2250738585072014e-308:
            track["sub"] = i
        if track["rest"] is None and state.mean_square == 20 * smallest:
            track["rest"] = i
        assert state.mean_square != 0.0
    case = separate("impulse_subnormal_slow_decay", [
        "The smallest float32 subnormal 2^-149 at index 3 followed by zeros, 33000 elements,"
        " smooth 400, highpass 40. The slow smoothing filter decays more slowly than the mean"
        " square forgets, so the output stays of ordinary size while the smoothed value falls"
        " towards the subnormal doubles; the mean square turns subnormal before it does, and its"
        " coarse rounding then shows in the output. Very sensitive to the exact order and"
        " precision of the double operations and to gradual underflow."],
        series, 400, 40, observe=observe_slow)
    outs = outputs(case)
    last_nonzero = max(i for i, b in enumerate(outs) if b not in (0, 0x80000000)) + 3
    assert track["sub"] is not None and track["rest"] is not None and last_nonzero < n - 100
    case["notes"].append(
        "The mean square is subnormal from index %d and at rest at 20 times the smallest"
        " subnormal double from index %d; the last output that is not a float32 zero is at"
        " index %d." % (track["sub"], track["rest"], last_nonzero))


def nan_and_inf():
    base = random_walk(4001, 60)
    baseline = separate("walk_60_baseline", [
        "Random walk of 60 float32 prices (random.Random(4001)), smooth 10, highpass 40: the"
        " baseline of the non-finite cases below."], base, 10, 40)
    for label, bits in (("nan", 0x7FC00000), ("posinf", 0x7F800000), ("neginf", 0xFF800000)):
        series = list(base)
        series[0] = bits
        case = separate("%s_at_0" % label, [
            "The baseline walk with %s at index 0: element 0 is never read, so the written"
            " elements equal those of walk_60_baseline (the input copy keeps the %s)."
            % (label, label)], series, 10, 40)
        assert outputs(case) == outputs(baseline)
    for label, bits, index in (("nan", 0x7FC00000, 1), ("nan", 0x7FC00000, 2),
                               ("nan", 0x7FC00000, 3), ("nan", 0x7FC00000, 4),
                               ("nan", 0x7FC00000, 10), ("nan", 0xFFC00000, 30),
                               ("posinf", 0x7F800000, 1), ("posinf", 0x7F800000, 4),
                               ("neginf", 0xFF800000, 3), ("neginf", 0xFF800000, 10),
                               ("posinf", 0x7F800000, 59)):
        series = list(base)
        series[index] = bits
        first = max(3, index)
        name = "%s_at_%d" % (label, index)
        if bits == 0xFFC00000:
            name = "negative_nan_at_%d" % index
        case = separate(name, [
            "The baseline walk with %s (bits %08x) at index %d: the step that first reads it"
            " is index %d; that output and every later one is NaN, the earlier ones equal the"
            " baseline." % (label, bits, index, first)], series, 10, 40)
        assert_nan_from(case, first)
        assert outputs(case)[:first - 3] == outputs(baseline)[:first - 3]


def simple_series():
    n = 300
    alt = f32_list([1.0 if i % 2 == 0 else -1.0 for i in range(n)])
    hp_values = []
    case = separate("alternating_10_40", [
        "Alternating +1, -1, smooth 10, highpass 40: the second difference alternates +-4 and"
        " the high-pass output settles to alternate +-1; the smoothing filter suppresses it."],
        alt, 10, 40, observe=lambda i, s: hp_values.append(s.hp))
    assert all(abs(abs(h) - 1.0) < 1e-9 for h in hp_values[-50:]), hp_values[-3:]
    separate("alternating_2_1", ["Alternating +1, -1 with smooth 2, highpass 1."], alt, 2, 1)
    separate("alternating_40_5", ["Alternating +1, -1 with smooth 40, highpass 5."], alt, 40, 5)

    for name, values, what in (
            ("constant_zero", [0.0] * 100, "all 0.0"),
            ("constant_100", [100.0] * 100, "all 100.0"),
            ("constant_negative", [-3.5] * 100, "all -3.5"),
            ("constant_subnormal", [bits_f32(1)] * 100, "all 2^-149, the smallest subnormal"),
            ("constant_below_2p127", [bits_f32(0x7EFFFFFF)] * 100,
             "all the largest float32 below 2^127; x1 + x1 is exactly the largest finite float32,"
             " so nothing overflows")):
        case = separate(name, [
            "Constant series, %s: the second difference is exactly zero, every filter value and"
            " the mean square stay 0.0 and every written element is +0.0." % what],
            f32_list(values), 10, 40)
        assert_all_zero(case)
    for name, values, smooth, highpass, what in (
            ("ramp_up", [float(i + 1) for i in range(300)], 10, 40, "1, 2, 3, ..., 300"),
            ("ramp_down", [float(1000 - 3 * i) for i in range(300)], 10, 40,
             "1000, 997, 994, ... falling through zero to -97"),
            ("ramp_large", [float(16777216 - 300 + i) for i in range(300)], 5, 20,
             "whole numbers just below 2^24 rising by 1, all exact in float32"),
            ("ramp_halves", [0.5 * i - 20.0 for i in range(300)], 1, 2,
             "-20, -19.5, -19, ... rising by 0.5")):
        case = separate(name, [
            "Ramp %s: exact float32 values that change by the same step, so the second difference"
            " is exactly zero and every written element is +0.0." % what],
            f32_list(values), smooth, highpass)
        assert_all_zero(case)
    case = separate("ramp_tenths", [
        "Ramp 0.1, 0.2, 0.3, ... rounded to float32: the rounding makes some second differences"
        " non-zero, so unlike an exact ramp the output is not all zero."],
        f32_list([0.1 * (i + 1) for i in range(300)]), 10, 40)
    assert any(b != 0 for b in outputs(case))
    assert_first_nonzero_is_bound(case)

    late = f32_list([100.0] * 200 + [101.0] * 60)
    case = separate("late_first_nonzero", [
        "Constant 100 for 200 elements, then 101: indices 3 to 199 write +0.0 (the held initial"
        " value), index 200 is the first non-zero smoothed value and writes the bound 6.4282436,"
        " and the hold branch is not taken again."], late, 10, 40)
    outs = outputs(case)
    assert all(b == 0 for b in outs[:197]) and outs[197] == BOUND_BITS
    assert all(b != 0 for b in outs[198:])
    ramp_then_step = f32_list([float(i) for i in range(150)] + [149.0] * 50)
    case = separate("ramp_then_flat", [
        "Ramp 0, 1, ..., 149 then constant 149: zero output until index 150, whose second"
        " difference -1 gives the bound with a negative sign, -6.4282436."],
        ramp_then_step, 10, 40)
    outs = outputs(case)
    assert all(b == 0 for b in outs[:147]) and outs[147] == NEG_BOUND_BITS


def overflow():
    base = random_walk(5001, 80)
    p127 = 0x7F000000                                   # 2^127
    for name, value in (("overflow_x1_pos", p127), ("overflow_x1_neg", p127 | 0x80000000)):
        series = list(base)
        series[20] = value
        case = separate(name, [
            "The walk of random.Random(5001) with %s2^127 at index 20. Step 20 reads it as x0:"
            " the second difference is huge but finite and the output ordinary. Step 21 reads"
            " it as x1, x1 + x1 overflows float32 to infinity, and from index 21 on every output"
            " is NaN." % ("+" if value == p127 else "-")], series, 10, 40)
        assert_nan_from(case, 21)
    case = separate("overflow_constant_2p127", [
        "Constant 2^127: x1 + x1 overflows on the first step although the true second difference"
        " is zero, so every output from index 3 is NaN (compare constant_below_2p127)."],
        [p127] * 100, 10, 40)
    assert_nan_from(case, 3)

    series = list(base)
    series[20] = f32_bits(-2.0 ** 126)
    series[21] = f32_bits(1.5 * 2.0 ** 127)
    case = separate("overflow_x0_minus_s", [
        "The walk of random.Random(5001) with -2^126 at index 20 and 1.5 * 2^127 at index 21."
        " Step 21: s = x1 + x1 = -2^127 is finite, t = x0 - s = 2.5 * 2^127 overflows; from"
        " index 21 on every output is NaN."], series, 10, 40)
    assert_nan_from(case, 21)
    x1, x0 = bits_f32(series[20]), bits_f32(series[21])
    with np.errstate(over="ignore"):
        assert np.isfinite(x1 + x1) and not np.isfinite(x0 - (x1 + x1))

    series = list(base)
    series[20] = f32_bits(1.99 * 2.0 ** 126)
    series[21] = f32_bits(0.0)
    series[22] = f32_bits(1.99 * 2.0 ** 127)
    case = separate("overflow_t_plus_x2", [
        "The walk of random.Random(5001) with 1.99 * 2^126 at index 20, 0 at 21 and 1.99 * 2^127"
        " at 22. Steps 20 and 21 have huge but finite second differences. Step 22: s = 0 and"
        " t = x0 are finite, d = t + x2 overflows; from index 22 on every output is NaN."],
        series, 10, 40)
    assert_nan_from(case, 22)


# --- periods ----------------------------------------------------------------------------------

def periods():
    walk = random_walk(6001, 300)
    walk_note = "Random walk of 300 float32 prices (random.Random(6001))"
    for smooth, highpass in ((1, 40), (2, 40), (10, 1), (10, 2), (1, 1), (2, 2), (1, 2), (2, 1)):
        case = separate("period_%d_%d" % (smooth, highpass), [
            "%s with smooth %d, highpass %d: periods of 1 and 2, the smallest positive ones." %
            (walk_note, smooth, highpass)], walk, smooth, highpass)
        assert_first_nonzero_is_bound(case)
    for smooth, highpass in ((0, 40), (10, 0), (0, 0)):
        case = separate("period_zero_%d_%d" % (smooth, highpass), [
            "%s with smooth %d, highpass %d: a period of 0 gives a = exp(-inf) = 0 and"
            " cos(+inf) = NaN, so c1 and c2 of that filter are NaN and every output from index"
            " 3 is NaN." % (walk_note, smooth, highpass)], walk, smooth, highpass)
        assert_nan_from(case, 3)
    case = separate("period_zero_flat_input", [
        "Constant 5 with smooth 0, highpass 40: even with a zero second difference the NaN"
        " coefficients (NaN times 0 is NaN) make every output from index 3 NaN."],
        f32_list([5.0] * 20), 0, 40)
    assert_nan_from(case, 3)

    # Negative periods: unstable filters. The walk is long enough for the values to overflow.
    for which, p, n in (("smooth", -1, 200), ("smooth", -2, 400), ("smooth", -10, 1700),
                        ("smooth", -40, 6500), ("highpass", -1, 200), ("highpass", -2, 400),
                        ("highpass", -10, 1700), ("highpass", -40, 6500)):
        smooth, highpass = (p, 40) if which == "smooth" else (10, p)
        name = "period_negative_%s_%d" % (which, -p)
        case = separate(name, [
            "Random walk of %d float32 prices (random.Random(6002)) with smooth %d, highpass %d:"
            " a negative period makes that filter unstable, its values grow until the double"
            " arithmetic overflows, and from then on every output is NaN." % (n, smooth,
                                                                             highpass)],
            random_walk(6002, n), smooth, highpass)
        first = first_nan_index(case)
        assert first is not None and first < n - 10, (name, first)
        assert_nan_from(case, first)
        zeros = [i + 3 for i, b in enumerate(outputs(case)) if b in (0, 0x80000000)]
        text = "The first NaN is at index %d." % first
        if zeros:
            text += (" Just before it, once the mean square has overflowed to +inf while the"
                     " smoothed value is still finite, the output is a signed zero (indices"
                     " %d to %d)." % (zeros[0], zeros[-1]))
            assert zeros == list(range(zeros[0], zeros[-1] + 1)) and zeros[-1] < first
        case["notes"].append(text)

    for smooth, highpass, what in (
            (INT32_MAX, 40, "The smoothing c1 rounds to exactly 0.0, so every output is +0.0."),
            (INT32_MIN, 40, "The smoothing a is just above 1 and its c1 rounds to exactly 0.0,"
                            " so every output is +0.0."),
            (10, INT32_MAX, "The high-pass poles lie within 3e-9 of 1 and its c1 within 3e-9"
                            " of 1, so the high-pass filter nearly sums the second difference"
                            " twice: its value follows the input less the straight line through"
                            " elements 1 and 2."),
            (10, INT32_MIN, "The high-pass a is just above 1 (unstable, but growing by only"
                            " about 2e-9 a step, so nothing overflows in 300 steps)."),
            (INT32_MAX, INT32_MAX, "The smoothing c1 rounds to exactly 0.0, so every output is"
                                   " +0.0."),
            (INT32_MIN, INT32_MIN, "The smoothing c1 rounds to exactly 0.0, so every output is"
                                   " +0.0.")):
        name = "period_extreme_%s_%s" % (period_name(smooth), period_name(highpass))
        c1 = smoothing_coefficients(smooth).c1
        assert (c1 == 0.0) == ("exactly 0.0" in what)
        case = separate(name, [
            "%s with smooth %d, highpass %d: extreme int32 periods, converted exactly to double,"
            " so that a = exp(-4.44/P) is within 3e-9 of 1." % (walk_note, smooth, highpass),
            what], walk, smooth, highpass)
        if c1 == 0.0:
            assert_all_zero(case)
        else:
            assert first_nan_index(case) is None

    # Huge smoothing periods: c1 = (1 - c2) - c3 rounds to exactly 0.0.
    for smooth in (596223093, 596223094, 600000000, 1000000000, INT32_MAX, -600000000,
                   -1000000000, INT32_MIN, 100000000):
        c1 = smoothing_coefficients(smooth).c1
        zero = c1 == 0.0
        name = "smooth_huge_%s" % period_name(smooth)
        if zero:
            text = ("The smoothing c1 rounds to exactly 0.0, so every smoothed value stays 0.0"
                    " and every output is +0.0 whatever the (finite) input.")
        else:
            text = ("The smoothing c1 is %r, not 0.0, so the output is not all zero." % c1)
        case = separate(name, ["%s with smooth %d, highpass 40." % (walk_note, smooth), text],
                        walk, smooth, 40)
        if zero:
            assert_all_zero(case)
        else:
            assert any(b != 0 for b in outputs(case))
    assert smoothing_coefficients(596223093).c1 != 0.0
    assert smoothing_coefficients(596223094).c1 == 0.0

    series = list(walk[:60])
    series[10] = 0x7FC00000
    case = separate("smooth_huge_with_nan", [
        "Random walk of 60 float32 prices (random.Random(6001)) with NaN at index 10, smooth"
        " 1000000000 (smoothing c1 exactly 0.0), highpass 40: the zero c1 does not mask the NaN,"
        " since NaN times 0.0 is NaN; outputs are +0.0 before index 10 and NaN from it on."],
        series, 1000000000, 40)
    assert_nan_from(case, 10)
    assert all(b == 0 for b in outputs(case)[:7])
    case = separate("smooth_huge_highpass_negative", [
        "Random walk of 300 float32 prices (random.Random(6001)), smooth 1000000000 (smoothing c1"
        " exactly 0.0), highpass -1: the unstable high-pass value overflows to infinity, and"
        " infinity times 0.0 is NaN, so the output is +0.0 until then and NaN from then on."],
        walk, 1000000000, -1)
    first = first_nan_index(case)
    assert first is not None
    assert_nan_from(case, first)
    assert all(b == 0 for b in outputs(case)[:first - 3])
    case["notes"].append("The first NaN is at index %d." % first)


def period_name(p):
    return {INT32_MAX: "int32max", INT32_MIN: "int32min"}.get(p, ("m%d" % -p) if p < 0 else str(p))


# --- periods where math libraries misround ----------------------------------------------------

# Periods P (1 to 100,000, and two negative ones) where a platform's exp(DecayConstant / P) or
# cos(AngleConstant / P) is one unit in the last place away from the correctly rounded value, as
# measured with glibc 2.36 (x86-64, with and without FMA visible to it: GLIBC_TUNABLES=
# glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX; its aarch64 build agrees with the FMA one) and with
# mingw-w64's, linked into both Windows DLLs (x87 at 64-bit precision, as the DLLs ran it). The
# library used to take its coefficients from those functions. For each period: the function,
# the value the platforms gave, which platforms, and the role and random walk (seed, 300 prices)
# in which that value changes at least one float output (found by a search over seeds; the
# generator checks it).
PLATFORMS = {"glibc": "glibc 2.36 (x86-64 with FMA, aarch64)",
             "glibc-nofma": "glibc 2.36 on x86-64 without FMA",
             "mingw": "mingw-w64 (both Windows DLLs)"}
MISROUNDED_PERIODS = [
    (-187, "exp", 0x3ff0627744d28616, "glibc,glibc-nofma", "highpass", 100606),
    (-153, "exp", 0x3ff078aaab428a88, "glibc,glibc-nofma", "highpass", 100036),
    (256, "exp", 0x3fef731357d09548, "glibc-nofma,mingw", "smooth", 100239),
    (499, "cos", 0x3feffface6b7fac4, "mingw", "highpass", 100020),
    (2599, "exp", 0x3feff2029c83230a, "glibc,glibc-nofma", "highpass", 100640),
    (2761, "exp", 0x3feff2d494037cd2, "glibc,glibc-nofma", "highpass", 109906),
    (2786, "exp", 0x3feff2f2ceac0544, "glibc,glibc-nofma", "smooth", 103818),
    (4738, "exp", 0x3feff852b1a625c0, "glibc,glibc-nofma", "smooth", 104091),
    (6188, "exp", 0x3feffa1f0c4ab992, "glibc,glibc-nofma", "highpass", 103479),
    (7000, "cos", 0x3fefffff93e556b8, "mingw", "highpass", 100307),
    (8004, "exp", 0x3feffb746819b416, "glibc,glibc-nofma,mingw", "smooth", 105961),
    (8303, "exp", 0x3feffb9e4c3546c6, "glibc,glibc-nofma", "highpass", 102169),
    (9455, "cos", 0x3fefffffc4bf0e76, "mingw", "highpass", 100173),
    (9493, "cos", 0x3fefffffc5384124, "mingw", "smooth", 100173),
    (10521, "exp", 0x3feffc8ab898cb98, "mingw", "highpass", 106267),
    (12802, "exp", 0x3feffd286db4cb76, "glibc,glibc-nofma,mingw", "highpass", 102952),
    (13385, "cos", 0x3fefffffe26ef1f4, "mingw", "highpass", 100035),
    (14271, "exp", 0x3feffd734f691c9c, "mingw", "highpass", 110712),
    (15813, "cos", 0x3fefffffead0df34, "mingw", "highpass", 100173),
    (16722, "exp", 0x3feffdd2f6e57c5c, "mingw", "highpass", 106439),
    (20032, "cos", 0x3feffffff2ccad28, "mingw", "highpass", 100738),
    (20538, "cos", 0x3feffffff37123c2, "mingw", "smooth", 100035),
    (22798, "cos", 0x3feffffff5ceef58, "mingw", "smooth", 100035),
    (26988, "cos", 0x3feffffff8ba2ed6, "mingw", "highpass", 100173),
    (28494, "cos", 0x3feffffff979c9c2, "mingw", "highpass", 100179),
    (33172, "exp", 0x3feffee72e123408, "mingw", "highpass", 108010),
    (33233, "cos", 0x3feffffffb342abe, "mingw", "highpass", 100035),
    (37089, "cos", 0x3feffffffc263394, "mingw", "highpass", 100035),
    (39104, "cos", 0x3feffffffc892dca, "mingw", "highpass", 100216),
    (40007, "exp", 0x3fefff17276e75d8, "glibc,glibc-nofma,mingw", "smooth", 100314),
    (41671, "cos", 0x3feffffffcf312a2, "mingw", "highpass", 100201),
    (43997, "exp", 0x3fefff2c44f0c710, "mingw", "smooth", 100568),
    (45710, "exp", 0x3fefff34341f5ea6, "mingw", "highpass", 100016),
    (47737, "exp", 0x3fefff3cdb551b00, "mingw", "highpass", 103643),
    (50936, "exp", 0x3fefff491cb0789a, "mingw", "highpass", 100311),
    (52121, "cos", 0x3feffffffe0cd32c, "mingw", "highpass", 100241),
    (52591, "cos", 0x3feffffffe15b508, "mingw", "highpass", 100537),
    (53350, "cos", 0x3feffffffe238efc, "mingw", "smooth", 100173),
    (58759, "cos", 0x3feffffffe773ce4, "mingw", "highpass", 100396),
    (66014, "cos", 0x3feffffffec8d2e8, "mingw", "smooth", 100035),
    (68205, "cos", 0x3feffffffedc7eba, "mingw", "highpass", 101154),
    (70640, "cos", 0x3feffffffef03ece, "mingw", "highpass", 100035),
    (71205, "cos", 0x3feffffffef48a76, "mingw", "highpass", 100035),
    (72729, "cos", 0x3feffffffeffa1e4, "mingw", "smooth", 100092),
    (73162, "exp", 0x3fefff80ab91f6d2, "mingw", "smooth", 105463),
    (74124, "exp", 0x3fefff82529a29aa, "mingw", "smooth", 104449),
    (75674, "exp", 0x3fefff84e593dc2c, "mingw", "highpass", 100035),
    (77348, "exp", 0x3fefff878f9b725c, "mingw", "highpass", 102504),
    (82753, "exp", 0x3fefff8f6d5dc966, "glibc,glibc-nofma,mingw", "highpass", 102151),
    (84376, "exp", 0x3fefff9197b007ea, "mingw", "highpass", 102968),
    (84746, "cos", 0x3fefffffff432ef8, "mingw", "smooth", 100200),
    (90384, "cos", 0x3fefffffff5a0140, "mingw", "highpass", 100618),
    (92587, "cos", 0x3fefffffff61cf6c, "mingw", "smooth", 100035),
    (93429, "cos", 0x3fefffffff64a60e, "mingw", "smooth", 100001),
    (95278, "exp", 0x3fefff9e39b384fa, "mingw", "highpass", 102965),
    (97547, "exp", 0x3fefffa07fe84572, "mingw", "smooth", 101405),
    (98712, "exp", 0x3fefffa1a06ffca8, "glibc,glibc-nofma,mingw", "smooth", 101604),
]


def misrounded_periods():
    global ieee_exp, ieee_cos
    for period, function, wrong_bits, platforms, role, seed in MISROUNDED_PERIODS:
        smooth, highpass = (period, 40) if role == "smooth" else (10, period)
        argument = (DECAY_CONSTANT if function == "exp" else ANGLE_CONSTANT) / period
        exact = (ieee_exp if function == "exp" else ieee_cos)(argument)
        wrong = struct.unpack("<d", struct.pack("<Q", wrong_bits))[0]
        assert abs(double_bits(exact) - wrong_bits) == 1, period
        series = random_walk(seed, 300)
        case = separate("misrounded_%s_%s" % (function, period_name(period)), [
            "Random walk of 300 float32 prices (random.Random(%d)), smooth %d, highpass %d: at"
            " period %d, %s(%r) is %016x correctly rounded; %s gave %016x, one unit in the last"
            " place away, and with that value the outputs below differ." % (
                seed, smooth, highpass, period, function, argument, double_bits(exact),
                " and ".join(PLATFORMS[p] for p in platforms.split(",")), wrong_bits)],
            series, smooth, highpass)
        # The platform's value changes the written outputs.
        saved = ieee_exp, ieee_cos
        original = saved[0] if function == "exp" else saved[1]

        def platform(x, original=original):
            return wrong if x == argument else original(x)
        try:
            if function == "exp":
                ieee_exp = platform
            else:
                ieee_cos = platform
            other = quorvil(case["memory"], smooth, highpass, case["count"], 0, case["count"])
        finally:
            ieee_exp, ieee_cos = saved
        changed = sum(not vectors.matches(a, b) for a, b in zip(case["expected"], other))
        assert changed > 0, period
        case["notes"].append("The platform's value changes %d output%s." %
                             (changed, "" if changed == 1 else "s"))


# --- host contract: counts and layouts --------------------------------------------------------

def layouts():
    four = f32_list([1.0, 2.0, 4.0, 8.0])
    for count, name in ((0, "count_0"), (-1, "count_minus1"), (INT32_MIN, "count_int32min")):
        add_case(name, [
            "count %d: nothing is read or written. The buffer holds four series values and four"
            " prefilled elements (0xdeadbeef), series at offset 0, result at offset 4; it comes"
            " back unchanged." % count], 10, 40, count, 0, 4, four + [DEADBEEF] * 4)
    add_case("count_minus1_period_zero", [
        "count -1 with smooth 0, highpass 0: the NaN coefficients are computed but nothing is"
        " written; the buffer comes back unchanged."], 0, 0, -1, 0, 4, four + [DEADBEEF] * 4)
    walk = random_walk(7001, 8)
    for n in (1, 2, 3):
        separate("count_%d" % n, [
            "count %d, separate arrays, result prefilled with 0xdeadbeef: nothing is written."
            % n], walk[:n], 10, 40)
    separate("count_3_impulse", [
        "count 3 with 0, 0, 1: even an input that would make a non-zero output is not read;"
        " nothing is written."], f32_list([0, 0, 1]), 10, 40)
    separate("count_3_period_zero", [
        "count 3 with smooth 0, highpass 0: nothing is written, so no NaN appears."],
        walk[:3], 0, 0)
    case = separate("count_4", [
        "count 4, separate arrays, prefilled with 0xdeadbeef: only result[3] is written, with"
        " the bound 6.4282436 or its negative."], walk[:4], 10, 40)
    assert outputs(case)[0] in (BOUND_BITS, NEG_BOUND_BITS)
    separate("prefill_minus1", [
        "Random walk of 20 prices (random.Random(7002)), result prefilled with -1.0: elements 0"
        " to 2 keep -1.0."], random_walk(7002, 20), 10, 40, prefill=MINUS_ONE)
    separate("prefill_nan", [
        "Random walk of 20 prices (random.Random(7002)), result prefilled with the NaN 7fc00001:"
        " elements 0 to 2 keep it, but a consumer compares it only as any NaN."],
        random_walk(7002, 20), 10, 40, prefill=0x7FC00001)

    # Guard elements around both arrays: nothing outside result[3..count-1] is written.
    for n in (4, 20):
        series = random_walk(7003, n)
        g = 5
        memory = [GUARD] * g + series + [GUARD] * g + [DEADBEEF] * n + [GUARD] * g
        add_case("guarded_%d" % n, [
            "Random walk of %d prices (random.Random(7003)) with 5 guard elements (0xcafebabe)"
            " before the series, between the arrays and after the result, result prefilled"
            " with 0xdeadbeef: only result[3] to result[count-1] change." % n],
            10, 40, n, g, 2 * g + n, memory)

    # The same array.
    for n, seed in ((4, 7004), (5, 7004), (6, 7004), (100, 7005), (200, 7006)):
        series = random_walk(seed, n)
        case = same_array("same_array_%d" % n, [
            "Random walk of %d prices (random.Random(%d)), series and result the same array:"
            " each step reads its three inputs before writing, so a step reads element i-1"
            " as an earlier output from index 4 on and element i-2 from index 5 on." %
            (n, seed)], series, 10, 40)
        sep = quorvil(series + [DEADBEEF] * n, 10, 40, n, 0, n)[n + 3:]
        assert outputs(case)[:1] == sep[:1]
        if n >= 6:
            assert outputs(case)[1:] != sep[1:]

    # Overlapping arrays, both directions.
    walk = random_walk(7007, 150)
    impulse = f32_list([0, 0, 0, 1]) + [0] * 56
    for label, series, what in (("walk", walk, "Random walk of 150 prices (random.Random(7007))"),
                                ("impulse", impulse,
                                 "The worked example's impulse (0, 0, 0, 1, then zeros),"
                                 " 60 elements")):
        separate_out = quorvil(series + [DEADBEEF] * len(series), 10, 40, len(series), 0,
                               len(series))[len(series) + 3:]
        for k in (1, 2, 3, 4, 7):
            case = result_after_series("overlap_result_%s_plus%d" % (label, k), [
                "%s, smooth 10, highpass 40, result = series + %d (the buffer is the series and"
                " %s): step i writes element i + %d of the series, which step i + %d then"
                " reads as its newest input, so the outputs feed back." %
                (what, k, elements(k), k, k)], series, k, 10, 40)
            assert outputs(case) != separate_out
            case = series_after_result("overlap_series_%s_plus%d" % (label, k), [
                "%s, smooth 10, highpass 40, series = result + %d (the buffer is %s and the"
                " series): step i overwrites series element i - %d. %s" %
                (what, k, elements(k), k,
                 "With k = 1 the next step reads that element as its oldest input, so the"
                 " outputs feed back." if k == 1 else
                 "That element has already been read for the last time, so the written values"
                 " equal those of separate arrays.")], series, k, 10, 40)
            if k == 1:
                assert outputs(case) != separate_out
            else:
                assert outputs(case) == separate_out


# ----------------------------------------------------------------------------------------------
# Output

HEADER = """\
# Golden vectors for Quorvil(series, smoothPeriod, highPassPeriod, count, result).
#
# Generated by the reference implementation of the filter in Python, independent of the C++
# sources, with:
#     /usr/bin/python3 tests/reference/make_vectors.py > tests/vectors/golden.txt
# Do not edit by hand: change the generator and regenerate. The format is described in
# tests/vectors/README.md; tests/reference/vectors.py reads it.
#
# Values are float32 bit patterns in hex; x*N stands for N copies of x. A NaN in `expected`
# matches any NaN. exp and cos are correctly rounded (mpmath), as the library's own are; the
# cases named misrounded_* are at periods where some math libraries' exp or cos are not.
"""


def format_values(values, per_line=10):
    tokens = []
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        run = j - i
        tokens.append("%08x*%d" % (values[i], run) if run > 1 else "%08x" % values[i])
        i = j
    return "\n".join("  " + " ".join(tokens[k:k + per_line])
                     for k in range(0, len(tokens), per_line))


def format_case(case):
    lines = ["case %s" % case["name"]]
    lines += ["note %s" % text for text in case["notes"]]
    lines += ["smooth %d" % case["smooth"], "highpass %d" % case["highpass"],
              "count %d" % case["count"], "series_offset %d" % case["series_offset"],
              "result_offset %d" % case["result_offset"]]
    for key in ("memory", "expected"):
        values = case[key]
        lines.append("%s %d" % (key, len(values)))
        if values:
            lines.append(format_values(values))
    lines.append("end")
    return "\n".join(lines) + "\n"


def nudged(f, direction):
    """f with its result moved by one unit in the last place.

    Results that are 0.0, non-finite or exactly 1.0 are kept: a cosine of an angle below about
    1e-8 is 1.0 in every C library, since its distance from 1.0 is under half a unit in the last
    place, and a nudge there would model no real platform.
    """
    def g(x):
        y = f(x)
        if not math.isfinite(y) or y == 0.0 or y == 1.0:
            return y
        return math.nextafter(y, direction * math.inf)
    return g


def libm_sensitive(case):
    """True when exp or cos being one unit in the last place off changes the case's outcome."""
    global ieee_exp, ieee_cos
    exact_exp, exact_cos = ieee_exp, ieee_cos
    try:
        for e, c in ((nudged(exact_exp, 1), exact_cos), (nudged(exact_exp, -1), exact_cos),
                     (exact_exp, nudged(exact_cos, 1)), (exact_exp, nudged(exact_cos, -1))):
            ieee_exp, ieee_cos = e, c
            other = quorvil(case["memory"], case["smooth"], case["highpass"], case["count"],
                            case["series_offset"], case["result_offset"])
            if not all(vectors.matches(x, y) for x, y in zip(case["expected"], other)):
                return True
        return False
    finally:
        ieee_exp, ieee_cos = exact_exp, exact_cos


# ----------------------------------------------------------------------------------------------
# Coefficient table (tests/vectors/coefficients.txt): the double results of HighPassCoefficients
# and SmoothingCoefficients for a table of periods, so that the C++ coefficients can be compared
# bit for bit. A float output cannot show every last-bit error of a coefficient; these can.

COEFFICIENT_PERIODS = [1, 2, 3, 5, 7, 10, 14, 20, 40, 48, 100, 1000, 596223093, 596223094,
                       600000000, INT32_MAX, 0, -1, -2, -10, -40, -421593753, INT32_MIN]
# and the periods where math libraries misround exp or cos (MISROUNDED_PERIODS, below).
COEFFICIENT_SEED = 9001


def random_coefficient_periods(seed=COEFFICIENT_SEED, n=8):
    """Periods of either sign with 1 to 10 decimal digits, the number of digits uniform.

    Only random() and exactly rounded arithmetic are used (no pow or log), so the periods are
    the same with any C library.
    """
    rng = random.Random(seed)
    out = []
    while len(out) < n:
        digits = 1 + int(rng.random() * 10)
        magnitude = int(rng.random() * 10 ** digits)
        period = magnitude if rng.random() < 0.5 else -magnitude
        if 1 <= magnitude <= INT32_MAX and period not in COEFFICIENT_PERIODS + out:
            out.append(period)
    return out


def canonical_double_bits(x):
    """Bit pattern of a double, with every NaN written as 7ff8000000000000."""
    return 0x7FF8000000000000 if math.isnan(x) else double_bits(x)


COEFFICIENTS_HEADER = """\
# Double-precision coefficients of the Quorvil filter, one record per period.
#
# Generated by the reference implementation of the filter in Python (the same code that writes
# golden.txt), independent of the C++ sources, with:
#     /usr/bin/python3 tests/reference/make_vectors.py --coefficients > tests/vectors/coefficients.txt
# Do not edit by hand: change the generator and regenerate. The format is described in
# tests/vectors/README.md; tests/reference/vectors.py reads it (load_coefficients).
#
# Each record is
#     coefficients <period> <hp_c1> <hp_c2> <hp_c3> <smooth_c1> <smooth_c2> <smooth_c3>
# period: the int32 period, in decimal;
# hp_c1 hp_c2 hp_c3: c1, c2, c3 of HighPassCoefficients(period);
# smooth_c1 smooth_c2 smooth_c3: c1, c2, c3 of SmoothingCoefficients(period);
# each value the bit pattern of an IEEE 754 double as 16 lower-case hex digits. The comment
# line above each record gives the same values in decimal (17 significant digits).
# Every NaN is written as 7ff8000000000000 and matches any NaN; every other value, the sign of
# a zero included, must match bit for bit. After the chosen periods come %d random ones
# (random.Random(%d): either sign, 1 to 10 decimal digits, at most 2^31 - 1 in magnitude), then
# the periods where math libraries misround exp or cos (the misrounded_* cases of golden.txt).
#
# exp and cos are correctly rounded (mpmath), as the library's own are. Every value here
# depends on them: an implementation whose exp or cos differs in the last bit differs here too,
# and then also in steps.txt and possibly in the last bits of golden.txt.
"""


def coefficient_remarks(period, h, s):
    remarks = []
    if period == 0:
        remarks.append("a = exp(-inf) = 0 and cos(+inf) = NaN: c1 and c2 are NaN, c3 is -0.0")
    elif period < 0:
        remarks.append("negative period: a = exp(-4.44/P) > 1, unstable filters")
    if s.c1 == 0.0 and period != 0:
        remarks.append("the smoothing c1 rounds to exactly 0.0")
    return remarks


def coefficients_text():
    periods = (COEFFICIENT_PERIODS + random_coefficient_periods() +
               [row[0] for row in MISROUNDED_PERIODS])
    assert len(set(periods)) == len(periods)
    blocks = []
    rows = []
    for period in periods:
        h, s = high_pass_coefficients(period), smoothing_coefficients(period)
        values = (h.c1, h.c2, h.c3, s.c1, s.c2, s.c3)
        bits = tuple(canonical_double_bits(v) for v in values)
        rows.append((period, bits))
        comment = "# period %d: highpass %s; smoothing %s" % (
            period, " ".join("%.17g" % v for v in values[:3]),
            " ".join("%.17g" % v for v in values[3:]))
        remarks = coefficient_remarks(period, h, s)
        lines = [comment] + ["#   " + r for r in remarks]
        lines.append("coefficients %d %s" % (period, " ".join("%016x" % b for b in bits)))
        blocks.append("\n".join(lines) + "\n")
    # Checks of the table against known facts of the formulas.
    table = dict(rows)
    assert table[596223093][3] != 0 and table[596223094][3] == 0       # smoothing c1
    assert table[-421593753][3] != 0 and double_bits(smoothing_coefficients(-421593754).c1) == 0
    assert table[0][0] == table[0][1] == 0x7FF8000000000000
    assert table[0][2] == table[0][5] == 0x8000000000000000            # c3 = -0.0
    for period, bits in rows:
        assert bits[1:3] == bits[4:6], period                                # same c2, c3
    random_periods_ = periods[len(COEFFICIENT_PERIODS):-len(MISROUNDED_PERIODS)]
    text = (COEFFICIENTS_HEADER % (len(random_periods_), COEFFICIENT_SEED) + "\n" +
            "\n".join(blocks))
    assert text.isascii()
    parsed = vectors.parse_coefficients(text)
    assert [(r.period, r.highpass + r.smoothing) for r in parsed] == rows
    return text


# ----------------------------------------------------------------------------------------------
# Step traces (tests/vectors/steps.txt): the filter state after every step of a few short runs,
# as doubles, so that each Step of the C++ core can be compared bit for bit at double precision.

TRACES = []


def add_trace(name, notes, series, smooth, highpass):
    """Run Quorvil (the reference above) on `series` with separate arrays and record each step.

    The step for index i (from 3) is given series[i-2], series[i-1], series[i]; the recorded
    state is the one that step leaves: hp = hp1, filt = filt1, meanSquare, lastValue.
    """
    assert name not in {t["name"] for t in TRACES}, name
    assert re.fullmatch(r"[a-z0-9_]+", name) and "#" not in "".join(notes), name
    n = len(series)
    assert n > 3
    rows = []

    def observe(i, state):
        assert state.hp1 == state.hp or (math.isnan(state.hp1) and math.isnan(state.hp))
        rows.append(dict(i=i, x=(series[i - 2], series[i - 1], series[i]), hp=state.hp1,
                         filt=state.filt1, mean_square=state.mean_square,
                         last_value=state.last_value))
    memory = quorvil(list(series) + [DEADBEEF] * n, smooth, highpass, n, 0, n, observe)
    assert memory[:n] == list(series)
    out = memory[n + 3:]
    assert len(rows) == len(out) == n - 3
    for row, bits in zip(rows, out):
        # The value written is the step's return value, lastValue, rounded to float32.
        assert vectors.matches(f32_bits(row["last_value"]), bits)
    trace = dict(name=name, notes=list(notes) + [coefficient_note(smooth, highpass)],
                 smooth=smooth, highpass=highpass, series=list(series), rows=rows, outputs=out)
    TRACES.append(trace)
    return trace


def leading_zero_steps(trace):
    """Number of steps at the start whose smoothed value is exactly zero."""
    k = 0
    while k < len(trace["rows"]) and trace["rows"][k]["filt"] == 0.0:
        k += 1
    return k


def build_traces():
    for name, series, table in (("worked_impulse", IMPULSE_12, TABLE_IMPULSE),
                                ("worked_step", STEP_12, TABLE_STEP)):
        trace = add_trace(name, [
            "The worked example %s with smooth 10, highpass 40 (golden case %s): 12"
            " elements, 9 steps, for indices 3 to 11." % (
                "0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0" if name == "worked_impulse" else
                "10, 10, 10, 10, 11, 12, 12, 12, 12, 12, 12, 12", name)], series, 10, 40)
        for bits, text in zip(trace["outputs"], table[3:]):
            assert agrees(float(bits_f32(bits)), text), (name, text)
    assert leading_zero_steps(TRACES[0]) == 0 and leading_zero_steps(TRACES[1]) == 1

    add_trace("walk_60_14_48", [
        "Random walk of 60 float32 prices starting at 100 (random.Random(8001), steps of up to"
        " 1 percent), smooth 14, highpass 48: ordinary data, where the last bits of the doubles"
        " carry information that the float32 output rounds away."],
        random_walk(8001, 60), 14, 48)

    alt = f32_list([1.0 if i % 2 == 0 else -1.0 for i in range(60)])
    trace = add_trace("alternating_10_40", [
        "Alternating +1, -1, 60 elements, smooth 10, highpass 40: the second difference"
        " alternates +-4 and the high-pass value settles to alternate +-1 (the first 57 steps"
        " of golden case alternating_10_40)."], alt, 10, 40)
    assert abs(abs(trace["rows"][-1]["hp"]) - 1.0) < 0.01       # still settling

    subnormals = subnormal_walk(8002, 40)
    assert all(0 < b < 0x00800000 for b in subnormals)
    add_trace("subnormal_inputs", [
        "40 float32 subnormals k * 2^-149, k walking between 1 and 1000 (random.Random(8002)),"
        " smooth 10, highpass 40: the float32 second differences of subnormals are exact and"
        " must not be flushed to zero; the doubles are tiny (about 1e-43) but normal."],
        subnormals, 10, 40)
    assert all(1e-300 < abs(r["hp"]) < 1e-42 and r["mean_square"] > 1e-300
               for r in TRACES[-1]["rows"][1:])

    rng = random.Random(8007)
    mixed = [f32_bits((1.0 if rng.random() < 0.5 else -1.0) * 10.0 ** (8.0 * rng.random() - 4.0))
             for _ in range(40)]
    trace = add_trace("mixed_magnitudes", [
        "40 float32 values of either sign with magnitudes spread evenly in log scale from 1e-4"
        " to 1e4 (random.Random(8007)), smooth 10, highpass 40: here the float32 operations of"
        " the second difference round, so a difference formed in double or in another order"
        " gives other values."], mixed, 10, 40)
    inexact = 0
    for row in trace["rows"]:
        x2, x1, x0 = (float(bits_f32(b)) for b in row["x"])
        inexact += second_difference(*(bits_f32(b) for b in row["x"])) != (x0 - 2.0 * x1) + x2
    assert inexact > 20, inexact

    series = [0, 0, 0, 1] + [0] * 156                 # 2^-149 at index 3
    trace = add_trace("impulse_into_subnormal_doubles", [
        "The smallest float32 subnormal 2^-149 at index 3, then zeros, 160 elements, smooth 1,"
        " highpass 1: the fast filters shrink by a factor of about 85 a step, so hp and filt"
        " fall through the subnormal doubles to 0.0, where gradual underflow and the exact"
        " order of the operations show; the mean square stays normal."], series, 1, 1)
    rows = trace["rows"]
    subnormal = [r["i"] for r in rows if 0.0 < abs(r["filt"]) < 2.2250738585072014e-308]
    zero_from = next(r["i"] for r in rows if r["i"] > 3 and r["filt"] == 0.0 and r["hp"] == 0.0)
    assert len(subnormal) >= 5 and zero_from < rows[-1]["i"] - 3
    assert all(r["mean_square"] > 2.2250738585072014e-308 for r in rows)
    trace["notes"].insert(1, "filt is a subnormal double for indices %d to %d, and hp and filt"
                             " are 0.0 from index %d on." % (subnormal[0], subnormal[-1],
                                                             zero_from))

    walk = random_walk(8003, 12)
    for name, smooth, highpass, what in (
            ("period_zero_smooth", 0, 40,
             "the high-pass value is ordinary, the smoothing c1 and c2 are NaN, so filt,"
             " meanSquare and lastValue are NaN from the first step"),
            ("period_zero_highpass", 10, 0,
             "the high-pass c1 and c2 are NaN, so every value is NaN from the first step")):
        trace = add_trace(name, [
            "Random walk of 12 float32 prices (random.Random(8003)), smooth %d, highpass %d: %s."
            % (smooth, highpass, what)], walk, smooth, highpass)
        for row in trace["rows"]:
            assert math.isnan(row["hp"]) == (highpass == 0)
            assert math.isnan(row["filt"]) and math.isnan(row["last_value"])

    series = random_walk(8004, 20)
    series[5] = 0x7FC00000
    trace = add_trace("nan_at_5", [
        "Random walk of 20 float32 prices (random.Random(8004)) with the NaN 7fc00000 at index"
        " 5, smooth 10, highpass 40: steps 3 and 4 are ordinary; step 5 reads the NaN as x0"
        " (and steps 6 and 7 as x1 and x2), and from it on every value of the state is NaN."],
        series, 10, 40)
    for row in trace["rows"]:
        values = (row["hp"], row["filt"], row["mean_square"], row["last_value"])
        assert all(math.isnan(v) for v in values) == (row["i"] >= 5)
        assert any(math.isnan(v) for v in values) == (row["i"] >= 5)

    trace = add_trace("negative_periods", [
        "Random walk of 43 float32 prices (random.Random(8005)), smooth -10, highpass -40:"
        " negative periods make both filters unstable, so the values grow step by step (still"
        " far from overflow after 40 steps)."], random_walk(8005, 43), -10, -40)
    last = trace["rows"][-1]
    assert abs(last["filt"]) > 1e6 and math.isfinite(last["mean_square"])

    trace = add_trace("negative_overflow", [
        "Random walk of 170 float32 prices (random.Random(8006)), smooth -1, highpass -1: the"
        " values grow by a factor of about 85 a step; the mean square overflows to +inf first,"
        " while filt is still finite, so lastValue = filt / inf is a signed zero for a while;"
        " then filt and later hp leave the double range too, and from then on lastValue is"
        " NaN."], random_walk(8006, 170), -1, -1)
    rows = trace["rows"]

    def first(test):
        return next(k for k, r in enumerate(rows) if test(r))
    first_inf = first(lambda r: math.isinf(r["mean_square"]))
    first_nan = first(lambda r: math.isnan(r["last_value"]))
    filt_bad = first(lambda r: not math.isfinite(r["filt"]))
    hp_bad = first(lambda r: not math.isfinite(r["hp"]))
    assert first_inf < first_nan == filt_bad < hp_bad < len(rows) - 5
    assert all(math.isfinite(r["filt"]) for r in rows[:filt_bad])
    assert all(r["last_value"] == 0.0 for r in rows[first_inf:first_nan])
    assert all(math.isnan(r["last_value"]) for r in rows[first_nan:])
    assert all(math.isnan(r["hp"]) for r in rows[hp_bad:])
    trace["notes"].insert(1, "The mean square is +inf from index %d; lastValue is a signed zero"
                             " for indices %d to %d; filt is NaN from index %d (its terms"
                             " overflow to infinities of opposite signs), hp from index %d." %
                          (rows[first_inf]["i"], rows[first_inf]["i"], rows[first_nan - 1]["i"],
                           rows[filt_bad]["i"], rows[hp_bad]["i"]))

    series = f32_list([0.0] * 200 + [1.0] * 20)
    trace = add_trace("zero_run_then_step", [
        "200 zeros, then 20 ones, smooth 10, highpass 40: the steps for indices 3 to 199 see"
        " a zero second difference, leave hp, filt and meanSquare at 0.0 and return the held"
        " +0.0; index 200 reads the step, its filt is the first non-zero one and it returns"
        " the bound 1/sqrt(0.0242)."], series, 10, 40)
    k = leading_zero_steps(trace)
    rows = trace["rows"]
    assert k == 197 and rows[k]["i"] == 200
    for row in rows[:k]:
        assert all(double_bits(row[f]) == 0 for f in ("hp", "filt", "mean_square", "last_value"))
    assert f32_bits(abs(rows[k]["last_value"])) == BOUND_BITS
    assert all(r["mean_square"] != 0.0 for r in rows[k:])


STEPS_HEADER = """\
# Step traces of the Quorvil filter: the double-precision state after every step of a few
# short runs.
#
# Generated by the reference implementation of the filter in Python (the same code that writes
# golden.txt), independent of the C++ sources, with:
#     /usr/bin/python3 tests/reference/make_vectors.py --steps > tests/vectors/steps.txt
# Do not edit by hand: change the generator and regenerate. The format is described in
# tests/vectors/README.md; tests/reference/vectors.py reads it (load_steps).
#
# A trace is the run of Quorvil over a series with separate arrays: zeroed state, then one step
# for each index i from 3 to count - 1, given x2 = series[i-2], x1 = series[i-1], x0 = series[i]
# and the coefficients of the trace's periods (their bit patterns are in a note and in
# coefficients.txt). Each step line is
#     step <x2> <x1> <x0> <hp> <filt> <meanSquare> <lastValue>
# x2 x1 x0: the float32 inputs of the step, 8 hex digits;
# hp filt meanSquare lastValue: the state after the step (hp is the new hp1, filt the new
# filt1; hp2 and filt2 are the hp and filt of the step before), double bit patterns, 16 hex
# digits. lastValue is also the value the step returns; rounded to float32 it is result[i].
# Every NaN is written as 7ff8000000000000 and matches any NaN; every other value, the sign of
# a zero included, must match bit for bit.
#
# exp and cos are correctly rounded (mpmath), as the library's own are: coefficients that
# differ from coefficients.txt give other traces too.
"""


def format_trace(trace):
    lines = ["trace %s" % trace["name"]]
    lines += ["note %s" % text for text in trace["notes"]]
    lines += ["smooth %d" % trace["smooth"], "highpass %d" % trace["highpass"],
              "steps %d" % len(trace["rows"])]
    for row in trace["rows"]:
        lines.append("step %08x %08x %08x %s" % (
            row["x"] + (" ".join("%016x" % canonical_double_bits(row[f])
                                 for f in ("hp", "filt", "mean_square", "last_value")),)))
    lines.append("end")
    return "\n".join(lines) + "\n"


def steps_text():
    build_traces()
    text = STEPS_HEADER + "".join("\n" + format_trace(t) for t in TRACES)
    assert text.isascii() and len(text) < 200 * 1024, len(text)
    parsed = vectors.parse_steps(text)
    assert len(parsed) == len(TRACES)
    for t, p in zip(TRACES, parsed):
        assert (p.name, p.smooth, p.highpass, p.note) == (t["name"], t["smooth"], t["highpass"],
                                                           "\n".join(t["notes"]))
        assert [(s.x2, s.x1, s.x0) for s in p.steps] == [r["x"] for r in t["rows"]]
        for s, r in zip(p.steps, t["rows"]):
            for got, f in ((s.hp, "hp"), (s.filt, "filt"), (s.mean_square, "mean_square"),
                           (s.last_value, "last_value")):
                assert vectors.matches_double(got, canonical_double_bits(r[f]))
                assert got == canonical_double_bits(r[f])
    return text


def golden_text():
    worked_examples()
    eustock()
    random_walks()
    impulse_tail()
    nan_and_inf()
    simple_series()
    overflow()
    periods()
    misrounded_periods()
    layouts()

    sensitive = []
    for case in CASES:
        if case["count"] > 3:
            case["notes"].append(coefficient_note(case["smooth"], case["highpass"]))
            if libm_sensitive(case):
                sensitive.append(case["name"])
                case["notes"].append(
                    "These outputs change if exp or cos is one unit in the last place away from"
                    " the correctly rounded values above, as a math library's may be.")
    print("%d cases, %d sensitive to the last bit of exp or cos: %s" %
          (len(CASES), len(sensitive), " ".join(sensitive)), file=sys.stderr)

    text = HEADER + "".join("\n" + format_case(c) for c in CASES)
    assert text.isascii()

    # Round trip through the reader.
    parsed = vectors.parse(text)
    assert len(parsed) == len(CASES)
    for c, p in zip(CASES, parsed):
        assert (p.name, p.smooth, p.highpass, p.count, p.series_offset, p.result_offset,
                p.memory, p.expected) == (c["name"], c["smooth"], c["highpass"], c["count"],
                                          c["series_offset"], c["result_offset"],
                                          c["memory"], c["expected"]), c["name"]
        assert p.note == "\n".join(c["notes"]), c["name"]
        assert all(vectors.matches(e, e) for e in p.expected)
    return text



def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    what = parser.add_mutually_exclusive_group()
    what.add_argument("--coefficients", action="store_true",
                      help="write the coefficient table (coefficients.txt) to stdout")
    what.add_argument("--steps", action="store_true",
                      help="write the step traces (steps.txt) to stdout")
    what.add_argument("--out-dir", metavar="DIR",
                      help="write golden.txt, coefficients.txt and steps.txt into DIR")
    args = parser.parse_args(argv)
    if args.coefficients:
        sys.stdout.write(coefficients_text())
    elif args.steps:
        sys.stdout.write(steps_text())
    elif args.out_dir:
        # All three are made (and checked) before any file is written.
        texts = [("golden.txt", golden_text()), ("coefficients.txt", coefficients_text()),
                 ("steps.txt", steps_text())]
        for name, text in texts:
            with open(os.path.join(args.out_dir, name), "w", encoding="ascii", newline="\n") as f:
                f.write(text)
    else:
        sys.stdout.write(golden_text())   # golden vectors, the default


if __name__ == "__main__":
    main()
