"""Bad arguments raise a clear exception before the library is called, and touch nothing."""

from __future__ import annotations

import array
import collections.abc
import re

import numpy as np
import pandas as pd
import pytest

import quorvil

GOOD = np.arange(16, dtype=np.float32) ** 2
N = len(GOOD)
INT32_MAX = 2 ** 31 - 1


class HugeSequence(collections.abc.Sequence):
    """Claims more elements than a 32-bit count holds; reading any element is a test failure."""

    def __len__(self):
        return INT32_MAX + 1

    def __getitem__(self, index):
        raise AssertionError("the length must be checked before any element is read")


def huge_view():
    # 2^31 elements that all share one float: no memory behind them.
    return np.lib.stride_tricks.as_strided(np.zeros(1, np.float32), shape=(INT32_MAX + 1,),
                                           strides=(0,))


BAD_SERIES = [
    # (series, exception, words the message must contain)
    (np.zeros((4, 4, 4), np.float32), ValueError, "one- or two-dimensional"),
    (np.zeros((N, 1, 1)), ValueError, "shape (16, 1, 1)"),
    (np.float32(1.0), ValueError, "got a single value (float32)"),
    (5.0, ValueError, "got a single value (float)"),
    ([[1.0, 2.0], [3.0, 4.0]], ValueError, "one-dimensional"),
    ([1.0, [2.0, 3.0], 4.0, 5.0], ValueError, "one-dimensional"),
    (pd.DataFrame({"a": GOOD, "b": list("abcdefghijklmnop")}), TypeError, "column 'b': "),
    (["1", "2", "3", "4"], TypeError, "got text"),
    ("1234", TypeError, "numbers"),
    (b"\x00\x00\x80\x3f" * 4, TypeError, "numbers"),
    (bytearray(16), TypeError, "numbers"),
    # A buffer of raw bytes is not 16 numbers from 0 to 255.
    (memoryview(b"\x00\x00\x80\x3f" * 4), TypeError, "memoryview of bytes (raw bytes)"),
    (memoryview(bytearray(16)), TypeError, "memoryview of bytearray (raw bytes)"),
    (None, TypeError, "series must be a sequence or an array of numbers, got None"),
    ([1.0, 2.0, "3", 4.0, object()], TypeError, "real numbers"),
    (np.ones(N, np.complex64), TypeError, "got complex numbers (dtype complex64)"),
    ([1 + 0j, 2, 3, 4], TypeError, "complex"),
    (np.ones(N, bool), TypeError, "got booleans"),
    ([True, False, True, False], TypeError, "got booleans"),
    (np.arange(N).astype("datetime64[D]"), TypeError, "got dates"),
    (np.arange(N).astype("timedelta64[s]"), TypeError, "timedelta64"),
    (array.array("u", "abcd"), TypeError, "real numbers"),
    (pd.Series(list("abcd")), TypeError, "element 0"),
    (pd.Series([True, False] * 4), TypeError, "pandas Series of booleans"),
    (pd.Series(pd.date_range("2000", periods=N)), TypeError, "datetime64"),
    (HugeSequence(), OverflowError, "2147483647"),
    (huge_view(), OverflowError, "2147483647"),
    (np.array([1.0, 2.0, 4e38, 3.0]), OverflowError, "element 2"),
    (np.array([1.0, -1e300, 2.0, 3.0]), OverflowError, "element 1"),
    ([1.0, 2.0, 3.0, 10 ** 400], OverflowError, "float32 range"),
    (iter(GOOD.tolist()), TypeError, "got an iterator (list_iterator)"),
    ((float(x) for x in GOOD), TypeError, "got an iterator (generator)"),
    (set(GOOD.tolist()), TypeError, "got set, which has no order"),
    (dict.fromkeys(GOOD.tolist()), TypeError, "got dict, which has no order"),
]


@pytest.mark.parametrize("series, error, words", BAD_SERIES,
                         ids=[type(s).__name__ + "-" + str(i) for i, (s, _, _) in
                              enumerate(BAD_SERIES)])
def test_bad_series(series, error, words):
    out = np.full(N, 42.0, dtype=np.float32)
    with pytest.raises(error, match=re.escape(words)):
        quorvil.compute(series, 10, 40)
    with pytest.raises(error, match=re.escape(words)):
        quorvil.compute(series, 10, 40, out=out)
    assert (out == 42.0).all(), "nothing may be written on error"


def test_values_at_the_edge_of_the_float32_range_are_accepted():
    # The largest float32, infinities and NaN are values, not errors; only a finite value that
    # would round to infinity is refused.
    edge = np.array([0.0, float(np.finfo(np.float32).max), -np.inf, np.nan, np.inf])
    result = quorvil.compute(edge, 10, 40)
    assert result.shape == (5,)


BAD_PERIODS = [
    (10.0, TypeError, "must be an integer, got float 10.0"),
    (np.float32(10), TypeError, "must be an integer"),
    ("10", TypeError, "must be an integer, got str '10'"),
    (None, TypeError, "must be an integer, got NoneType"),
    (True, TypeError, "got bool"),
    (np.bool_(True), TypeError, "got bool"),
    (10 + 0j, TypeError, "must be an integer"),
    (2 ** 31, ValueError, "must be at most 2147483647, got 2147483648"),
    (-(2 ** 31) - 1, ValueError, "must be at least 1, got -2147483649"),
    (np.int64(2 ** 40), ValueError, "must be at most 2147483647"),
    (np.uint64(2 ** 63), ValueError, "must be at most"),
    (10 ** 30, ValueError, "must be at most"),
    (0, ValueError, "must be at least 1, got 0"),
    (-5, ValueError, "must be at least 1, got -5"),
    (np.int32(-(2 ** 31)), ValueError, "must be at least 1, got -2147483648"),
]


@pytest.mark.parametrize("position", ["smooth_period", "high_pass_period"])
@pytest.mark.parametrize("period, error, words", BAD_PERIODS,
                         ids=[repr(p) for p, _, _ in BAD_PERIODS])
def test_bad_periods(position, period, error, words):
    periods = {"smooth_period": 10, "high_pass_period": 40, position: period}
    out = np.full(N, 42.0, dtype=np.float32)
    with pytest.raises(error, match=re.escape(position)) as raised:
        quorvil.compute(GOOD, periods["smooth_period"], periods["high_pass_period"], out=out)
    assert words in str(raised.value)
    assert (out == 42.0).all()


def test_periods_at_the_limits_are_accepted():
    for period in (1, INT32_MAX, np.int8(1), np.uint32(INT32_MAX)):
        assert quorvil.compute(GOOD, period, period).shape == (N,)


def read_only():
    out = np.zeros(N, np.float32)
    out.flags.writeable = False
    return out


BAD_OUT = [
    (list(GOOD), TypeError, "numpy array"),
    (pd.Series(np.zeros(N, np.float32)), TypeError, "numpy array"),
    (np.zeros(N, np.float64), TypeError, "float64"),
    (np.zeros(N, np.int32), TypeError, "int32"),
    (np.zeros(N, np.float16), TypeError, "float16"),
    (np.zeros(N, ">f4"), TypeError, "native byte order"),
    (np.zeros(N - 1, np.float32), ValueError, "out has 15 elements but series has 16"),
    (np.zeros(N + 1, np.float32), ValueError, "out has 17 elements but series has 16"),
    (np.zeros(0, np.float32), ValueError, "out has 0 elements"),
    (np.zeros((N, 1), np.float32), ValueError, "one-dimensional"),
    (np.zeros((2, N), np.float32), ValueError, "one-dimensional"),
    (np.zeros(2 * N, np.float32)[::2], ValueError, "C-contiguous"),
    (np.zeros((N, 2), np.float32)[:, 0], ValueError, "C-contiguous"),
    (np.zeros(N, np.float32)[::-1], ValueError, "C-contiguous"),
    (np.frombuffer(bytearray(4 * N + 1), np.float32, N, 1), ValueError, "aligned"),
    (read_only(), ValueError, "read-only"),
]


@pytest.mark.parametrize("out, error, words", BAD_OUT,
                         ids=["%s-%d" % (type(o).__name__, i) for i, (o, _, _) in
                              enumerate(BAD_OUT)])
def test_bad_out(out, error, words):
    series = GOOD.copy()
    with pytest.raises(error, match=re.escape(words)):
        quorvil.compute(series, 10, 40, out=out)
    assert np.array_equal(series, GOOD)


def test_out_is_keyword_only():
    with pytest.raises(TypeError):
        quorvil.compute(GOOD, 10, 40, np.zeros(N, np.float32))
