"""Missing bars (NaN of any payload, infinities, pandas NA, None, masked elements) under each
policy, in every kind of table: each series bit for bit against the library's Quorvil() over
the series with its missing bars removed ("skip"), over the series as it is ("propagate"), or
the error naming the first missing bar ("raise"). The compaction is written in the tests
(support.compacted_reference), apart from the package's code."""

from __future__ import annotations

import itertools
import os
import re

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import assert_bits, compacted_reference, reference

BARS = 640
DATES = pd.bdate_range("2020-01-01", periods=BARS)
HOLIDAYS = [17, 18, 250, 251, 252, 400]  # rows where one exchange is closed
NAN_BITS = {"negative NaN": 0xFFC00000, "signalling NaN": 0x7F800001,
            "NaN with a payload": 0x7FC12345}


def base_universe():
    """float32 closes of the symbols, with a story each; the first (clean) has no gaps."""
    rng = np.random.default_rng(2024)
    walks = (100.0 + np.cumsum(rng.standard_normal((BARS, 11)), axis=0)).astype(np.float32)
    columns = ["clean", "late listing", "delisted", "holidays", "scattered", "an infinity",
               "NaN payloads", "all missing", "three present", "four present", "first bar"]
    w = dict(zip(columns, walks.T.copy()))
    w["late listing"][:300] = np.nan
    w["delisted"][-200:] = np.nan
    w["holidays"][HOLIDAYS] = np.nan
    w["scattered"][rng.choice(BARS, BARS // 100, replace=False)] = np.nan
    w["an infinity"][100] = np.inf
    w["an infinity"][400] = -np.inf
    for at, bits in zip((5, 50, 500), NAN_BITS.values()):
        w["NaN payloads"].view(np.uint32)[at] = bits
    w["all missing"][:] = np.nan
    w["three present"][np.arange(BARS) % 250 != 7] = np.nan
    w["four present"][np.arange(BARS) % 160 != 3] = np.nan
    w["first bar"][0] = np.nan
    return columns, np.column_stack([w[c] for c in columns])


COLUMNS, WALKS = base_universe()
with np.errstate(invalid="ignore"):  # the signalling NaN, quieted
    WIDE = WALKS.astype(np.float64)
FIRST_MISSING = {c: int(np.flatnonzero(~np.isfinite(WALKS[:, k]))[0])
                 for k, c in enumerate(COLUMNS) if not np.isfinite(WALKS[:, k]).all()}


def nullable(walks, dtype):
    # A NaN becomes NA; an infinity is a value of a nullable column, and stays.
    return pd.DataFrame({c: pd.array(np.where(np.isnan(walks[:, k]), None, walks[:, k]),
                                     dtype=dtype) for k, c in enumerate(COLUMNS)}, index=DATES)


FRAMES = {
    # The ways frames are made, each laid out differently in memory.
    "float32 from a C-ordered array (time-major)": lambda: pd.DataFrame(WALKS, index=DATES,
                                                                        columns=COLUMNS),
    "float32 from a dict of columns": lambda: pd.DataFrame(dict(zip(COLUMNS, WALKS.T)),
                                                           index=DATES),
    "float64": lambda: pd.DataFrame(WIDE, index=DATES, columns=COLUMNS),
    "rows filtered": lambda: pd.DataFrame(WALKS, index=DATES, columns=COLUMNS).iloc[::2],
    # Infinities are not NA in a nullable column, so those go in as they are.
    "nullable Float64": lambda: nullable(WIDE, "Float64"),
    "nullable Float32": lambda: nullable(WALKS, "Float32"),
    "objects with None": lambda: pd.DataFrame(
        {c: [None if not np.isfinite(x) and not np.isinf(x) else float(x) for x in WALKS[:, k]]
         for k, c in enumerate(COLUMNS)}, index=DATES, dtype=object),
}


def expected_column(values, policy, smooth=10, high_pass=40, blank=0):
    if policy == "skip":
        return compacted_reference(values, smooth, high_pass, blank)
    result = reference(values, smooth, high_pass)
    result[:blank] = np.nan
    return result


def float32_of(frame):
    """The frame's values as compute() must read them (a missing value NaN)."""
    wide = np.column_stack([np.array([np.nan if v is None or v is pd.NA else v
                                      for v in frame.iloc[:, k]], dtype=np.float64)
                            for k in range(frame.shape[1])])
    with np.errstate(invalid="ignore"):
        return wide.astype(np.float32)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("policy", ["skip", "propagate"])
@pytest.mark.parametrize("make", FRAMES.values(), ids=FRAMES.keys())
def test_frames(make, policy, threads):
    frame = make()
    values = float32_of(frame)
    result = quorvil.compute(frame, 10, 40, missing=policy, threads=threads)
    assert result.index is frame.index and list(result.columns) == COLUMNS
    assert (result.dtypes == np.float32).all()
    for k, column in enumerate(COLUMNS):
        assert_bits(expected_column(values[:, k], policy).view(np.uint32),
                    result[column].to_numpy(), "%s, %s" % (column, policy))
    if policy == "skip":
        # Missing bars give NaN; so do a late listing's own first three bars.
        late = result["late listing"].to_numpy()
        listed = int(np.flatnonzero(np.isfinite(values[:, 1]))[0])
        assert np.isnan(late[:listed + 3]).all() and np.isfinite(late[listed + 3:]).all()
        for k, column in enumerate(COLUMNS):  # a warm-up of its own: three present bars
            present = int(np.isfinite(values[:, k]).sum())
            assert np.isfinite(result[column]).sum() == max(present - 3, 0), column


@pytest.mark.parametrize("make", FRAMES.values(), ids=FRAMES.keys())
def test_raise_names_the_first_column_and_bar(make):
    frame = make()
    first = COLUMNS[1]  # the first column with a missing bar
    row = int(np.flatnonzero(np.isnan(float32_of(frame)[:, 1]))[0])
    with pytest.raises(ValueError, match="^%s$" % re.escape(
            "column %r: missing value (NaN) at index %s (position %d)"
            % (first, frame.index[row].strftime("%Y-%m-%d"), row))):
        quorvil.compute(frame, 10, 40, missing="raise")
    clean = frame[["clean"]]
    assert_bits(reference(float32_of(clean)[:, 0], 10, 40).view(np.uint32),
                quorvil.compute(clean, 10, 40, missing="raise")["clean"].to_numpy(), "clean")


ARRAYS = {
    # (array, time axis); the series are WALKS' columns in each.
    "C order, axis 0": lambda: (WALKS, 0),
    "Fortran order, axis 0": lambda: (np.asfortranarray(WALKS), 0),
    "one series per row, axis 1": lambda: (np.ascontiguousarray(WALKS.T), 1),
    "Fortran order, axis 1": lambda: (np.asfortranarray(WALKS.T), 1),
    "float64, axis 0": lambda: (WIDE, 0),
    "float64 rows, axis 1": lambda: (np.ascontiguousarray(WIDE.T), 1),
    "reversed symbols": lambda: (WALKS[:, ::-1], 0),
    "masked, axis 1": lambda: (np.ma.masked_invalid(np.ascontiguousarray(WALKS.T)), 1),
}


@pytest.mark.parametrize("policy", ["skip", "propagate"])
@pytest.mark.parametrize("make", ARRAYS.values(), ids=ARRAYS.keys())
def test_arrays_on_both_axes(make, policy):
    array, axis = make()
    series = array if axis == 0 else array.T
    with np.errstate(invalid="ignore"):
        values = np.ma.filled(series.astype(np.float32), np.nan)
    for threads in (1, 3):
        result = quorvil.compute(array, 10, 40, axis=axis, missing=policy, threads=threads)
        assert result.shape == array.shape and result.dtype == np.float32
        columns = result if axis == 0 else result.T
        for k in range(values.shape[1]):
            assert_bits(expected_column(values[:, k], policy).view(np.uint32), columns[:, k],
                        "series %d, %s" % (k, policy))


def test_raise_on_arrays_names_the_series_and_position():
    with pytest.raises(ValueError, match=r"^column 1: missing value \(NaN\) at position 0$"):
        quorvil.compute(WALKS, 10, 40, missing="raise")
    rows = np.ascontiguousarray(WALKS[:, [0, 5]].T)
    with pytest.raises(ValueError, match=r"^row 1: missing value \(inf\) at position 100$"):
        quorvil.compute(rows, 10, 40, axis=1, missing="raise")


@pytest.mark.parametrize("settle", [2, 3, 4, 50, 310, BARS + 5])
@pytest.mark.parametrize("policy", ["skip", "propagate"])
def test_settle_counts_from_each_series_first_present_bar(policy, settle):
    frame = FRAMES["float32 from a dict of columns"]()
    result = quorvil.compute(frame, 10, 40, settle=settle, missing=policy)
    single = quorvil.compute(frame["late listing"], 10, 40, settle=settle, missing=policy)
    for k, column in enumerate(COLUMNS):
        assert_bits(expected_column(WALKS[:, k], policy, blank=settle).view(np.uint32),
                    result[column].to_numpy(), "%s settle=%d" % (column, settle))
    assert_bits(expected_column(WALKS[:, 1], policy, blank=settle).view(np.uint32),
                single.to_numpy(), "one series, settle=%d" % settle)


@pytest.mark.parametrize("policy", ["skip", "propagate"])
def test_grids_of_a_frame_and_of_a_series(policy):
    frame = FRAMES["float64"]()
    smooth, high_pass = [5, 10], [20, 40, 80]
    result = quorvil.grid(frame, smooth, high_pass, missing=policy, threads=3)
    one = quorvil.grid(frame["holidays"], smooth, high_pass, missing=policy)
    rows = quorvil.grid(np.ascontiguousarray(WALKS.T), smooth, high_pass, axis=1,
                        missing=policy)
    for p, (s, h) in enumerate(itertools.product(smooth, high_pass)):
        for k, column in enumerate(COLUMNS):
            expected = expected_column(WALKS[:, k], policy, s, h).view(np.uint32)
            assert_bits(expected, result[(s, h, column)].to_numpy(), "%s (%d, %d)" % (
                column, s, h))
            assert_bits(expected, rows[p * len(COLUMNS) + k], "row %d (%d, %d)" % (k, s, h))
        assert_bits(expected_column(WALKS[:, 3], policy, s, h).view(np.uint32),
                    one[(s, h)].to_numpy(), "one series (%d, %d)" % (s, h))
    with pytest.raises(ValueError, match=r"^column 'late listing': missing value \(NaN\) at "
                                         r"index 2020-01-01 \(position 0\)$"):
        quorvil.grid(frame, smooth, high_pass, missing="raise")


SERIES = {
    "a Series with dates": lambda v: pd.Series(v, index=DATES, name="x"),
    "float64 array": lambda v: np.where(np.isnan(v), np.nan, v).astype(np.float64),
    "list with None": lambda v: [None if np.isnan(x) else float(x) for x in v],
    "masked array": lambda v: np.ma.masked_invalid(v),
    "nullable Float64": lambda v: pd.Series(pd.array(np.where(np.isnan(v), None, v),
                                                     dtype="Float64"), index=DATES),
}


@pytest.mark.parametrize("column", ["late listing", "holidays", "an infinity", "NaN payloads",
                                    "first bar", "four present"])
@pytest.mark.parametrize("form", list(SERIES))
def test_one_series_in_every_form(form, column):
    values = WALKS[:, COLUMNS.index(column)]
    series = SERIES[form](values)
    for policy in ("skip", "propagate"):
        result = np.asarray(quorvil.compute(series, 10, 40, missing=policy))
        assert_bits(expected_column(values, policy).view(np.uint32), result, policy)
    first = int(np.flatnonzero(~np.isfinite(values))[0])
    where = ("index %s (position %d)" % (DATES[first].strftime("%Y-%m-%d"), first)
             if isinstance(series, pd.Series) else "position %d" % first)
    with pytest.raises(ValueError, match=re.escape(where) + "$"):
        quorvil.compute(series, 10, 40, missing="raise")


def test_raise_leaves_out_alone():
    out = np.full(BARS, 7.0, dtype=np.float32)
    with pytest.raises(ValueError, match="position 100"):
        quorvil.compute(WALKS[:, 5].copy(), 10, 40, out=out, missing="raise")
    assert (out == np.float32(7.0)).all()


@pytest.mark.parametrize("call", [
    lambda m: quorvil.compute(WALKS[:, 0], 10, 40, missing=m),
    lambda m: quorvil.compute(WALKS, 10, 40, missing=m),
    lambda m: quorvil.grid(WALKS[:, 0], [10], [40], missing=m),
    lambda m: quorvil.Stream(10, 40, missing=m),
], ids=["compute", "compute of a table", "grid", "Stream"])
@pytest.mark.parametrize("bad", ["Skip", "ignore", None, 1, True])
def test_an_unknown_policy_is_refused(call, bad):
    with pytest.raises(ValueError, match=re.escape(
            "missing must be 'skip', 'propagate' or 'raise', got %r" % (bad,))):
        call(bad)


def test_skip_is_computing_without_those_bars():
    # The rule as the README states it, on a frame: dropping the missing rows of a column and
    # computing it gives the same numbers at those rows.
    frame = FRAMES["float64"]()
    result = quorvil.compute(frame, 10, 40)
    for column in ["late listing", "holidays", "scattered"]:
        present = frame[column].dropna()
        alone = quorvil.compute(present, 10, 40)
        assert_bits(alone.to_numpy().view(np.uint32), result[column][present.index].to_numpy(),
                    column)


@pytest.mark.skipif(not os.environ.get("QUORVIL_KERNEL"), reason="no kernel forced")
def test_the_forced_kernel_is_the_one_that_runs():
    # Under python.kernel.<name>: the test libraries run the kernel named, with its lanes.
    assert quorvil._native.function("QuorvilKernelName")().decode() == os.environ[
        "QUORVIL_KERNEL"]
    assert quorvil._native.kernel_lanes() >= 1
