"""compute() called from a process whose floating-point unit is in a hostile caller's state:
flush-to-zero and denormals-are-zero on, rounding other than to nearest, every status flag
already raised, and on x86 the x87 unit at 24-bit precision and rounding toward zero. Some
libraries built with fast-math options switch flush-to-zero on for the whole process when they
are loaded. Every input type must still give the golden bits: a float32 array reaches the
library as it is, and every other input is rounded to float32 without the processor's help
(quorvil/_exact.py), whose integer conversions are checked here against the processor's own in
the default state.

The state is set with the C suites' helper (tests/support/hostile_fpu.h), built as a library for
this suite and named by QUORVIL_FPU_HELPER. Traps stay masked: the interpreter's own arithmetic
runs between setting the state and the library call (the C host programs call the library with
traps unmasked).
"""

from __future__ import annotations

import array
import contextlib
import ctypes
import math
import os
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import quorvil
import test_conversions as conversions
from quorvil import _convert, _exact
from support import (BY_NAME, CASES, assert_bits, compacted_reference, computable,
                     expected_for, expected_result, is_separate, mismatches, series_of)

HELPER = os.environ.get("QUORVIL_FPU_HELPER")

SEPARATE = [c for c in CASES if is_separate(c) and computable(c)]

ROUND_NEAREST, ROUND_UP, ROUND_DOWN, ROUND_ZERO = range(4)
ALL_EXCEPTIONS = 0x3F


class Request(ctypes.Structure):
    _fields_ = [("rounding", ctypes.c_int), ("flush_to_zero", ctypes.c_int),
                ("denormals_are_zero", ctypes.c_int), ("traps", ctypes.c_uint),
                ("flags", ctypes.c_uint), ("x87_precision", ctypes.c_int),
                ("x87_rounding", ctypes.c_int), ("x87_traps", ctypes.c_uint),
                ("x87_flags", ctypes.c_uint), ("error_number", ctypes.c_int)]


class State(ctypes.Structure):
    _fields_ = [("control", ctypes.c_uint32), ("status", ctypes.c_uint32),
                ("x87_control", ctypes.c_uint32), ("x87_status", ctypes.c_uint32),
                ("error_number", ctypes.c_int)]


@pytest.fixture(scope="module")
def fpu():
    if not HELPER:
        pytest.skip("QUORVIL_FPU_HELPER is not set")
    helper = ctypes.CDLL(HELPER)
    helper.hostile_fpu_apply.restype = ctypes.c_uint32
    helper.hostile_fpu_describe.argtypes = (ctypes.POINTER(State), ctypes.c_char_p,
                                            ctypes.c_size_t)
    return helper


def hostile(fpu, rounding, **changes):
    """The C suites' hostile state with the traps masked, the given SSE/NEON rounding and any
    other fields of the request changed."""
    request = Request()
    fpu.hostile_fpu_hostile_request(ctypes.byref(request), 1)
    request.traps = request.x87_traps = 0
    request.rounding = rounding
    for name, value in changes.items():
        setattr(request, name, value)
    state = State()
    fpu.hostile_fpu_make(ctypes.byref(request), ctypes.byref(state))
    return state


def describe(fpu, state):
    text = ctypes.create_string_buffer(256)
    fpu.hostile_fpu_describe(ctypes.byref(state), text, len(text))
    return text.value.decode()


@contextlib.contextmanager
def in_state(fpu, state):
    """Runs the body in state; afterwards the control registers must still be the caller's."""
    dropped = fpu.hostile_fpu_apply(ctypes.byref(state))
    after = State()
    try:
        yield
        fpu.hostile_fpu_capture(ctypes.byref(after))
    finally:
        fpu.hostile_fpu_reset()
    assert dropped == 0, "the unit did not take %s (dropped %#x)" % (describe(fpu, state),
                                                                     dropped)
    assert (after.control, after.x87_control) == (state.control, state.x87_control), (
        "the caller's state %s came back as %s" % (describe(fpu, state), describe(fpu, after)))


STATES = {"round toward zero": ROUND_ZERO, "round up": ROUND_UP, "round down": ROUND_DOWN}


@pytest.mark.parametrize("rounding", list(STATES.values()), ids=list(STATES))
def test_float32_arrays_give_the_golden_bits(fpu, rounding):
    results, filled, propagated = [], [], []
    with in_state(fpu, hostile(fpu, rounding)):
        for case in SEPARATE:  # the fast path: handed to the library as they are
            results.append(quorvil.compute(series_of(case), case.smooth, case.highpass))
            out = np.zeros(case.count, np.float32)
            filled.append(quorvil.compute(series_of(case), case.smooth, case.highpass, out=out))
            propagated.append(quorvil.compute(series_of(case), case.smooth, case.highpass,
                                              missing="propagate"))
    for case, result, out, kept in zip(SEPARATE, results, filled, propagated):
        assert_bits(expected_for(case, "skip"), result, case.name)
        assert_bits(expected_for(case, "skip"), out, case.name + " into out")
        assert_bits(expected_for(case, "propagate"), kept, case.name + " propagated")


def gapped_universe():
    """Closes of 24 symbols over 700 bars with what real tables hold: late listings,
    delistings, holidays (a row missing everywhere), single gaps, an infinity, and a series
    whose outputs decay into subnormals."""
    rng = np.random.default_rng(31)
    walks = (100.0 + np.cumsum(rng.standard_normal((700, 24)), axis=0)).astype(np.float32)
    walks[:, 5] = 0.0
    walks[300, 5] = 1.0  # then zeros: the outputs decay through the subnormals
    walks[:150, 0] = np.nan
    walks[520:, 1] = np.nan
    walks[[40, 41, 333], :] = np.nan
    walks[rng.integers(0, 700, 60), rng.integers(0, 24, 60)] = np.nan
    walks[222, 3] = np.inf
    return walks


@pytest.mark.parametrize("rounding", list(STATES.values()), ids=list(STATES))
def test_tables_and_grids_with_gaps_give_the_reference_bits(fpu, rounding):
    walks = gapped_universe()
    frame = pd.DataFrame(walks, columns=["S%d" % k for k in range(walks.shape[1])])
    rows = np.ascontiguousarray(walks.T)
    with in_state(fpu, hostile(fpu, rounding)):
        tables = [quorvil.compute(frame, 10, 40, threads=t).to_numpy() for t in (1, 3)]
        tables.append(quorvil.compute(rows, 10, 40, axis=1).T)
        tables.append(quorvil.compute(walks.astype(np.float64), 10, 40))  # converted
        settled = quorvil.compute(frame, 10, 40, settle=100).to_numpy()
        grid = quorvil.grid(walks[:, 0], [3, 10], [20, 40])
    for k in range(walks.shape[1]):
        expected = compacted_reference(walks[:, k], 10, 40).view(np.uint32)
        for table in tables:
            assert_bits(expected, table[:, k], "column %d" % k)
        assert_bits(compacted_reference(walks[:, k], 10, 40, blank=100).view(np.uint32),
                    settled[:, k], "column %d settled" % k)
    for p, (s, h) in enumerate([(3, 20), (3, 40), (10, 20), (10, 40)]):
        assert_bits(compacted_reference(walks[:, 0], s, h).view(np.uint32), grid[:, p],
                    "grid pair %d" % p)


def processor_casts():
    """What numpy's casts give for values whose rounding shows the state."""
    tiny_and_ties = np.array([2.0 ** -140, 1 + 2.0 ** -24 + 2.0 ** -40,
                              -(1 + 2.0 ** -24 + 2.0 ** -40)])
    return (tiny_and_ties.astype(np.float32).view(np.uint32).tolist(),
            tiny_and_ties.astype(np.longdouble).astype(np.float32).view(np.uint32).tolist())


@pytest.mark.parametrize("rounding", list(STATES.values()), ids=list(STATES))
def test_the_states_change_the_processor_s_conversions(fpu, rounding):
    # Otherwise the other tests here would prove nothing.
    default = processor_casts()
    assert _exact.default_state(np.dtype(object))
    with in_state(fpu, hostile(fpu, rounding)):
        hostile_casts = processor_casts()
        noticed = [_exact.default_state(np.dtype(t)) for t in (np.float64, object, np.int64)]
    assert hostile_casts[0] != default[0]
    assert hostile_casts[0][0] == 0, "flush-to-zero is not on"
    if _exact._LONG_CANARY is not None:  # longdouble wider than double: x87 rounding toward zero
        assert hostile_casts[1] != default[1]
    assert noticed == [False, False, False]


# Each conversion holds the golden float32 values exactly, so the golden bits apply.
CONVERSIONS = {
    "float64": lambda v: v.astype(np.float64),
    "big-endian float64": lambda v: v.astype(">f8"),
    "longdouble": lambda v: v.astype(np.longdouble),
    "list of floats": lambda v: v.tolist(),
    "array('d')": lambda v: array.array("d", v.tolist()),
    "pandas float64": lambda v: pd.Series(v.astype(np.float64)),
    "masked float64": lambda v: np.ma.array(v.astype(np.float64)),
    "Decimals": lambda v: [Decimal(x) for x in v.tolist()],
    "Fractions": lambda v: [Fraction(x) if np.isfinite(x) else x for x in v.tolist()],
}


@pytest.mark.parametrize("rounding", list(STATES.values()), ids=list(STATES))
@pytest.mark.parametrize("conversion", list(CONVERSIONS))
def test_every_input_type_gives_the_golden_bits(fpu, rounding, conversion):
    inputs = [CONVERSIONS[conversion](series_of(case)) for case in SEPARATE]
    with in_state(fpu, hostile(fpu, rounding)):
        results = [quorvil.compute(x, case.smooth, case.highpass)
                   for x, case in zip(inputs, SEPARATE)]
    for case, result in zip(SEPARATE, results):
        assert_bits(expected_for(case, "skip"), np.asarray(result),
                    "%s as %s" % (case.name, conversion))


INTEGERS = [np.int32, np.uint32, np.int64, np.uint64]


@pytest.mark.parametrize("dtype", INTEGERS, ids=lambda d: np.dtype(d).name)
def test_integers_that_round_give_the_default_state_s_bits(fpu, dtype):
    # Above 2^24 not every integer is a float32; these lie next to halfway points, where the
    # rounding mode decides.
    info = np.iinfo(dtype)
    rng = np.random.default_rng(7)
    values = rng.integers(max(info.min, -2 ** 62), info.max, size=4000, dtype=dtype,
                          endpoint=True)
    spacing = (np.abs(values.astype(np.float64)) // 2 ** 24).astype(dtype)  # about half a unit
    values = np.concatenate([values, values + spacing, info.max - np.arange(4, dtype=dtype)])
    expected = quorvil.compute(values, 10, 40)
    with in_state(fpu, hostile(fpu, ROUND_ZERO)):
        got = quorvil.compute(values, 10, 40)
    assert_bits(expected.view(np.uint32)[3:], got[3:], np.dtype(dtype).name)


@pytest.mark.parametrize("name, kind, past", conversions.TIES,
                         ids=["%s-%s" % (t[0], t[1].__name__) for t in conversions.TIES])
def test_exact_values_next_to_a_tie_round_to_their_nearest_float32(fpu, name, kind, past):
    case = BY_NAME[name]
    convert = {Fraction: Fraction, Decimal: conversions.decimal_of, int: int}[kind]
    values = []
    for x in series_of(case):
        found = conversions.tie_next_to(x)
        if found is None:
            values.append(convert(Fraction(float(x))) if np.isfinite(x) else float(x))
        else:
            values.append(convert(past(*found)))
    for rounding in STATES.values():
        with in_state(fpu, hostile(fpu, rounding)):
            result = quorvil.compute(values, case.smooth, case.highpass)
        assert_bits(expected_result(case)[3:], result[3:], "%s near ties" % name)


@pytest.mark.parametrize("series, index", [b[1:] for b in conversions.BEYOND],
                         ids=[b[0] for b in conversions.BEYOND])
def test_a_finite_value_beyond_float32_is_refused(fpu, series, index):
    out = np.full(6, 42.0, dtype=np.float32)
    with in_state(fpu, hostile(fpu, ROUND_UP)):
        with pytest.raises(OverflowError, match=r"^series element %d \(.+\) is beyond the "
                                                r"float32 range$" % index):
            quorvil.compute(series, 10, 40, out=out)
    assert (out == 42.0).all()


# ------------------------------------------------------------------------------------------
# The integer conversions against the processor's in the default state.

def same_float32(expected: np.ndarray, got: np.ndarray, what: str) -> None:
    bad = mismatches(expected.view(np.uint32), got)
    assert not bad, "%s: %d differ, first %r gives %08x, the processor %08x" % (
        what, len(bad), expected[bad[0]], got.view(np.uint32)[bad[0]],
        expected.view(np.uint32)[bad[0]])


def doubles_around_float32_ties() -> np.ndarray:
    """Every kind of double: random bit patterns, and around the halfway points between
    neighbouring float32 values of every magnitude, subnormal and at the top of the range."""
    rng = np.random.default_rng(11)
    anything = rng.integers(0, 2 ** 64, size=400_000, dtype=np.uint64).view(np.float64)
    low = rng.integers(0, 0x7F7FFFFF, size=100_000, dtype=np.uint32, endpoint=True)
    low = np.concatenate([low, np.arange(0, 2000, dtype=np.uint32),
                          np.arange(0x007FF000, 0x00801000, dtype=np.uint32),
                          np.arange(0x7F7FF000, 0x7F800000, dtype=np.uint32)])
    below = low.view(np.float32).astype(np.float64)
    # The next float32 up; above the largest, where 2^128 would be.
    above = np.where(low == 0x7F7FFFFF, 2.0 ** 128,
                     (low + np.uint32(1)).view(np.float32).astype(np.float64))
    halfway = (below + above) / 2  # exact: a float32 halfway point has 25 significant bits
    near = np.concatenate([halfway, np.nextafter(halfway, 0), np.nextafter(halfway, np.inf),
                           below, np.nextafter(below, 0)])
    specials = np.array([0.0, 2.0 ** -1074, 2.0 ** -1022, 2.0 ** -150, 2.0 ** -149 * 1.5,
                         np.inf, np.nan, float(conversions.OVERFLOW_THRESHOLD),
                         np.nextafter(float(conversions.OVERFLOW_THRESHOLD), 0), 1e300])
    return np.concatenate([anything, near, -near, specials, -specials])


def test_doubles_round_as_the_processor_rounds_them():
    doubles = doubles_around_float32_ties()
    with np.errstate(over="ignore", invalid="ignore"):
        expected = doubles.astype(np.float32)
    same_float32(expected, _exact.float64_to_float32(doubles), "float64 to float32")
    nan = np.isnan(expected)  # NaNs keep the top of their payload as well
    assert (_exact.float64_to_float32(doubles).view(np.uint32)[nan]
            == expected.view(np.uint32)[nan]).all()


def test_exact_types_round_as_the_default_path_rounds_them():
    # Two ways to the nearest float32 of an exact value: through the nearest double with the
    # ties mended (the default state's path), and by integer division (any state's).
    rng = np.random.default_rng(13)
    doubles = doubles_around_float32_ties()
    doubles = doubles[np.isfinite(doubles) & (np.abs(doubles) < 3e38)]
    picked = rng.choice(doubles, size=3000, replace=False)
    values = []
    for x in picked.tolist():
        exact = Fraction(x)
        nudge = Fraction(1, 2 ** 200) * (1 if rng.integers(2) else -1)
        values += [exact, exact + nudge * abs(exact), Decimal(x), int(exact) if abs(x) > 1 else x]
    values += [-0.0, Decimal("-0"), Decimal("1e-400"), Decimal("-1e-400"), np.longdouble(2) ** -140,
               np.float32(1.5), np.int64(2 ** 62 + 1)]
    source = np.empty(len(values), dtype=object)
    source[:] = values
    expected = _convert.objects_to_float32(source)
    same_float32(expected, _exact.objects_to_float32(source, _convert.beyond_float32),
                 "exact types")


# ------------------------------------------------------------------------------------------
# quorvil.Stream in the hostile states: the same bits as compute() over the same series, for
# every kind of value and every cut, with the values whose conversion the state would change.

def walk_bars(count, seed):
    rng = np.random.default_rng(seed)
    return (1000.0 + np.cumsum(rng.uniform(-1, 1, count))).astype(np.float32).tolist()


TINY = 2.0 ** -149  # the smallest float32 subnormal
UNIT_AT_1000 = 2.0 ** -14  # between two float32 values from 512 to 1024
HALF_AT_MAX = 2.0 ** 103  # half the step below the largest float32
FLOAT32_MAX = float(np.finfo(np.float32).max)

STREAM_SERIES = {
    # After the impulse the outputs decay into float32 subnormals (from bar 893 to bar 1061).
    "outputs that become subnormal": [0.0] * 3 + [1.0] + [0.0] * 1000,
    "subnormal inputs": [0.0] * 4 + [TINY, 3 * TINY, -TINY, 2.0 ** -140, -(2.0 ** -127),
                                     1.5 * TINY + 2.0 ** -170, 0.5 * TINY + 2.0 ** -170,
                                     2.0 ** -1074, 0.0] * 6 + walk_bars(30, 21),
    # Just above and below halfway between two float32 values, and on it.
    "next to ties": walk_bars(10, 22) + [
        1000.0 + k * UNIT_AT_1000 + UNIT_AT_1000 / 2 + nudge
        for k in range(12) for nudge in (2.0 ** -40, -(2.0 ** -40), 0.0)]
        + [1 + 2.0 ** -24 + 2.0 ** -40, -(1 + 2.0 ** -24 + 2.0 ** -40)] * 4,
    # Doubles that round to the largest float32, where rounding away from zero would make them
    # infinite. Only the last bar can show it: from a value that large on, the outputs are NaN.
    "halfway to the float32 overflow": walk_bars(8, 23) + [FLOAT32_MAX + HALF_AT_MAX / 2],
    "just short of the float32 overflow": walk_bars(8, 23) + [
        float(np.nextafter(FLOAT32_MAX + HALF_AT_MAX, 0))],
    "just short of the negative overflow": walk_bars(8, 23) + [
        -float(np.nextafter(FLOAT32_MAX + HALF_AT_MAX, 0))],
    # Above 2**24 an int is rounded to float32; 2**53 + 2 and 2**62 + 1 take the long way.
    "integers next to ties": [int(x) for x in walk_bars(5, 24)] + [
        2 ** 24 + 1, 2 ** 24 + 3, -(2 ** 24 + 1), 2 ** 25 + 3, -(2 ** 25 + 5), 2 ** 53,
        2 ** 53 - 1, 2 ** 53 + 2, 2 ** 62 + 1, 1000] * 4,
}


def chunks(values, size):
    return [values[i:i + size] for i in range(0, len(values), size)]


# Each form is a list of update arguments; compute() gets their values as one series.
STREAM_FORMS = {
    "python numbers": list,
    "numpy float64 scalars": lambda bars: [np.float64(x) for x in bars],
    # Rounded here in the default state; compute() gets the same float32 values.
    "numpy float32 scalars": lambda bars: [np.float32(x) for x in bars],
    "fractions": lambda bars: [Fraction(x) for x in bars],
    "lists of 7": lambda bars: chunks(list(bars), 7),
    "float64 arrays of 5": lambda bars: chunks(np.array(bars, np.float64), 5),
}


def flattened(arguments):
    return [x for a in arguments for x in (a if np.ndim(a) else [a])]


STREAM_STATES = {name: {"rounding": rounding} for name, rounding in STATES.items()}
# Where the unit has it apart from flush-to-zero (x86): ctypes then stores a float32 as in the
# default state, but the processor reads a float32 subnormal as zero.
STREAM_STATES["denormals-are-zero alone"] = {"rounding": ROUND_NEAREST, "flush_to_zero": 0,
                                             "denormals_are_zero": 1}


@pytest.mark.parametrize("state", list(STREAM_STATES.values()), ids=list(STREAM_STATES))
@pytest.mark.parametrize("form", list(STREAM_FORMS))
def test_a_stream_gives_compute_s_bits(fpu, state, form):
    cases = {name: STREAM_FORMS[form](bars) for name, bars in STREAM_SERIES.items()}
    results = {}
    with in_state(fpu, hostile(fpu, **state)):
        for name, arguments in cases.items():
            stream = quorvil.Stream(10, 40)
            outputs = [stream.update(a) for a in arguments]
            expected = quorvil.compute(flattened(arguments), 10, 40)
            results[name] = outputs, stream.value, expected
    for name, (outputs, value, expected) in results.items():
        # Python floats hold float32 values exactly: back to float32 here, in the default state.
        got = np.concatenate([np.atleast_1d(np.asarray(o, np.float32)) for o in outputs])
        assert_bits(expected.view(np.uint32), got, "%s as %s" % (name, form))
        assert_bits(expected.view(np.uint32)[-1:], np.array([value], np.float32),
                    "%s as %s: value" % (name, form))


@pytest.mark.parametrize("state", list(STREAM_STATES.values()), ids=list(STREAM_STATES))
def test_a_stream_with_gaps_and_peeks_gives_the_reference_bits(fpu, state):
    # Every bar peeked at first (as a float, and as a numpy float32), then appended; the
    # missing ones (NaN, None, an infinity) left out. Subnormal outputs and inputs included.
    bars = STREAM_SERIES["outputs that become subnormal"] + STREAM_SERIES["subnormal inputs"]
    bars = [None if i % 37 == 5 else math.inf if i % 101 == 7 else math.nan if i % 53 == 9
            else x for i, x in enumerate(bars)]
    expected = compacted_reference(np.array(bars, dtype=np.float64), 10, 40)
    # Rounded here, in the default state.
    bars32 = list(np.array(bars, dtype=np.float64).astype(np.float32))
    peeked, peeked32, appended = [], [], []
    with in_state(fpu, hostile(fpu, **state)):
        stream = quorvil.Stream(10, 40)
        for x, x32 in zip(bars, bars32):
            peeked.append(stream.peek(x))
            peeked32.append(stream.peek(x32))
            appended.append(stream.update(x))
    assert_bits(expected.view(np.uint32), np.array(appended, np.float32), "appended")
    assert_bits(expected.view(np.uint32), np.array(peeked, np.float32), "peeked")
    assert_bits(expected.view(np.uint32), np.array(peeked32, np.float32), "peeked float32")


@pytest.mark.parametrize("value", [np.nextafter(FLOAT32_MAX + HALF_AT_MAX, np.inf),
                                   -(FLOAT32_MAX + HALF_AT_MAX), 1e39, np.float64(-1e39),
                                   int(FLOAT32_MAX + HALF_AT_MAX), [1.0, 1e39]],
                         ids=["double above", "double at", "1e39", "numpy float64", "int at",
                              "in a list"])
def test_a_stream_refuses_a_value_beyond_float32(fpu, value):
    stream = quorvil.Stream(10, 40)
    stream.update(walk_bars(10, 25))
    saved = stream.to_bytes()
    with in_state(fpu, hostile(fpu, ROUND_ZERO)):  # toward zero would give the largest float32
        with pytest.raises(OverflowError, match="float32 range"):
            stream.update(value)
    assert stream.to_bytes() == saved


def test_float32_values_widen_as_the_processor_widens_them():
    # Random patterns; zero and the subnormals at both ends; the largest normals, infinity and
    # the signalling NaNs; the quiet NaNs' start: each with both signs.
    rng = np.random.default_rng(17)
    patterns = np.concatenate([rng.integers(0, 2 ** 32, size=20_000, dtype=np.uint64)] + [
        np.arange(start, stop, dtype=np.uint64) for start, stop in (
            (0, 3000), (0x007FF000, 0x00801000), (0x7F7FF000, 0x7F801000),
            (0x7FBFF000, 0x7FC01000))])
    patterns = np.concatenate([patterns, patterns | np.uint64(0x80000000)]).astype(np.uint32)
    with np.errstate(invalid="ignore"):  # signalling NaNs
        expected = patterns.view(np.float32).astype(np.float64).view(np.uint64)
    got = np.array([_exact.float32_bits_to_float(int(b)) for b in patterns]).view(np.uint64)
    bad = np.flatnonzero(got != expected)
    assert not len(bad), "%d differ, first %08x widens to %016x, the processor's %016x" % (
        len(bad), patterns[bad[0]], got[bad[0]], expected[bad[0]])
