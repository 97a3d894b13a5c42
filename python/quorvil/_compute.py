"""compute(): argument checking and conversion around the one native call."""

from __future__ import annotations

import array
import ctypes
import math
from typing import TYPE_CHECKING, Any, Optional, Sequence, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

from . import _batch, _convert, _native, _pandas, _settling

if TYPE_CHECKING:
    import pandas

#: Elements at the start of every result that are NaN whatever the input (the warm-up).
WARM_UP = _convert.WARM_UP

_INT32_MAX = _convert.INT32_MAX
_FLOAT32 = _convert.FLOAT32
_NDARRAY = np.ndarray
_EMPTY = np.empty
_NAN = math.nan
_FROM_BUFFER = ctypes.c_float.from_buffer
_FLOAT32_DTYPE = type(_FLOAT32)  # numpy's dtype class of float32 (np.dtype itself before 1.20)
_by_buffer: Any = None  # the native function for the fast path, resolved on first use

SeriesLike = Union[npt.NDArray[Any], Sequence[float], "array.array[Any]", "pandas.Series"]


@overload
def compute(series: "pandas.Series", smooth_period: SupportsIndex,
            high_pass_period: SupportsIndex, *, out: None = None,
            settle: Union[bool, SupportsIndex] = False) -> "pandas.Series": ...


@overload
def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False) -> npt.NDArray[np.float32]: ...


@overload
def compute(series: "pandas.DataFrame", smooth_period: SupportsIndex,
            high_pass_period: SupportsIndex, *, settle: Union[bool, SupportsIndex] = False,
            axis: SupportsIndex = 0, threads: Optional[int] = None) -> "pandas.DataFrame": ...


def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False, axis: SupportsIndex = 0,
            threads: Optional[int] = None) -> Any:
    """Computes the Quorvil indicator of a series with the native library.

    The arguments come in the order of the C function ``Quorvil(series, smoothPeriod,
    highPassPeriod, count, result)``: the smoothing period before the high-pass period.

    Parameters
    ----------
    series:
        One value per bar, oldest first: a one-dimensional numpy array of any real dtype, a list,
        tuple or other sequence of numbers, an ``array.array`` of a numeric type code, or a
        pandas Series (not an iterator, a set or a dict). It is converted to contiguous
        float32 first: every value, of whatever type (float, int, Decimal, Fraction, numpy
        longdouble, ...), is rounded to its nearest float32, and a finite value beyond the
        float32 range is an error. NaN and infinities are allowed: the output is NaN from the
        first index whose computation reads one (a signaling ``Decimal`` NaN too). The masked
        elements of a numpy masked array count as NaN (the data under the mask is not used), as
        do the missing values of a pandas nullable column. Or many series: a pandas DataFrame
        (each column a series) or a two-dimensional numpy array (see ``axis``); each is
        converted and computed as if it were passed alone.
    smooth_period, high_pass_period:
        Periods, in bars, of the smoothing and of the high-pass filter: integers (``int``,
        numpy integers, anything with ``__index__``) that fit a signed 32-bit integer. They
        are passed on unchecked otherwise: a period of 0 gives NaN from index 3 on, and negative
        periods make the filters unstable.
    out:
        Optional writable, C-contiguous, one-dimensional float32 numpy array of the series'
        length. It is filled the way the C function fills its output: elements 3 onward are
        written, elements 0 to 2 keep what they held. When ``series`` is itself a C-contiguous
        float32 array its memory is handed over as it is, so ``out`` may be ``series`` (in
        place) or overlap it, with the C function's rule: each index reads its three inputs
        before it writes, so in place the already written ``out[i-1]`` and ``out[i-2]`` are
        inputs of index ``i`` from index 4 and 5 on. Any other ``series`` is converted into a
        copy first and so never aliases ``out``. Not for many series.
    settle:
        ``True`` sets the outputs to NaN up to :func:`settling_bars` ``(smooth_period,
        high_pass_period)``, the bars after which the output no longer depends on where the
        series started (within 0.01); a number N sets the first N outputs to NaN (all of them
        if the series is shorter). With ``out``, those elements of ``out`` are set to NaN too,
        after the computation. ``False`` (the default) or 0 leaves every output as computed.
        For many series, the same outputs of every series.
    axis:
        For a two-dimensional numpy array, the axis along which time runs: 0 (default) when each
        column is a series, as in a DataFrame; 1 when each row is.
    threads:
        For many series: threads to spread them over, None (default) for every core this
        process may use, or a positive integer. The results do not depend on it.

    Returns
    -------
    Without ``out``: a new float32 array of the series' length whose first three elements are
    NaN (the warm-up); for a pandas Series, a float32 Series with the input's index and name.
    With ``out``: ``out`` itself. For a DataFrame, a float32 DataFrame with its index and
    columns; for a two-dimensional array, a float32 array of its shape.

    Raises
    ------
    TypeError
        ``series`` does not hold real numbers (strings, booleans, also among numbers in a list
        or other sequence, complex numbers, None, ...) or is an iterator, a set or a dict; a
        period, ``axis`` or ``threads`` is not an integer; ``out`` is not a numpy array of
        float32 in native byte order;
        ``settle`` is neither a bool nor an integer.
    ValueError
        ``series`` or ``out`` is not one-dimensional (a numpy array may have two dimensions,
        see ``axis``); ``axis`` is out of range; ``threads`` is not positive; ``out`` is given
        for many series, or has a different length than ``series``, is not C-contiguous and
        aligned, or is read-only; ``settle`` is negative, or ``True`` with a period below 1
        (which never settles).
    OverflowError
        ``series`` is longer than 2**31 - 1 elements (the C function's count is a signed 32-bit
        integer); a period does not fit a signed 32-bit integer; a finite value of ``series``
        of any type is beyond the float32 range (it would round to infinity).
    quorvil.LibraryNotFoundError
        The native library could not be loaded; the message lists every place searched.

    Examples
    --------
    >>> import quorvil
    >>> quorvil.compute([0, 0, 0, 1, 0, 0], 10, 40)
    array([      nan,       nan,       nan, 6.4282436, 5.7265077, 3.5388567],
          dtype=float32)
    """
    if threads is not None or axis != 0:
        if _batch.is_table(series):
            return _batch.compute_table(series, smooth_period, high_pass_period, axis, threads,
                                        out, settle)
        _batch.check_one_series(axis, threads)
    # Fast path: a writable, aligned, C-contiguous float32 array with int periods and no
    # settling, the common case; or a pandas Series holding one. Nothing needs converting, so it
    # goes to the library at once. Anything else, and any argument the checks below are not
    # sure of, takes the general path after this block, which gives this case the same result
    # and raises every error.
    kind = type(series)
    if kind is _NDARRAY:
        values = series
    elif kind is _pandas.series_class() and out is None:
        values = series.to_numpy() if type(series.dtype) is _FLOAT32_DTYPE else None
    else:
        values = None
    if (values is not None and settle is False and values.dtype is _FLOAT32
            and values.ndim == 1 and values.flags.carray and type(smooth_period) is int
            and type(high_pass_period) is int and 0 < smooth_period <= _INT32_MAX
            and 0 < high_pass_period <= _INT32_MAX and WARM_UP < len(values) <= _INT32_MAX):
        count = len(values)
        if out is None:
            fast_result = _EMPTY(count, _FLOAT32)
            fast_result[0] = fast_result[1] = fast_result[2] = _NAN
        elif (type(out) is _NDARRAY and out.dtype is _FLOAT32 and out.ndim == 1
              and out.flags.carray and len(out) == count):
            fast_result = out
        else:
            fast_result = None
        if fast_result is not None:
            # from_buffer keeps both arrays exported (and alive) until the call returns.
            (_by_buffer or _resolve_by_buffer())(_FROM_BUFFER(values), smooth_period,
                                                 high_pass_period, count,
                                                 _FROM_BUFFER(fast_result))
            if kind is _NDARRAY:
                return fast_result
            return _pandas.series_like(fast_result, series)

    if _batch.is_table(series):  # a DataFrame or a 2-D array: many series
        return _batch.compute_table(series, smooth_period, high_pass_period, axis, threads, out,
                                    settle)
    is_pandas = _pandas.is_series(series)
    values = _convert.as_float32(series)
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    count = values.shape[0]

    if out is None:
        result = np.empty(count, dtype=_FLOAT32)
        result[:WARM_UP] = np.nan
    else:
        _check_out(out, count)
        result = out

    blank = _settling.settle_count(settle, smooth, high_pass)  # before the call, as any error
    # Both arrays stay referenced here until the call returns; ctypes releases the GIL for it.
    _native.function("Quorvil")(values.ctypes.data, smooth, high_pass, count, result.ctypes.data)
    if blank:
        result[:blank] = np.nan

    if is_pandas and out is None:
        return _pandas.series_like(result, series)
    return result


def _resolve_by_buffer() -> Any:
    global _by_buffer
    _by_buffer = _native.buffer_function("Quorvil")
    return _by_buffer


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
