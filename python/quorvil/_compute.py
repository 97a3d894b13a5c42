"""compute(): one series in one native call (QuorvilSeries, or Quorvil itself under the
"propagate" policy), many series through the tables (``_tables``)."""

from __future__ import annotations

import array
import ctypes
from typing import (TYPE_CHECKING, Any, Dict, Optional, Sequence, SupportsIndex, Tuple, Union,
                    overload)

import numpy as np
import numpy.typing as npt

from . import _convert, _native, _pandas, _settling, _tables

if TYPE_CHECKING:
    import pandas

#: Elements at the start of every result that are NaN whatever the input (the warm-up).
WARM_UP = _convert.WARM_UP

_INT32_MAX = _convert.INT32_MAX
_FLOAT32 = _convert.FLOAT32
_NDARRAY = np.ndarray
_EMPTY = np.empty
_FROM_BUFFER = ctypes.c_float.from_buffer
_FLOAT32_DTYPE = type(_FLOAT32)  # numpy's dtype class of float32 (np.dtype itself before 1.20)
# The fast path's QuorvilSeries, taking buffers, and the policies' codes: resolved on first use.
_fast: Optional[Tuple[Any, Dict[str, int]]] = None

SeriesLike = Union[npt.NDArray[Any], Sequence[float], "array.array[Any]", "pandas.Series"]
Missing = str  # "skip", "propagate" or "raise"


@overload
def compute(series: "pandas.Series", smooth_period: SupportsIndex,
            high_pass_period: SupportsIndex, *, out: None = None,
            settle: Union[bool, SupportsIndex] = False,
            missing: Missing = "skip") -> "pandas.Series": ...


@overload
def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False,
            missing: Missing = "skip") -> npt.NDArray[np.float32]: ...


@overload
def compute(series: "pandas.DataFrame", smooth_period: SupportsIndex,
            high_pass_period: SupportsIndex, *, settle: Union[bool, SupportsIndex] = False,
            axis: SupportsIndex = 0, threads: Optional[int] = None,
            missing: Missing = "skip") -> "pandas.DataFrame": ...


def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False, axis: SupportsIndex = 0,
            threads: Optional[int] = None, missing: Missing = "skip") -> Any:
    """Computes the Quorvil indicator of a series with the native library.

    The arguments come in the order of the C function ``Quorvil(series, smoothPeriod,
    highPassPeriod, count, result)``: the smoothing period before the high-pass period.

    Parameters
    ----------
    series:
        One value per bar, oldest first: a one-dimensional numpy array of any real dtype, a list,
        tuple or other sequence of numbers, an ``array.array`` of a numeric type code, or a
        pandas Series (not an iterator, a set, a dict, bytes or a memoryview of bytes). It is
        converted to contiguous float32 first: every value, of whatever type (float, int,
        Decimal, Fraction, numpy longdouble, ...), is rounded to its nearest float32, and a
        finite value beyond the float32 range is an error. A bar is missing when its value is
        NaN (any payload; a signaling ``Decimal`` NaN too), an infinity, ``None``, pandas
        ``NA`` (the missing values of a nullable column) or a masked element of a numpy masked
        array (the data under the mask is not used); ``missing`` says what happens to it. Or
        many series: a pandas DataFrame (each column a series) or a two-dimensional numpy array
        (see ``axis``); each is converted and computed as if it were passed alone.
    smooth_period, high_pass_period:
        Periods, in bars, of the smoothing and of the high-pass filter: integers (``int``,
        numpy integers, anything with ``__index__``) from 1 to 2**31 - 1.
    out:
        Optional writable, C-contiguous, one-dimensional float32 numpy array of the series'
        length, which receives the outputs. Under "skip" and "raise" every element is written
        (NaN at the warm-up and at missing bars); ``out`` may be ``series`` itself, or overlap
        it, and gets the outputs of two separate arrays. Under "propagate" it is filled the way
        the C function fills its output: elements 3 onward are written, elements 0 to 2 keep
        what they held, and when ``series`` is itself a C-contiguous float32 array its memory
        is handed over as it is, so that ``out`` may be ``series`` (in place) or overlap it,
        with the C function's rule: each index reads its three inputs before it writes, so in
        place the already written ``out[i-1]`` and ``out[i-2]`` are inputs of index ``i`` from
        index 4 and 5 on. Any other ``series`` is converted into a copy first and so never
        aliases ``out``. Not for many series.
    settle:
        ``True`` sets the outputs to NaN up to :func:`settling_bars` ``(smooth_period,
        high_pass_period)``, the bars after which the output no longer depends on where the
        series started (within 0.01); a number N sets the first N outputs to NaN (all of them
        if the series is shorter). The bars are counted from the series' first present bar
        (under "skip", its missing bars are not counted). ``False`` (the default) or 0 leaves
        every output as computed. For many series, counted in each series.
    axis:
        For a two-dimensional numpy array, the axis along which time runs: 0 (default) when each
        column is a series, as in a DataFrame; 1 when each row is. An array whose time axis has
        fewer than 4 bars while the other axis is longer is refused (it is surely laid out the
        other way round).
    threads:
        For many series: threads to spread them over, None (default) for a number the package
        chooses from the size of the work and the machine's physical cores (one for a small
        table), or a positive integer. The results do not depend on it.
    missing:
        What a missing bar does. ``"skip"`` (the default): it is left out of its series, and
        every other output is bit for bit what the series gives without the missing bars, the
        same as computing without those bars; the output at a missing bar is NaN, and a series
        that starts late starts with a warm-up of its own. ``"propagate"``: it is a value, as
        in the C function, and every output from the first that reads it on is NaN.
        ``"raise"``: a ValueError names the first missing bar (its position, and its index
        label for pandas data; for many series, its column or row first).

    Returns
    -------
    Without ``out``: a new float32 array of the series' length whose first three elements are
    NaN (the warm-up); for a pandas Series, a float32 Series with the input's index and name.
    With ``out``: ``out`` itself. For a DataFrame, a float32 DataFrame with its index and
    columns; for a two-dimensional array, a float32 array of its shape.

    Raises
    ------
    TypeError
        ``series`` is None, does not hold real numbers (strings, booleans, also among numbers
        in a list or other sequence, complex numbers, raw bytes, ...) or is an iterator, a set
        or a dict; a period, ``axis`` or ``threads`` is not an integer; ``out`` is not a numpy
        array of float32 in native byte order; ``settle`` is neither a bool nor an integer.
    ValueError
        A period is below 1 or above 2**31 - 1; ``series`` or ``out`` is not one-dimensional
        (a numpy array may have two dimensions, see ``axis``); ``axis`` is out of range or
        points along the short side; ``threads`` is not positive; ``out`` is given for many
        series, or has a different length than ``series``, is not C-contiguous and aligned, or
        is read-only; ``settle`` is negative; ``missing`` is none of the three; under
        ``missing="raise"``, a bar is missing.
    OverflowError
        ``series`` is longer than 2**31 - 1 elements (the C function's count is a signed 32-bit
        integer); a finite value of ``series`` of any type is beyond the float32 range (it
        would round to infinity).
    quorvil.LibraryNotFoundError
        The native libraries could not be loaded; the message lists every place searched.

    Examples
    --------
    >>> import quorvil
    >>> quorvil.compute([0, 0, 0, 1, 0, 0], 10, 40)
    array([      nan,       nan,       nan, 6.4282436, 5.7265077, 3.5388567],
          dtype=float32)
    >>> quorvil.compute([0, 0, None, 0, 1, 0], 10, 40)   # the missing bar left out
    array([      nan,       nan,       nan,       nan, 6.4282436, 5.7265077],
          dtype=float32)
    """
    if threads is not None or axis != 0:
        if _tables.is_table(series):
            return _tables.compute_table(series, smooth_period, high_pass_period, axis,
                                         threads, out, settle, missing)
        _tables.check_one_series(axis, threads)
    # Fast path: a writable, aligned, C-contiguous float32 array, or a pandas Series holding
    # one, with int periods and no settling: the common case. Nothing needs converting, so it
    # goes to the library at once (QuorvilSeries; under "propagate" with out=, Quorvil's own
    # fill is the general path's). Anything else, and any argument the checks below are not
    # sure of, takes the general path after this block, which gives this case the same result
    # and raises every error.
    kind = type(series)
    if kind is _NDARRAY:
        values = series
    elif kind is _pandas.series_class() and out is None:
        values = series.to_numpy() if type(series.dtype) is _FLOAT32_DTYPE else None
    else:
        values = None
    if (values is not None and settle is False and type(missing) is str
            and (out is None or missing != "propagate") and values.dtype is _FLOAT32
            and values.ndim == 1 and values.flags.carray
            and type(smooth_period) is int and type(high_pass_period) is int
            and 0 < smooth_period <= _INT32_MAX and 0 < high_pass_period <= _INT32_MAX
            and 0 < len(values) <= _INT32_MAX):
        fast = _fast or _resolve_fast()
        policy_code = fast[1].get(missing)
        count = len(values)
        if out is None:
            fast_result = _EMPTY(count, _FLOAT32)
        elif (type(out) is _NDARRAY and out.dtype is _FLOAT32 and out.ndim == 1
              and out.flags.carray and len(out) == count):
            fast_result = out
        else:
            fast_result = None
        # from_buffer keeps both arrays exported (and alive) until the call returns. A code
        # other than 0 (out overlapping the series other than as the same array, a missing bar
        # under "raise") leaves out unwritten, and the general path takes the call.
        if fast_result is not None and policy_code is not None and fast[0](
                _FROM_BUFFER(values), smooth_period, high_pass_period, count,
                _FROM_BUFFER(fast_result), policy_code) == 0:
            if kind is _NDARRAY:
                return fast_result
            return _pandas.series_like(fast_result, series)

    if _tables.is_table(series):  # a DataFrame or a 2-D array: many series
        return _tables.compute_table(series, smooth_period, high_pass_period, axis, threads,
                                     out, settle, missing)
    is_pandas = _pandas.is_series(series)
    values = _convert.as_float32(series)
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    policy = _convert.missing_policy(missing)
    count = values.shape[0]
    if out is not None:
        _check_out(out, count)
    blank = _settling.settle_count(settle, smooth, high_pass)  # before the call, as any error

    if policy == "propagate":
        # The C function itself, which leaves out[0:3] as it is and computes in place as it
        # does.
        if out is None:
            result = np.empty(count, dtype=_FLOAT32)
            result[:WARM_UP] = np.nan
        else:
            result = out
        # Both arrays stay referenced here until the call returns; ctypes releases the GIL.
        _native.function("Quorvil")(values.ctypes.data, smooth, high_pass, count,
                                    result.ctypes.data)
        if blank:
            result[:blank] = np.nan
    else:
        if out is None:
            result = np.empty(count, dtype=_FLOAT32)
        else:
            result = out
            if (result is not values and count and np.may_share_memory(values, result)) or (
                    blank > WARM_UP and result is values):
                values = values.copy()  # the library takes the same array, no other overlap
        if blank > WARM_UP:
            code = _tables.series_into(values, result, smooth, high_pass, policy, blank)
        else:
            code = _native.function("QuorvilSeries")(
                _native.address(values), smooth, high_pass, count, _native.address(result),
                _native.policy(policy))
        if code == _native.constant("ERROR_MISSING_VALUE"):
            raise _convert.first_missing(values, series.index if is_pandas else None)
        if code != 0:
            raise _native.failure("QuorvilSeries", code)

    if is_pandas and out is None:
        return _pandas.series_like(result, series)
    return result


def _resolve_fast() -> Tuple[Any, Dict[str, int]]:
    global _fast
    _fast = (_native.buffer_function("QuorvilSeries"),
             {name: _native.policy(name) for name in _convert.MISSING})
    return _fast


def _check_out(out: Any, count: int) -> None:
    if not isinstance(out, np.ndarray):
        raise TypeError("out must be a numpy array of float32, got %s" % type(out).__name__)
    if out.dtype != _FLOAT32 or not out.dtype.isnative:
        raise TypeError("out must have dtype float32 in native byte order, got %s" % out.dtype)
    if out.ndim != 1:
        raise ValueError("out must be one-dimensional, got shape %s" % (out.shape,))
    if out.shape[0] != count:
        raise ValueError("out has %d elements but series has %d" % (out.shape[0], count))
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous (a strided or reversed view is not)")
    if not out.flags.aligned:
        raise ValueError("out must be aligned to its float32 elements")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
