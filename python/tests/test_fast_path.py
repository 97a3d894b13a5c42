"""compute()'s fast path for plain float32 arrays against its general path and the golden bits.

The fast path takes a writable, aligned, C-contiguous float32 array (or a pandas Series holding
one) with int periods and the default policy straight to the library; the same values in any
other form (read-only, a float32 dtype carrying metadata, numpy integer periods) take the
general path. Both must give the golden bits (the compacted reference for a case with missing
bars), fill out= the same way and raise the same errors.
"""

from __future__ import annotations

import numpy as np
import pytest

import quorvil
import quorvil._convert
import pandas as pd

from support import (CASES, GUARD, GUARD_BITS, assert_bits, computable, expected_for,
                     expected_result, is_separate, series_of)

SEPARATE = [c for c in CASES if is_separate(c) and computable(c)]


def read_only(values):
    copy = values.copy()
    copy.flags.writeable = False
    return copy


def with_metadata(values):
    # Equal to float32, but not numpy's float32 dtype object itself.
    return values.astype(np.dtype(np.float32, metadata={"unit": "EUR"}))


GENERAL = {"read-only": read_only, "dtype with metadata": with_metadata}


@pytest.fixture
def general_path_refused(monkeypatch):
    """Makes the general path's conversion fail, so that only the fast path can succeed."""
    def refuse(series):
        raise AssertionError("the general path was taken")
    monkeypatch.setattr(quorvil._convert, "as_float32", refuse)


def test_plain_float32_arrays_take_the_fast_path(general_path_refused):
    for name in ("eustock_dax_10_40", "walk_1000"):
        case = next(c for c in CASES if c.name == name)
        result = quorvil.compute(series_of(case), case.smooth, case.highpass)
        assert_bits(expected_result(case)[3:], result[3:], name)
        out = np.empty(case.count, np.float32)
        assert quorvil.compute(series_of(case), case.smooth, case.highpass, out=out) is out
        assert_bits(expected_result(case)[3:], out[3:], name + " into out")
    for other in GENERAL.values():
        with pytest.raises(AssertionError, match="general path"):
            quorvil.compute(other(series_of(case)), case.smooth, case.highpass)
    with pytest.raises(AssertionError, match="general path"):
        quorvil.compute(series_of(case), np.int32(10), 40)  # not an int: the general path
    # A pandas Series of float32 takes the fast path too, and keeps its index and name.
    series = pd.Series(series_of(case), index=pd.date_range("2001-01-01", periods=case.count),
                       name="close")
    result = quorvil.compute(series, case.smooth, case.highpass)
    assert result.index is series.index and result.name == "close"
    assert_bits(expected_result(case)[3:], result.to_numpy()[3:], name + " as a Series")
    with pytest.raises(AssertionError, match="general path"):
        quorvil.compute(series.astype(np.float64), case.smooth, case.highpass)


@pytest.mark.parametrize("case", SEPARATE, ids=[c.name for c in SEPARATE])
def test_both_paths_give_the_golden_bits(case):
    expected = expected_for(case, "skip")
    fast = quorvil.compute(series_of(case), case.smooth, case.highpass)
    assert_bits(expected, fast, "fast path")
    assert np.isnan(fast[:3]).all() and fast.shape == (case.count,)
    for name, make in GENERAL.items():
        general = quorvil.compute(make(series_of(case)), case.smooth, case.highpass)
        assert_bits(fast.view(np.uint32), general, name)  # the warm-up NaNs included


@pytest.mark.parametrize("name", list(GENERAL))
def test_both_paths_fill_out_alike_between_guards(name):
    # out= a view between guards: the fast path writes every element of out, nothing else.
    for case in SEPARATE[:40]:
        fills = []
        for series in (series_of(case), GENERAL[name](series_of(case))):
            buffer = np.full(case.count + 2 * GUARD, GUARD_BITS, dtype=np.uint32)
            out = buffer.view(np.float32)[GUARD:GUARD + case.count]
            quorvil.compute(series, case.smooth, case.highpass, out=out)
            fills.append(buffer)
        expected = np.full(case.count + 2 * GUARD, GUARD_BITS, dtype=np.uint32)
        expected[GUARD:GUARD + case.count] = expected_for(case, "skip")
        assert_bits(expected, fills[0].view(np.float32), case.name + " fast")
        assert_bits(expected, fills[1].view(np.float32), case.name + " " + name)
