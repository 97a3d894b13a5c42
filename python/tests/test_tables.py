"""Many series in one call: every column of a DataFrame, a 2-D array or a grid is bit for bit
what the one-series compute() gives for it alone (which test_golden checks against the
reference), whatever the layout, dtype, shape and thread count."""

from __future__ import annotations

import ctypes
import doctest
import ctypes.util
import itertools
import multiprocessing
import os
import platform
import re
import sys

import numpy as np
import pandas as pd
import pytest

import quorvil
import quorvil._grid
from quorvil import _native, _tables
from support import CASES, assert_bits, computable, expected_for, is_separate, series_of

SMOOTH, HIGH_PASS = 10, 40
SEPARATE_CASES = [c for c in CASES if is_separate(c) and computable(c)]


def random_walks(count, series, seed=7):
    """float32 walks with the values that test a kernel's lanes: NaN, infinities, a flat
    stretch, subnormal steps, and values near the float32 limit, each in one series only."""
    rng = np.random.default_rng(seed)
    walks = 100.0 + np.cumsum(rng.standard_normal((count, series)), axis=0)
    walks = walks.astype(np.float32)
    if count > 8 and series > 5:
        walks[count // 2, 1] = np.nan
        walks[count // 3, 2] = np.inf
        walks[count // 3:, 3] = 7.0
        walks[:, 4] = np.float32(1e-42) * np.arange(count, dtype=np.float32)
        walks[count // 4, 5] = np.float32(3e38)
    return walks


def same_bits(expected, actual, what):
    expected = np.ascontiguousarray(expected, dtype=np.float32)
    actual = np.ascontiguousarray(actual, dtype=np.float32)
    assert expected.shape == actual.shape, (what, expected.shape, actual.shape)
    differ = np.flatnonzero(expected.view(np.uint32) != actual.view(np.uint32))
    assert differ.size == 0, "%s: %d element(s) differ, first at %d: expected %r, got %r" % (
        what, differ.size, differ[0], expected[differ[0]], actual[differ[0]])


def check_columns(frame_or_array, result, one_series, smooth=SMOOTH, high_pass=HIGH_PASS):
    """Column k of ``result`` against compute() of ``one_series(k)``."""
    values = result.to_numpy() if isinstance(result, pd.DataFrame) else result
    for k in range(values.shape[1]):
        same_bits(quorvil.compute(one_series(k), smooth, high_pass), values[:, k],
                  "column %d" % k)


WALKS = random_walks(700, 37)
LABELS = ["SYM%02d" % k for k in range(WALKS.shape[1])]

FRAMES = {
    # How frames are usually made; pandas keeps each a different way in memory.
    "from a C-ordered array": lambda: pd.DataFrame(WALKS, columns=LABELS),
    "from a Fortran-ordered array": lambda: pd.DataFrame(np.asfortranarray(WALKS),
                                                          columns=LABELS),
    "from a dict of columns": lambda: pd.DataFrame(dict(zip(LABELS, WALKS.T))),
    "float64": lambda: pd.DataFrame(WALKS.astype(np.float64), columns=LABELS),
    "a column slice": lambda: pd.DataFrame(WALKS, columns=LABELS).iloc[:, 3:30:2],
    "rows filtered": lambda: pd.DataFrame(WALKS, columns=LABELS).iloc[50::3],
    "mixed dtypes": lambda: pd.DataFrame({
        "f32": WALKS[:, 0], "f64": WALKS[:, 1].astype(np.float64) + 1e-9,
        "int": np.arange(WALKS.shape[0], dtype=np.int64) * 7919 % 1000,
        "nullable": pd.array(np.where(np.arange(WALKS.shape[0]) == 9, None,
                                      WALKS[:, 2].astype(np.float64)), dtype="Float64"),
        "big-endian": WALKS[:, 3].astype(">f4")}),
    "dates and a column MultiIndex": lambda: pd.DataFrame(
        WALKS[:, :6], index=pd.date_range("2020-01-01", periods=WALKS.shape[0], freq="B"),
        columns=pd.MultiIndex.from_product([["close", "open"], ["A", "B", "C"]],
                                           names=["field", "symbol"])),
    "duplicate labels": lambda: pd.DataFrame(WALKS[:, :4], columns=["x", "x", "y", "x"]),
    "one column": lambda: pd.DataFrame({"only": WALKS[:, 0]}),
    "no rows": lambda: pd.DataFrame(WALKS[:0], columns=LABELS),
    "three rows": lambda: pd.DataFrame(WALKS[:3], columns=LABELS),
    "four rows": lambda: pd.DataFrame(WALKS[:4], columns=LABELS),
    "no columns": lambda: pd.DataFrame(index=range(5)),
}


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("make", FRAMES.values(), ids=FRAMES.keys())
def test_frame_columns_are_one_series_results(make, threads):
    frame = make()
    before = frame.copy()
    result = quorvil.compute(frame, SMOOTH, HIGH_PASS, threads=threads)

    assert isinstance(result, pd.DataFrame)
    assert result.index.equals(frame.index) and result.columns.equals(frame.columns)
    assert result.columns.names == frame.columns.names
    assert (result.dtypes == np.float32).all()
    check_columns(frame, result, lambda k: frame.iloc[:, k])
    pd.testing.assert_frame_equal(frame, before)  # the input is left alone


class Subclass(np.ndarray):
    pass


def masked_walks():
    # Masked elements are NaN, whatever lies under the mask (here values beyond float32).
    walks = WALKS[:, 6:14].astype(np.float64)
    mask = np.arange(walks.size).reshape(walks.shape) % 97 == 5
    return np.ma.array(np.where(mask, 1e300, walks), mask=mask)


ARRAYS = {
    "C order": lambda: WALKS,
    "Fortran order": lambda: np.asfortranarray(WALKS),
    "every other row and third column": lambda: WALKS[::2, ::3],
    "later rows of a Fortran-ordered array": lambda: np.asfortranarray(WALKS)[100:],
    "reversed": lambda: WALKS[::-1, ::-1],
    "float64": lambda: WALKS.astype(np.float64),
    "int16": lambda: (WALKS[:, 6:] * 10).astype(np.int16),  # the walks without specials
    "big-endian": lambda: WALKS.astype(">f4"),
    "objects": lambda: WALKS[:20, :6].astype(object),
    "unaligned": lambda: np.frombuffer(b"\0" + WALKS[:50, :9].tobytes(), np.float32, offset=1)
    .reshape(50, 9),
    "broadcast": lambda: np.broadcast_to(WALKS[:, :1], (WALKS.shape[0], 5)),
    "masked": lambda: masked_walks(),
    "an ndarray subclass": lambda: WALKS[:40, :6].view(Subclass),
    "one series": lambda: WALKS[:, :1],
    "one row": lambda: WALKS[:1],
    "no rows": lambda: WALKS[:0],
    "three rows": lambda: WALKS[:3],
    "five rows": lambda: WALKS[:5],
    "no series": lambda: WALKS[:, :0],
}


@pytest.mark.parametrize("axis", [0, 1, -1])
@pytest.mark.parametrize("make", ARRAYS.values(), ids=ARRAYS.keys())
def test_array_series_are_one_series_results(make, axis):
    array = make()
    before = array.copy()
    time_axis = axis % 2
    bars, others = array.shape[time_axis], array.shape[1 - time_axis]
    if bars < 4 and others > bars:  # the other axis is surely the time axis
        with pytest.raises(ValueError, match="pass axis=%d$" % (1 - time_axis)):
            quorvil.compute(array, SMOOTH, HIGH_PASS, axis=axis, threads=3)
        return
    result = quorvil.compute(array, SMOOTH, HIGH_PASS, axis=axis, threads=3)

    assert isinstance(result, np.ndarray) and result.dtype == np.float32
    assert result.shape == array.shape
    as_columns = result if time_axis == 0 else result.T
    check_columns(array, as_columns,
                  lambda k: array[:, k] if time_axis == 0 else array[k])
    assert np.array_equal(array, before, equal_nan=array.dtype.kind == "f")


@pytest.mark.parametrize("settle", [True, 0, 5, 700, 10 ** 6])
def test_settle_blanks_each_series_as_compute_does_alone(settle):
    frame = pd.DataFrame(WALKS[:, :9], columns=LABELS[:9])
    result = quorvil.compute(frame, SMOOTH, HIGH_PASS, settle=settle)
    for k in range(9):
        same_bits(quorvil.compute(frame.iloc[:, k], SMOOTH, HIGH_PASS, settle=settle),
                  result.iloc[:, k], "column %d" % k)


@pytest.mark.parametrize("missing", ["skip", "propagate"])
@pytest.mark.parametrize("case", SEPARATE_CASES, ids=[c.name for c in SEPARATE_CASES])
def test_golden_cases_as_tables(case, missing):
    # Each golden series as a column beside copies of itself: the reference's bits in each.
    if case.count < 0:
        pytest.skip("a negative count cannot be a table's length")
    series = series_of(case)
    frame = pd.DataFrame({"a": series, "b": series, "c": series})
    result = quorvil.compute(frame, case.smooth, case.highpass, missing=missing)
    for column in frame:
        assert_bits(expected_for(case, missing), result[column].to_numpy(), column)


PERIODS = [1, 2, 5, 40, 2 ** 31 - 1]


def test_grid_of_a_series():
    series = pd.Series(WALKS[:, 0], index=pd.RangeIndex(5, 5 + 3 * WALKS.shape[0], 3),
                       name="close")
    smooth, high_pass = [10, 3, 10, 250], PERIODS
    result = quorvil.grid(series, smooth, high_pass)

    assert result.index.equals(series.index)
    assert result.columns.names == ["smooth_period", "high_pass_period"]
    assert list(result.columns) == list(itertools.product(smooth, high_pass))
    for (s, h) in itertools.product(set(smooth), high_pass):
        for k in np.flatnonzero([c == (s, h) for c in result.columns]):
            same_bits(quorvil.compute(series, s, h).to_numpy(), result.iloc[:, k].to_numpy(),
                      "pair (%d, %d)" % (s, h))


def test_grid_of_an_array_is_in_product_order():
    values = list(WALKS[:300, 0].astype(np.float64))  # any one-series input
    smooth, high_pass = range(2, 9, 3), np.array([40, 20], dtype=np.int64)
    result = quorvil.grid(values, smooth, high_pass, threads=2)
    assert isinstance(result, np.ndarray) and result.shape == (300, 6)
    for i, j in itertools.product(range(3), range(2)):
        same_bits(quorvil.compute(values, smooth[i], high_pass[j]), result[:, i * 2 + j],
                  "column %d" % (i * 2 + j))


def test_grid_of_a_frame_adds_the_frame_columns_as_a_level():
    frame = FRAMES["dates and a column MultiIndex"]()
    smooth, high_pass = [5, 10], [20, 40, 80]
    result = quorvil.grid(frame, smooth, high_pass, threads=3)

    assert result.index.equals(frame.index)
    assert result.columns.names == ["smooth_period", "high_pass_period", "field", "symbol"]
    assert list(result.columns) == [(s, h) + c for s, h in itertools.product(smooth, high_pass)
                                    for c in frame.columns]
    for s, h in itertools.product(smooth, high_pass):
        pd.testing.assert_index_equal(result[(s, h)].columns, frame.columns)
        check_columns(frame, result[(s, h)], lambda k: frame.iloc[:, k], s, h)


@pytest.mark.parametrize("axis", [0, 1])
def test_grid_of_a_2d_array_runs_pairs_then_series(axis):
    array = WALKS[:200, :7] if axis == 0 else np.ascontiguousarray(WALKS[:200, :7].T)
    smooth, high_pass = [3, 10], [20, 40]
    result = quorvil.grid(array, smooth, high_pass, axis=axis)
    columns = result if axis == 0 else result.T
    assert columns.shape == (200, 4 * 7)
    for p, (s, h) in enumerate(itertools.product(smooth, high_pass)):
        for k in range(7):
            one = array[:, k] if axis == 0 else array[k]
            same_bits(quorvil.compute(one, s, h), columns[:, p * 7 + k], "pair %d series %d"
                      % (p, k))


def test_threads_give_the_same_bits():
    # Enough work for many chunks of series and of pairs, with lanes left over in each; the
    # C-ordered walks are converted on the threads too.
    walks = random_walks(3001, 203, seed=11)
    smooth, high_pass = range(3, 12, 2), range(20, 100, 9)
    lanes = _native.kernel_lanes()
    assert len(_tables.plan(203, 1, 3001, 8, lanes)) > 4
    assert len(_tables.plan(1, 45, 3001, 8, lanes)) > 1
    assert len(_tables.plan(30, 6, 3001, 8, lanes)) > 1
    single = quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=1)
    grid_single = quorvil.grid(walks[:, 6], smooth, high_pass, threads=1)
    table_grid_single = quorvil.grid(walks[:, :30], [3, 10, 25], [20, 40], threads=1)
    # Fewer series than pairs: chunks of pairs, whose outputs are a pair's block apart.
    assert all(c.series == 3 and c.pairs < 36 for c in _tables.plan(3, 36, 3001, 8, lanes))
    few_series = quorvil.grid(walks[:, :3], range(3, 12), [20, 40, 60, 80], threads=8)
    for p, (s, h) in enumerate(itertools.product(range(3, 12), [20, 40, 60, 80])):
        check_columns(walks, few_series[:, p * 3:(p + 1) * 3], lambda k: walks[:, k], s, h)
    for threads in [2, 3, 8, 64, None]:
        same_bits(single, quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=threads),
                  "threads=%r" % threads)
        same_bits(grid_single, quorvil.grid(walks[:, 6], smooth, high_pass, threads=threads),
                  "grid, threads=%r" % threads)
        same_bits(table_grid_single, quorvil.grid(walks[:, :30], [3, 10, 25], [20, 40],
                                                  threads=threads),
                  "grid of a table, threads=%r" % threads)
    check_columns(walks, single, lambda k: walks[:, k])
    for p, (s, h) in enumerate(itertools.product([3, 10, 25], [20, 40])):
        check_columns(walks, table_grid_single[:, p * 30:(p + 1) * 30], lambda k: walks[:, k],
                      s, h)


# x86-64 glibc's rounding modes (fenv.h): the caller's floating-point state that the library
# must not compute in.
ROUNDING = {"upward": 0x800, "downward": 0x400, "toward zero": 0xC00}


@pytest.mark.skipif(not (sys.platform.startswith("linux") and platform.machine() == "x86_64"),
                    reason="rounding modes set through x86-64 glibc's fesetround")
@pytest.mark.parametrize("mode", ROUNDING.values(), ids=ROUNDING.keys())
def test_the_callers_rounding_mode_changes_nothing(mode):
    # float32 rows, read where they lie: no numpy arithmetic runs in the changed mode, only the
    # library, on the calling thread (threads=1) or on it and the pool's (threads=4).
    walks = np.asfortranarray(random_walks(600, 40, seed=9))
    expected = quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=1)
    grid_expected = quorvil.grid(walks[:, 7], [3, 10], [20, 40], threads=1)
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    default = libm.fegetround()
    assert libm.fesetround(mode) == 0 and libm.fegetround() == mode
    try:
        in_mode = [quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=t) for t in (1, 4)]
        grid_in_mode = quorvil.grid(walks[:, 7], [3, 10], [20, 40], threads=1)
    finally:
        libm.fesetround(default)
    for result in in_mode:
        same_bits(expected, result, "rounding mode %#x" % mode)
    same_bits(grid_expected, grid_in_mode, "grid, rounding mode %#x" % mode)


@pytest.mark.parametrize("series, pairs, count", [
    (1, 1, 10), (2000, 1, 2500), (1, 64, 20000), (203, 45, 3001), (3, 100, 5000),
    (100, 3, 5000), (9, 9, 100000), (7, 1, 3), (0, 4, 100), (5, 0, 100)])
@pytest.mark.parametrize("threads", [1, 2, 8, 15])
@pytest.mark.parametrize("lanes", [1, 2, 4, 8])
def test_chunks_cover_every_output_once(series, pairs, count, threads, lanes):
    # Each chunk is one call over a rectangle of series and pairs; every chunk starts on a
    # multiple of the lanes.
    seen = np.zeros((pairs, series), dtype=np.int64)
    chunks = _tables.plan(series, pairs, count, threads, lanes)
    for chunk in chunks:
        assert chunk.series >= 1 and chunk.pairs >= 1
        assert chunk.first_series % lanes == 0 and chunk.first_pair % lanes == 0
        seen[chunk.first_pair:chunk.first_pair + chunk.pairs,
             chunk.first_series:chunk.first_series + chunk.series] += 1
    assert (seen == 1).all()
    if threads == 1:
        assert len(chunks) == min(1, series * pairs)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no affinity masks here")
def test_threads_none_is_at_most_the_cores_the_process_may_run_on():
    # Not os.cpu_count(): a process pinned to two processors (taskset, a container's cpuset)
    # gets at most two threads; hyperthreads of one core count once; a large table gets every
    # core of up to four and half of more, a small one a thread.
    allowed = os.sched_getaffinity(0)
    big = 10 ** 9
    try:
        os.sched_setaffinity(0, sorted(allowed)[:2])
        assert 1 <= _tables.threads_for(None, big) <= min(2, len(allowed))
        assert _tables.physical_cores() <= 2
    finally:
        os.sched_setaffinity(0, allowed)
    cores = _tables.physical_cores()
    assert cores <= len(allowed)
    assert _tables.threads_for(None, big) == _tables.thread_limit(cores) <= cores
    assert [_tables.thread_limit(n) for n in (1, 2, 3, 4, 5, 8, 15, 64)] == [1, 2, 3, 4, 4, 4, 8, 32]
    assert _tables.threads_for(None, 100 * 20) == 1
    assert _tables.threads_for(3, 100 * 20) == 3


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork here")
def test_a_forked_child_computes_on_threads_of_its_own():
    # The parent's pool has threads; the child inherits the pool but none of them.
    walks = random_walks(2000, 120, seed=4)
    parent = quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=4)
    context = multiprocessing.get_context("fork")
    with context.Pool(1) as pool:
        child = pool.apply_async(quorvil.compute, (walks, SMOOTH, HIGH_PASS),
                                 {"threads": 4}).get(timeout=120)
    same_bits(parent, child, "forked child")


BAD_CALLS = [
    # (call, exception, words the message must contain)
    (lambda: quorvil.compute(np.zeros((3, 4, 5)), 10, 40), ValueError, "shape (3, 4, 5)"),
    (lambda: quorvil.grid(np.zeros((3, 4, 5)), [10], [40]), ValueError,
     "one- or two-dimensional"),
    (lambda: quorvil.grid(WALKS[:, 0], [], [40]), ValueError, "smooth_periods is empty"),
    (lambda: quorvil.grid(WALKS[:, 0], [10], ()), ValueError, "high_pass_periods is empty"),
    (lambda: quorvil.grid(WALKS[:, 0], [10, 2.5], [40]), TypeError,
     "smooth_periods[1] must be an integer, got float 2.5"),
    (lambda: quorvil.grid(WALKS[:, 0], [10], np.array([40.0])), TypeError,
     "high_pass_periods[0] must be an integer"),
    (lambda: quorvil.grid(WALKS[:, 0], "10", [40]), TypeError, "smooth_periods"),
    (lambda: quorvil.grid(WALKS[:, 0], [10], None), TypeError, "high_pass_periods"),
    (lambda: quorvil.grid(WALKS[:, 0], [10], [True]), TypeError, "got bool"),
    (lambda: quorvil.grid(WALKS[:, 0], [10], [2 ** 31]), ValueError,
     "high_pass_periods[0] must be at most 2147483647, got 2147483648"),
    (lambda: quorvil.grid(WALKS[:, 0], [10, 0], [40]), ValueError,
     "smooth_periods[1] must be at least 1, got 0"),
    (lambda: quorvil.grid(WALKS, [10], [40, -3]), ValueError,
     "high_pass_periods[1] must be at least 1, got -3"),
    (lambda: quorvil.compute(WALKS, 10.0, 40), TypeError, "smooth_period must be an integer"),
    (lambda: quorvil.compute(WALKS, 10, -2 ** 31 - 1), ValueError,
     "high_pass_period must be at least 1, got -2147483649"),
    (lambda: quorvil.compute(pd.DataFrame(WALKS), 0, 40), ValueError,
     "smooth_period must be at least 1, got 0"),
    (lambda: quorvil.compute(WALKS, 10, 40, threads=0), ValueError,
     "threads must be a positive integer or None, got 0"),
    (lambda: quorvil.grid(WALKS, [10], [40], threads=-1), ValueError, "got -1"),
    (lambda: quorvil.compute(WALKS, 10, 40, threads=2.0), TypeError, "got float 2.0"),
    (lambda: quorvil.compute(WALKS, 10, 40, threads=True), TypeError, "got bool"),
    (lambda: quorvil.compute(WALKS[:, 0], 10, 40, threads=0), ValueError, "threads"),
    (lambda: quorvil.compute(WALKS, 10, 40, axis=2), ValueError, "axis 2 is out of range"),
    (lambda: quorvil.compute(WALKS, 10, 40, axis=1.0), TypeError, "axis must be an integer"),
    (lambda: quorvil.compute(WALKS[:, 0], 10, 40, axis=1), ValueError, "axis 1"),
    (lambda: quorvil.compute(pd.DataFrame(WALKS), 10, 40, axis=1), ValueError,
     "a DataFrame's series are its columns"),
    (lambda: quorvil.compute(WALKS, 10, 40, out=np.empty_like(WALKS)), ValueError,
     "out is for one series"),
    (lambda: quorvil.compute(WALKS, 10, 40, settle=-1), ValueError, "cannot be negative"),
    (lambda: quorvil.compute(pd.DataFrame(WALKS), 10, 40, settle=2.5), TypeError,
     "settle must be True, False or a number of bars"),
    (lambda: quorvil.compute(np.array([[1.0, 2.0], [5e38, 3.0], [1.0, 1.0]]), 10, 40),
     OverflowError, "column 0: series element 1 (5e+38) is beyond the float32 range"),
    (lambda: quorvil.compute(np.array([[1.0, 2.0, 0, 0], [5e38, 3.0, 0, 0], [1.0, 1.0, 0, 0]]),
                             10, 40, axis=1), OverflowError, "row 1: series element 0"),
    (lambda: quorvil.compute(np.array([["1", "2"], ["3", "4"]]), 10, 40), TypeError, "text"),
    (lambda: quorvil.compute(np.ones((5, 2), bool), 10, 40), TypeError, "booleans"),
    (lambda: quorvil.compute(np.array([[1, 2], [3, "4"]], dtype=object), 10, 40),
     TypeError, "column 1: series must hold real numbers; element 1 is str '4'"),
    # Laid out the other way round: three series of 1500 bars down 1500 columns of 3.
    (lambda: quorvil.compute(np.zeros((3, 1500)), 10, 40), ValueError,
     "series along axis 0 have 3 bars, too few for any output (at least 4), and there are "
     "1500 of them: if each row is a series, pass axis=1"),
    (lambda: quorvil.compute(np.zeros((1500, 2)), 10, 40, axis=1), ValueError,
     "series along axis 1 have 2 bars, too few for any output (at least 4), and there are "
     "1500 of them: if each column is a series, pass axis=0"),
    (lambda: quorvil.grid(np.zeros((1, 9)), [10], [40]), ValueError, "pass axis=1"),
    (lambda: quorvil.compute(pd.DataFrame({"a": [1.0, 2.0], "when": pd.date_range(
        "2000", periods=2)}), 10, 40), TypeError, "column 'when'"),
    (lambda: quorvil.grid(pd.DataFrame({"a": [1.0, 2.0], "b": [True, False]}), [10], [40]),
     TypeError, "column 'b'"),
]


@pytest.mark.parametrize("call, error, words", BAD_CALLS, ids=range(len(BAD_CALLS)))
def test_bad_arguments(call, error, words):
    with pytest.raises(error, match=re.escape(words)):
        call()


def test_a_bad_value_deep_in_a_large_table_names_its_series():
    # Found by a worker thread, in a chunk other than the first, and reported as compute()
    # reports it for that series alone.
    walks = random_walks(2000, 300).astype(np.float64)
    walks[1234, 271] = -1e300
    with pytest.raises(OverflowError, match=re.escape(
            "column 271: series element 1234 (-1e+300) is beyond the float32 range")):
        quorvil.compute(walks, SMOOTH, HIGH_PASS, threads=4)


def test_the_grid_docstring_example_holds():
    failures, attempted = doctest.testmod(quorvil._grid)
    assert attempted > 0 and failures == 0
