"""What compute() hands back for each kind of argument: pandas, warm-up, out=, periods."""

from __future__ import annotations

import doctest

import numpy as np
import pandas as pd
import pytest

import quorvil
import quorvil._compute
from support import BY_NAME, assert_bits, compacted_reference, expected_result, floats, series_of

DAX = BY_NAME["eustock_dax_10_40"]


@pytest.mark.parametrize("index", [
    pd.date_range("1991-06-28", periods=DAX.count, freq="B"),
    pd.Index(["bar%04d" % i for i in range(DAX.count)]),
    pd.RangeIndex(1000, 1000 + 3 * DAX.count, 3),
    pd.Index(np.linspace(1991.5, 1998.6, DAX.count)),
], ids=["dates", "labels", "range-with-step", "fractional-years"])
def test_pandas_series_keeps_index_and_name(index):
    series = pd.Series(series_of(DAX).astype(np.float64), index=index, name="DAX close")
    result = quorvil.compute(series, DAX.smooth, DAX.highpass)

    assert isinstance(result, pd.Series)
    assert result.index.equals(index) and result.index.dtype == index.dtype
    assert result.name == "DAX close"
    assert result.dtype == np.float32
    assert result.iloc[:3].isna().all()
    assert_bits(expected_result(DAX)[3:], result.to_numpy()[3:], "pandas")


def test_pandas_series_cut_from_a_frame_keeps_its_labels():
    # The usual path: a column of a frame, filtered, so the index has gaps and starts late.
    frame = pd.DataFrame({"year": np.arange(DAX.count), "DAX": series_of(DAX)})
    column = frame["DAX"].iloc[100:]
    result = quorvil.compute(column, DAX.smooth, DAX.highpass)
    assert list(result.index[:3]) == [100, 101, 102]
    assert result.name == "DAX"
    assert_bits(quorvil.compute(column.to_numpy(), DAX.smooth, DAX.highpass).view(np.uint32),
                result.to_numpy(), "frame column vs its values")


@pytest.mark.parametrize("dtype", ["Float64", "Float32"])
def test_pandas_nullable_dtypes(dtype):
    # A missing value of a nullable column is a missing bar: left out under "skip", a NaN to
    # the library under "propagate" (from the first index that reads it on, the output is NaN,
    # as in the golden case with a NaN at index 4), named under "raise".
    case = BY_NAME["nan_at_4"]
    values = series_of(case).astype(np.float64)
    assert np.isnan(values[4]) and np.isfinite(np.delete(values, 4)).all()
    nullable = pd.Series(pd.array(np.where(np.isnan(values), None, values), dtype=dtype),
                         index=pd.date_range("2024-01-01", periods=case.count))
    assert nullable.isna().sum() == 1
    result = quorvil.compute(nullable, case.smooth, case.highpass, missing="propagate")
    assert_bits(expected_result(case)[3:], result.to_numpy()[3:], dtype + " with NA")
    skipped = quorvil.compute(nullable, case.smooth, case.highpass)
    assert skipped.index is nullable.index and skipped.dtype == np.float32
    assert_bits(compacted_reference(values, case.smooth, case.highpass).view(np.uint32),
                skipped.to_numpy(), dtype + " with NA, skipped")
    with pytest.raises(ValueError, match=r"^missing value \(NaN\) at index 2024-01-05 "
                                         r"\(position 4\)$"):
        quorvil.compute(nullable, case.smooth, case.highpass, missing="raise")

    step = BY_NAME["worked_step"]
    integers = pd.Series(series_of(step).astype(np.int64), dtype="Int64")
    result = quorvil.compute(integers, step.smooth, step.highpass)
    assert_bits(expected_result(step)[3:], result.to_numpy()[3:], "Int64")


def test_pandas_series_with_out_fills_out():
    series = pd.Series(series_of(DAX), index=np.arange(DAX.count) * 2, name="x")
    out = np.full(DAX.count, -1.0, dtype=np.float32)
    returned = quorvil.compute(series, DAX.smooth, DAX.highpass, out=out, missing="propagate")
    assert returned is out
    assert (out[:3] == -1.0).all()
    assert_bits(expected_result(DAX)[3:], out[3:], "pandas into out")
    # Under "skip" every element is written, the warm-up NaN.
    assert quorvil.compute(series, DAX.smooth, DAX.highpass, out=out) is out
    assert np.isnan(out[:3]).all()
    assert_bits(expected_result(DAX)[3:], out[3:], "pandas into out, skip")


@pytest.mark.parametrize("count", range(0, 8))
def test_warm_up_is_nan_and_only_the_warm_up(count):
    # All-finite inputs that give finite outputs: NaN can only be the warm-up.
    values = series_of(DAX)[:count]
    result = quorvil.compute(values, DAX.smooth, DAX.highpass)
    assert result.shape == (count,)
    assert np.isnan(result[:3]).all()
    assert np.isfinite(result[3:]).all()


# Patterns that a careless conversion would change: signalling NaN, negative NaN, -0.0, a
# subnormal, infinity.
PREFILL = [0x7F800001, 0xFFC12345, 0x80000000, 0x00000001, 0x7F800000]


def test_under_propagate_out_keeps_its_first_three_elements():
    for count in (1, 2, 3, 4, 5, DAX.count):
        series = series_of(DAX)[:count]
        prefill = (PREFILL * count)[:count]
        out = floats(prefill)
        quorvil.compute(series, DAX.smooth, DAX.highpass, out=out, missing="propagate")
        kept = min(count, 3)
        assert out.view(np.uint32)[:kept].tolist() == prefill[:kept], count
        assert_bits(expected_result(DAX)[3:count], out[3:], "out, count %d" % count)


def test_same_array_in_place():
    case = BY_NAME["same_array_100"]
    data = floats(case.memory)
    returned = quorvil.compute(data, case.smooth, case.highpass, out=data, missing="propagate")
    assert returned is data
    assert_bits(case.expected, data, case.name)


def test_a_converted_series_never_aliases_out():
    # A float64 series is converted into a copy first, so passing its float32 twin as out is
    # the separate-array case, not the in-place one.
    case = BY_NAME["worked_step"]
    out = series_of(case)
    quorvil.compute(out.astype(np.float64), case.smooth, case.highpass, out=out,
                    missing="propagate")
    assert_bits(expected_result(case)[3:], out[3:], "converted series")
    assert_bits(case.memory[:3], out[:3], "warm-up of out")


class Period:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("make", [int, np.int8, np.int32, np.int64, np.uint8, np.uint64, Period],
                         ids=["int", "int8", "int32", "int64", "uint8", "uint64", "__index__"])
def test_periods_of_every_integer_type(make):
    case = BY_NAME["worked_impulse"]
    result = quorvil.compute(series_of(case), make(case.smooth), make(case.highpass))
    assert_bits(expected_result(case)[3:], result[3:], make.__name__)


def test_argument_order_is_smoothing_then_high_pass():
    # Two golden cases whose periods are each other's swap.
    forward, backward = BY_NAME["eustock_dax_10_40"], BY_NAME["eustock_dax_40_10"]
    assert (forward.smooth, forward.highpass) == (backward.highpass, backward.smooth)
    result = quorvil.compute(series_of(forward), smooth_period=40, high_pass_period=10)
    assert_bits(expected_result(backward)[3:], result[3:], "keywords")


def test_results_do_not_depend_on_earlier_calls():
    first = quorvil.compute(series_of(DAX), 10, 40)
    quorvil.compute(series_of(BY_NAME["nan_at_4"]), 10, 40)
    again = quorvil.compute(series_of(DAX), 10, 40)
    assert np.array_equal(first.view(np.uint32), again.view(np.uint32))


def test_library_path_names_the_loaded_library():
    path = quorvil.library_path()
    assert "quorvil" in path


def test_the_docstring_example_runs():
    failures, attempted = doctest.testmod(quorvil._compute)
    assert attempted > 0 and failures == 0
