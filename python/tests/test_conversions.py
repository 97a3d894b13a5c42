"""The corners of turning a series into float32: masked arrays, values of every Python type at
the float32 range's edge and at rounding ties, infinities and NaN of every type.

Expected bits come from the golden vectors, or from the library itself (the raw call on the
float32 series the conversion must produce), never from compute(). Where a converted value is
missing (NaN, an infinity, a masked element), the cases run under missing="propagate", where
the golden vectors hold; what "skip" does with such bars is test_missing's.
"""

from __future__ import annotations

import collections
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import BY_NAME, assert_bits, expected_result, reference, series_of

DAX = BY_NAME["eustock_dax_10_40"]
FLOAT32_MAX = Fraction(int(np.finfo(np.float32).max))
# Values from here up round to infinity: halfway between the largest float32 and 2^128.
OVERFLOW_THRESHOLD = FLOAT32_MAX + Fraction(2 ** 103)
LONGDOUBLE_IS_WIDER = np.finfo(np.longdouble).max > np.finfo(np.float64).max


def raw(series32: np.ndarray, smooth: int, high_pass: int) -> np.ndarray:
    """What the library writes for a float32 series, called directly through ctypes."""
    return reference(series32, smooth, high_pass)


def with_value(case, index, value):
    """The case's series as a list of Python floats with one element replaced."""
    values = series_of(case).tolist()
    values[index] = value
    return values


# ------------------------------------------------------------------------------------------
# Masked arrays: a masked element is NaN; the data under the mask is never used.

def masked(case, index, hidden, dtype=np.float64):
    """The case's series with element `index` masked and `hidden` stored under the mask."""
    data = series_of(case).astype(dtype)
    mask = np.zeros(case.count, dtype=bool)
    if index is not None:
        data[index] = hidden
        mask[index] = True
    return np.ma.array(data, mask=mask)


MASKED = [
    # (id, masked array, expected output bits)
    ("nothing masked", lambda: np.ma.array(series_of(DAX)), lambda: expected_result(DAX)),
    ("all-false mask", lambda: masked(DAX, None, None), lambda: expected_result(DAX)),
    # The golden case has NaN at 4; under the mask lies a value that would overflow float32.
    ("masked at 4", lambda: masked(BY_NAME["nan_at_4"], 4, 1e300),
     lambda: expected_result(BY_NAME["nan_at_4"])),
    # series[0] is never read: its mask changes nothing.
    ("masked at 0", lambda: masked(BY_NAME["nan_at_0"], 0, -1e300),
     lambda: expected_result(BY_NAME["nan_at_0"])),
    ("float32 masked at 4", lambda: masked(BY_NAME["nan_at_4"], 4, 7.0, np.float32),
     lambda: expected_result(BY_NAME["nan_at_4"])),
    ("int64 masked at 6", lambda: masked(BY_NAME["worked_step"], 6, 2 ** 62, np.int64),
     lambda: raw(np.where(np.arange(12) == 6, np.nan, series_of(BY_NAME["worked_step"])),
                 10, 40).view(np.uint32)),
    ("Decimals masked at 4",
     lambda: np.ma.array([Decimal("1e400") if i == 4 else Decimal(float(x)) for i, x in
                          enumerate(series_of(BY_NAME["nan_at_4"]).tolist())],
                         mask=np.arange(60) == 4),
     lambda: expected_result(BY_NAME["nan_at_4"])),
]


@pytest.mark.parametrize("make, expected", [m[1:] for m in MASKED], ids=[m[0] for m in MASKED])
def test_masked_elements_are_nan(make, expected):
    series = make()
    before = (np.ma.getdata(series).copy(), np.ma.getmaskarray(series).copy())
    result = quorvil.compute(series, 10, 40, missing="propagate")
    assert type(result) is np.ndarray and result.dtype == np.float32
    assert np.isnan(result[:3]).all()
    assert_bits(expected()[3:], result[3:], "masked")
    # The caller's array, data and mask, is left as it was.
    assert np.array_equal(np.ma.getdata(series), before[0])
    assert np.array_equal(np.ma.getmaskarray(series), before[1])


def test_masked_array_into_out():
    case = BY_NAME["nan_at_4"]
    out = np.full(case.count, -1.0, dtype=np.float32)
    assert quorvil.compute(masked(case, 4, 1e30, np.float32), 10, 40, out=out,
                           missing="propagate") is out
    assert (out[:3] == -1.0).all()
    assert_bits(expected_result(case)[3:], out[3:], "masked into out")


@pytest.mark.parametrize("series, error, words", [
    (np.ma.array([True, False] * 4, mask=[0, 1] * 4), TypeError, "got booleans"),
    (np.ma.array(np.zeros((4, 4, 4)), mask=np.zeros((4, 4, 4))), ValueError,
     "one- or two-dimensional"),
    (np.ma.array([1.0, 2.0, 4e38, 3.0]), OverflowError, "element 2"),
], ids=["bool", "3-D", "overflow unmasked"])
def test_masked_arrays_are_checked_like_plain_ones(series, error, words):
    with pytest.raises(error, match=words):
        quorvil.compute(series, 10, 40)


# ------------------------------------------------------------------------------------------
# Infinities and NaN of every type pass through as values: the golden cases with them.

SPECIAL = [
    # (golden case, index, the value there in another type)
    ("posinf_at_1", 1, Decimal("Infinity")),
    ("neginf_at_3", 3, Decimal("-Infinity")),
    ("nan_at_4", 4, Decimal("NaN")),
    ("posinf_at_1", 1, np.longdouble("inf")),
    ("neginf_at_3", 3, -np.longdouble("inf")),
    ("nan_at_4", 4, np.longdouble("nan")),
    ("posinf_at_1", 1, float("inf")),
]


@pytest.mark.parametrize("name, index, value", SPECIAL,
                         ids=["%s-%s" % (s[0], type(s[2]).__name__) for s in SPECIAL])
@pytest.mark.parametrize("others", ["Decimal", "float"])
def test_infinities_and_nan_of_any_type_pass_through(name, index, value, others):
    case = BY_NAME[name]
    values = with_value(case, index, value)
    if others == "Decimal":  # an object array throughout
        values = [v if i == index else Decimal(v) for i, v in enumerate(values)]
    result = quorvil.compute(values, case.smooth, case.highpass, missing="propagate")
    assert_bits(expected_result(case)[3:], result[3:], "%s with %r" % (name, value))


# ------------------------------------------------------------------------------------------
# Finite values beyond the float32 range are refused whatever their type; values just inside
# it are not.

def beyond(value):
    # Among ordinary values, at index 3.
    return [1.0, 2.0, 3.0, value, 5.0, 6.0]


BEYOND = [
    # (id, series, the index the message must name)
    ("Decimal 1e400", beyond(Decimal("1e400")), 3),
    ("Decimal -1e400", beyond(Decimal("-1e400")), 3),
    ("Decimal 4e38", beyond(Decimal("4e38")), 3),
    ("Decimals only", [Decimal("1e400")] * 6, 0),
    ("Fraction 10**400", beyond(Fraction(10 ** 400)), 3),
    ("Fraction 4e38", beyond(Fraction(4 * 10 ** 38)), 3),
    ("Fraction at the threshold", beyond(OVERFLOW_THRESHOLD), 3),  # the tie goes to infinity
    ("Fraction just above", beyond(OVERFLOW_THRESHOLD + Fraction(1, 10 ** 9)), 3),
    ("int 10**400", beyond(10 ** 400), 3),
    ("int -(4e38)", beyond(-4 * 10 ** 38), 3),
    ("int at the threshold", beyond(int(OVERFLOW_THRESHOLD)), 3),
    ("float 1e300", beyond(1e300), 3),
    ("longdouble 1e300 among Decimals", [Decimal(1), Decimal(2), Decimal(3),
                                         np.longdouble("1e300"), Decimal(5), Decimal(6)], 3),
    ("pandas Series of Decimals", pd.Series(beyond(Decimal("1e400"))), 3),
]
if LONGDOUBLE_IS_WIDER:
    BEYOND += [
        ("longdouble 1e400 in a list", beyond(np.longdouble("1e400")), 3),
        ("longdouble 1e400 array", np.array(beyond(np.longdouble("1e400"))), 3),
        ("longdouble 1e400 among Decimals", [Decimal(1), Decimal(2), Decimal(3),
                                             np.longdouble("1e400"), Decimal(5), Decimal(6)], 3),
    ]


@pytest.mark.parametrize("series, index", [b[1:] for b in BEYOND], ids=[b[0] for b in BEYOND])
def test_a_finite_value_beyond_float32_is_refused(series, index):
    out = np.full(6, 42.0, dtype=np.float32)
    with pytest.raises(OverflowError, match=r"^series element %d \(.+\) is beyond the float32 "
                                            r"range$" % index):
        quorvil.compute(series, 10, 40, out=out)
    assert (out == 42.0).all()


JUST_INSIDE = [
    ("Fraction just below the threshold", OVERFLOW_THRESHOLD - Fraction(1, 10 ** 9)),
    ("int just below the threshold", int(OVERFLOW_THRESHOLD) - 1),
    ("Decimal of the largest float32", Decimal(int(FLOAT32_MAX))),
    ("negative Fraction just below", -(OVERFLOW_THRESHOLD - 1)),
]


@pytest.mark.parametrize("value", [j[1] for j in JUST_INSIDE], ids=[j[0] for j in JUST_INSIDE])
def test_values_just_inside_round_to_the_largest_float32(value):
    largest = np.float32(np.sign(float(value))) * np.finfo(np.float32).max
    series = [1.0, 2.0, 3.0, value, 5.0, 6.0, 7.0]
    expected = raw(np.array([1, 2, 3, largest, 5, 6, 7], dtype=np.float32), 10, 40)
    assert_bits(expected.view(np.uint32)[3:], quorvil.compute(series, 10, 40)[3:], "edge")


FLOAT32_MAX_AS_DOUBLE = float(FLOAT32_MAX)
THRESHOLD_AS_DOUBLE = float(OVERFLOW_THRESHOLD)  # a double: 2^128 - 2^103
FLOAT64_EDGES = [
    # (id, float64 values placed among ordinary ones)
    ("largest float32", [FLOAT32_MAX_AS_DOUBLE, -FLOAT32_MAX_AS_DOUBLE]),
    ("above the largest float32, below the threshold",
     [np.nextafter(FLOAT32_MAX_AS_DOUBLE, np.inf), -np.nextafter(THRESHOLD_AS_DOUBLE, 0)]),
    ("NaN among them", [np.nan, 1e38, -np.nan]),
    ("infinities", [np.inf, -np.inf, 3e38]),
    ("tiny and subnormal", [2.0 ** -149, 2.0 ** -150 * 3, -(2.0 ** -127), 5e-324]),
]


@pytest.mark.parametrize("values", [e[1] for e in FLOAT64_EDGES],
                         ids=[e[0] for e in FLOAT64_EDGES])
def test_float64_arrays_round_as_the_processor_rounds_them(values):
    series = np.array([1.0, 2.0, 3.0, *values, 5.0, 6.0, 4.0, 3.0])
    with np.errstate(over="ignore"):
        float32 = series.astype(np.float32)
    assert not np.isinf(float32[np.isfinite(series)]).any()
    expected = raw(float32, 10, 40)
    assert_bits(expected.view(np.uint32)[3:],
                quorvil.compute(series, 10, 40, missing="propagate")[3:], "float64")
    reversed_view = series[::-1]  # not contiguous: converted all the same
    assert_bits(raw(float32[::-1], 10, 40).view(np.uint32)[3:],
                quorvil.compute(reversed_view, 10, 40, missing="propagate")[3:],
                "reversed float64")


@pytest.mark.parametrize("value", [THRESHOLD_AS_DOUBLE, -THRESHOLD_AS_DOUBLE, 1e39])
def test_float64_values_that_round_to_infinity_are_refused(value):
    with pytest.raises(OverflowError, match=r"^series element 4 \(.+\) is beyond"):
        quorvil.compute(np.array([1.0, 2.0, 3.0, 4.0, value, 6.0]), 10, 40)


# ------------------------------------------------------------------------------------------
# Exact types round to the nearest float32 in one step. Rounding first to the nearest double
# and then to float32 goes wrong where that double lies exactly halfway between two float32
# values: each element below is the golden value moved past such a halfway point, towards the
# golden value, so its nearest float32 is the golden one, and ties-to-even would give the
# other neighbour.

def tie_next_to(x: np.float32):
    """For a golden value whose neighbours both have even bit patterns (x's is odd): the exact x
    and the point halfway to a neighbour, which ties-to-even rounds away from x. None else."""
    if not np.isfinite(x) or int(np.float32(x).view(np.uint32)) % 2 == 0:
        return None
    exact = Fraction(float(x))
    return exact, (exact + Fraction(float(np.nextafter(x, np.float32(np.inf))))) / 2


def decimal_of(value: Fraction) -> Decimal:
    # Exact: the denominator is a power of two, so the decimal expansion ends.
    digits = value.denominator.bit_length() - 1
    assert value.denominator == 2 ** digits
    return Decimal(value.numerator * 5 ** digits).scaleb(-digits)


TIES = [
    # (golden case, type, how far past the tie towards the golden value: a fraction of the
    #  distance, or for whole numbers one unit; always far below a double's spacing there, so
    #  that the value's nearest double is the tie)
    ("eustock_dax_10_40", Fraction, lambda exact, tie: tie + (exact - tie) / 2 ** 31),
    ("eustock_dax_10_40", Decimal, lambda exact, tie: tie + (exact - tie) / 2 ** 40),
    ("walk_subnormal", Fraction, lambda exact, tie: tie + (exact - tie) / 2 ** 80),
    ("walk_mixed_sign_tiny", Decimal, lambda exact, tie: tie + (exact - tie) / 2 ** 60),
    ("large_values_no_overflow", int, lambda exact, tie: tie + (1 if exact > tie else -1)),
]


@pytest.mark.parametrize("name, kind, past", TIES, ids=["%s-%s" % (t[0], t[1].__name__)
                                                         for t in TIES])
def test_exact_values_next_to_a_tie_round_to_their_nearest_float32(name, kind, past):
    case = BY_NAME[name]
    convert = {Fraction: Fraction, Decimal: decimal_of, int: int}[kind]
    values, moved = [], 0
    for x in series_of(case):
        found = tie_next_to(x)
        if found is None:
            values.append(convert(Fraction(float(x))) if np.isfinite(x) else float(x))
            continue
        exact, tie = found
        value = past(exact, tie)
        assert float(value) == float(tie)  # the nearest double is the tie
        values.append(convert(value))
        moved += 1
    assert moved >= 20, "too few golden values next to a tie"
    assert all(type(v) is type(values[0]) for v in values if isinstance(v, (Fraction, Decimal,
                                                                            int)))
    result = quorvil.compute(values, case.smooth, case.highpass)
    assert_bits(expected_result(case)[3:], result[3:], "%s near ties" % name)


# ------------------------------------------------------------------------------------------
# Bools among numbers are refused as bool arrays are.

@pytest.mark.parametrize("series, words", [
    ([0.0, True, 0.0, 0.0, 0.0], "got booleans (element 1 is True)"),
    ((0.0, 1.0, np.bool_(False), 2.0), "got booleans (element 2 is False)"),
    ([1, 2, 3, 4, False], "got booleans (element 4 is False)"),
    ([Decimal(1), True, Decimal(2), Decimal(3)], "got booleans (element 1 is True)"),
    ([True, True, True, True], "got booleans"),
    (pd.Series([0.0, True, 0.0, 0.0], dtype=object), "element 1 is bool True"),
    (collections.deque([0.0, 0.0, True, 0.0]), "got booleans (element 2 is True)"),
    (collections.UserList([1.0, 2.0, 3.0, np.bool_(True)]), "got booleans (element 3 is True)"),
    ([0.0, np.array(True), 0.0, 0.0], "got booleans (element 1 is array(True))"),
], ids=["list", "tuple-np.bool_", "ints", "Decimals", "only bools", "pandas objects", "deque",
        "UserList", "0-d bool array"])
def test_bools_among_numbers_are_refused(series, words):
    with pytest.raises(TypeError) as raised:
        quorvil.compute(series, 10, 40)
    assert words in str(raised.value)


def test_zero_dimensional_arrays_of_numbers_among_numbers_are_their_values():
    # What a bool among them is refused for; a number is taken as it is.
    values = with_value(DAX, 7, np.array(np.float32(series_of(DAX)[7])))
    values[9] = np.array(series_of(DAX)[9].item())  # float64
    assert_bits(expected_result(DAX)[3:], quorvil.compute(values, 10, 40)[3:], "0-d arrays")


# ------------------------------------------------------------------------------------------
# A signaling Decimal NaN is a NaN, as quiet ones are; float() alone would refuse it.

@pytest.mark.parametrize("value", [Decimal("sNaN"), Decimal("-sNaN"), Decimal("sNaN123")])
def test_a_signaling_decimal_nan_is_a_nan(value):
    case = BY_NAME["nan_at_4"]
    values = [value if i == 4 else Decimal(x) for i, x in enumerate(series_of(case).tolist())]
    result = quorvil.compute(values, case.smooth, case.highpass, missing="propagate")
    assert_bits(expected_result(case)[3:], result[3:], "sNaN at 4")
    assert values[4] is value  # the caller's list is left alone
