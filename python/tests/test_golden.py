"""The package against the golden vectors, bit for bit, through every way of calling it.

Under missing="propagate" every output is the golden one: NaN and infinities are values, as in
the C function. Under "skip" (the default) a case without a missing bar gives the golden
outputs as well, and one with missing bars gives Quorvil() over the case's series with them
removed (support.compacted_reference).
"""

from __future__ import annotations

import array
import collections
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import (CASES, BY_NAME, GUARD, GUARD_BITS, assert_bits, compacted_reference,
                     computable, expected_for, expected_result, has_missing,
                     is_separate, series_of)

POLICIES = ["skip", "propagate"]

SEPARATE = [c for c in CASES if is_separate(c) and computable(c)]
# A negative count cannot be expressed through a Python sequence; every other case can, and
# the package computes every one whose periods are 1 or more.
EXPRESSIBLE = [c for c in CASES if c.count >= 0 and computable(c)]
# Periods of 0 or below: the C function's NaN and unstable cases, which the package refuses.
REFUSED = [c for c in CASES if c.count >= 0 and not computable(c)]


def ids(cases):
    return [c.name for c in cases]


def test_the_golden_file_has_every_layout():
    # Guards against a filter above silently selecting nothing.
    assert len(SEPARATE) > 100 and len(REFUSED) > 10
    layouts = {(c.series_offset == c.result_offset, is_separate(c)) for c in EXPRESSIBLE}
    assert layouts == {(False, True), (True, False), (False, False)}  # separate, same, overlap


@pytest.mark.parametrize("missing", POLICIES)
@pytest.mark.parametrize("case", SEPARATE, ids=ids(SEPARATE))
def test_compute_returns_a_new_array(case, missing):
    series = series_of(case)
    before = series.copy()
    if missing == "skip":  # the default
        result = quorvil.compute(series, case.smooth, case.highpass)
    else:
        result = quorvil.compute(series, case.smooth, case.highpass, missing=missing)

    assert isinstance(result, np.ndarray) and result.dtype == np.float32
    assert result.shape == (case.count,)
    assert result is not series
    assert np.isnan(result[:3]).all(), "the warm-up is NaN"
    assert_bits(expected_for(case, missing), result, case.name)
    assert_bits(before.view(np.uint32), series, case.name + " (input changed)")


def test_the_cases_with_missing_bars_are_computed_without_them():
    # The two policies part exactly where a case has a missing bar, and "raise" names it.
    with_missing = [c for c in SEPARATE if has_missing(series_of(c))]
    assert len(with_missing) >= 10
    for case in with_missing:
        series = series_of(case)
        skipped = quorvil.compute(series, case.smooth, case.highpass)
        kept = quorvil.compute(series, case.smooth, case.highpass, missing="propagate")
        first = int(np.flatnonzero(~np.isfinite(series))[0])
        assert_bits(compacted_reference(series, case.smooth, case.highpass).view(np.uint32),
                    skipped, case.name)
        assert np.isnan(skipped[~np.isfinite(series)]).all()
        with pytest.raises(ValueError, match=r"^missing value \((NaN|inf|-inf)\) at position "
                                             r"%d$" % first):
            quorvil.compute(series, case.smooth, case.highpass, missing="raise")
        if first > 0 and case.count > first + 3:  # Quorvil() reads a bad value at 1 and on
            assert not np.array_equal(skipped.view(np.uint32), kept.view(np.uint32)), case.name


def in_guarded_buffer(case):
    """The case's whole buffer, fenced by guards, with series and out as views into it:
    separate, identical and overlapping layouts are all the C function's own."""
    length = len(case.memory)
    buffer = np.full(length + 2 * GUARD, GUARD_BITS, dtype=np.uint32)
    buffer[GUARD:GUARD + length] = case.memory
    memory = buffer.view(np.float32)[GUARD:GUARD + length]
    return (buffer, memory[case.series_offset:case.series_offset + case.count],
            memory[case.result_offset:case.result_offset + case.count])


@pytest.mark.parametrize("case", EXPRESSIBLE, ids=ids(EXPRESSIBLE))
def test_under_skip_out_gets_every_element_and_never_aliases(case):
    # Every output written, the warm-up NaN; out overlapping the series in any way (the same
    # array too) gets the outputs of two separate arrays; nothing outside out is touched.
    buffer, series, out = in_guarded_buffer(case)
    expected = np.array(buffer)
    values = series.copy()
    expected[GUARD + case.result_offset:GUARD + case.result_offset + case.count] = \
        compacted_reference(values, case.smooth, case.highpass).view(np.uint32)

    assert quorvil.compute(series, case.smooth, case.highpass, out=out) is out
    assert_bits(expected, buffer.view(np.float32), case.name)


@pytest.mark.parametrize("case", EXPRESSIBLE, ids=ids(EXPRESSIBLE))
def test_out_fills_the_buffer_as_the_c_function_does(case):
    buffer, series, out = in_guarded_buffer(case)
    length = len(case.memory)

    returned = quorvil.compute(series, case.smooth, case.highpass, out=out,
                               missing="propagate")

    assert returned is out
    expected = np.full(length + 2 * GUARD, GUARD_BITS, dtype=np.uint32)
    expected[GUARD:GUARD + length] = case.expected
    assert_bits(expected, buffer.view(np.float32), case.name)


@pytest.mark.parametrize("case", REFUSED, ids=ids(REFUSED))
def test_periods_below_one_are_refused_before_anything_is_written(case):
    series = series_of(case)
    out = np.full(case.count, 42.0, dtype=np.float32)
    bad = "smooth_period" if case.smooth < 1 else "high_pass_period"
    value = case.smooth if case.smooth < 1 else case.highpass
    with pytest.raises(ValueError, match="^%s must be at least 1, got %d$" % (bad, value)):
        quorvil.compute(series, case.smooth, case.highpass, out=out)
    assert (out == 42.0).all()


# Cases that between them hold every kind of value: prices, subnormals, values near 2^127,
# NaN and infinities (read and unread), signed zeros, the extreme periods.
VARIED = ["eustock_dax_10_40", "walk_subnormal", "walk_mixed_sign_tiny",
          "large_values_no_overflow", "nan_at_0", "nan_at_4", "posinf_at_1", "neginf_at_3",
          "worked_step", "period_extreme_int32max_40", "overflow_x1_neg", "count_4", "count_0"]


def strided(values):
    holder = np.full(2 * len(values), np.float32(7.0), dtype=np.float32)
    holder[::2] = values
    return holder[::2]


def reversed_view(values):
    return np.ascontiguousarray(values[::-1])[::-1]


def pandas_indexed(values):
    index = pd.date_range("1991-06-28", periods=len(values), freq="B")
    return pd.Series(values, index=index, name="DAX")


# Each conversion keeps the values exactly (float32 -> wider -> float32 is exact), so the
# golden bits apply unchanged.
CONVERSIONS = {
    "float32": lambda v: v,
    "float64": lambda v: v.astype(np.float64),
    "longdouble": lambda v: v.astype(np.longdouble),
    "big-endian float32": lambda v: v.astype(">f4"),
    "strided view": strided,
    "negative-stride view": reversed_view,
    "list": lambda v: v.tolist(),
    "tuple": lambda v: tuple(v.tolist()),
    "deque": lambda v: collections.deque(v.tolist()),
    "UserList": lambda v: collections.UserList(v.tolist()),
    "array('f')": lambda v: array.array("f", v.tolist()),
    "array('d')": lambda v: array.array("d", v.tolist()),
    "list of Decimal": lambda v: [Decimal(x) for x in v.tolist()],
    "pandas float32": pandas_indexed,
    "pandas float64": lambda v: pandas_indexed(v.astype(np.float64)),
}


@pytest.mark.parametrize("missing", POLICIES)
@pytest.mark.parametrize("conversion", list(CONVERSIONS))
@pytest.mark.parametrize("name", VARIED)
def test_every_input_type_gives_the_golden_bits(name, conversion, missing):
    case = BY_NAME[name]
    assert is_separate(case)
    series = CONVERSIONS[conversion](series_of(case))
    result = quorvil.compute(series, case.smooth, case.highpass, missing=missing)
    values = result.to_numpy() if isinstance(result, pd.Series) else result
    assert values.dtype == np.float32 and values.shape == (case.count,)
    assert np.isnan(values[:3]).all()
    assert_bits(expected_for(case, missing), values, "%s as %s" % (name, conversion))


INTEGER_AND_HALF = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32,
                    np.uint64, np.float16]


@pytest.mark.parametrize("dtype", INTEGER_AND_HALF, ids=lambda d: np.dtype(d).name)
def test_narrow_and_integer_dtypes_give_the_golden_bits(dtype):
    # Every separate-array case whose series this dtype holds exactly (small whole numbers:
    # the worked examples, constants, ramps, alternations).
    checked = 0
    for case in SEPARATE:
        series = series_of(case)
        if case.count < 4 or not np.isfinite(series).all():
            continue
        with np.errstate(over="ignore", invalid="ignore"):
            narrow = series.astype(dtype)
        if not np.array_equal(narrow.astype(np.float32).view(np.uint32), series.view(np.uint32)):
            continue
        result = quorvil.compute(narrow, case.smooth, case.highpass)
        assert_bits(expected_result(case)[3:], result[3:], "%s as %s" % (case.name, dtype))
        checked += 1
    assert checked >= 3, "too few golden cases are exact in %s" % np.dtype(dtype).name


def test_python_ints_and_fractions_give_the_golden_bits():
    for name in ("worked_impulse", "worked_step", "constant_100", "ramp_up"):
        case = BY_NAME[name]
        series = series_of(case)
        as_ints = [int(x) for x in series.tolist()]
        assert as_ints == series.tolist()
        as_fractions = [Fraction(x) for x in series.tolist()]
        mixed = [Fraction(x) if i % 2 else int(x) for i, x in enumerate(series.tolist())]
        for form, values in (("ints", as_ints), ("Fractions", as_fractions), ("mixed", mixed)):
            result = quorvil.compute(values, case.smooth, case.highpass)
            assert_bits(expected_result(case)[3:], result[3:], "%s as %s" % (name, form))


@pytest.mark.parametrize("missing", POLICIES)
@pytest.mark.parametrize("name", ["eustock_dax_10_40", "walk_1000", "nan_at_4", "nan_at_0",
                                  "worked_step"])
def test_every_prefix_is_the_golden_prefix(name, missing):
    # An output depends only on earlier inputs (under "skip" too), so a series cut after n
    # elements gives the first n outputs of the whole case: short series (0 to 4 elements)
    # included.
    case = BY_NAME[name]
    series = series_of(case)
    expected = expected_for(case, missing)
    for n in [n for n in list(range(0, 12)) + [31, 64, 257] if n <= case.count]:
        result = quorvil.compute(series[:n], case.smooth, case.highpass, missing=missing)
        assert result.shape == (n,)
        assert np.isnan(result[:3]).all()
        assert_bits(expected[:n], result, "%s cut at %d" % (name, n))


def test_in_place_differs_from_separate_arrays_as_in_the_golden_file():
    # Differential check of the two paths on the same values: they must agree up to index 3
    # and part from index 4 on, exactly as the same-array cases prescribe.
    for separate_name, same_name in (("worked_impulse", "worked_impulse_same_array"),
                                     ("worked_step", "worked_step_same_array")):
        separate, same = BY_NAME[separate_name], BY_NAME[same_name]
        data = series_of(separate)
        result = quorvil.compute(data, separate.smooth, separate.highpass)
        in_place = data.copy()
        quorvil.compute(in_place, same.smooth, same.highpass, out=in_place, missing="propagate")
        assert_bits(same.expected, in_place, same_name)
        assert result[3] == in_place[3]
        assert not np.array_equal(result[4:], in_place[4:])
        # Under "skip" the same array gets the outputs of two separate arrays.
        skipped = data.copy()
        quorvil.compute(skipped, same.smooth, same.highpass, out=skipped)
        assert_bits(result.view(np.uint32), skipped, same_name + " under skip")
