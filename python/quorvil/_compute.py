"""compute(): argument checking and conversion around the one native call."""

from __future__ import annotations

import array
import decimal
import numbers
import operator
import sys
from typing import TYPE_CHECKING, Any, Optional, Sequence, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

from . import _library

if TYPE_CHECKING:
    import pandas

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1

#: Elements at the start of every result that the native function never writes.
WARM_UP = 3

_FLOAT32 = np.dtype(np.float32)

SeriesLike = Union[npt.NDArray[Any], Sequence[float], "array.array[Any]", "pandas.Series"]


@overload
def compute(series: "pandas.Series", smooth_period: SupportsIndex,
            high_pass_period: SupportsIndex, *, out: None = None,
            settle: Union[bool, SupportsIndex] = False) -> "pandas.Series": ...


@overload
def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False) -> npt.NDArray[np.float32]: ...


def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False) -> Any:
    """Computes the Quorvil indicator of a series with the native library.

    The arguments come in the order of the C function ``Quorvil(series, smoothPeriod,
    highPassPeriod, count, result)``: the smoothing period before the high-pass period.

    Parameters
    ----------
    series:
        One value per bar, oldest first: a one-dimensional numpy array of any real dtype, a list
        or tuple of numbers, an ``array.array`` of a numeric type code, or a pandas Series. It is
        converted to contiguous float32 first (values are rounded to the nearest float32; a
        finite value beyond the float32 range is an error). NaN and infinities are allowed: the
        output is NaN from the first index whose computation reads one.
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
        copy first and so never aliases ``out``.
    settle:
        ``True`` sets the outputs to NaN up to :func:`settling_bars` ``(smooth_period,
        high_pass_period)``, the bars after which the output no longer depends on where the
        series started (within 0.01); a number N sets the first N outputs to NaN (all of them
        if the series is shorter). With ``out``, those elements of ``out`` are set to NaN too,
        after the computation. ``False`` (the default) or 0 leaves every output as computed.

    Returns
    -------
    Without ``out``: a new float32 array of the series' length whose first three elements are
    NaN (the warm-up); for a pandas Series, a float32 Series with the input's index and name.
    With ``out``: ``out`` itself.

    Raises
    ------
    TypeError
        ``series`` does not hold real numbers (strings, booleans, complex numbers, None, ...); a
        period is not an integer; ``out`` is not a numpy array of float32 in native byte order;
        ``settle`` is neither a bool nor an integer.
    ValueError
        ``series`` or ``out`` is not one-dimensional; ``out`` has a different length than
        ``series``, is not C-contiguous and aligned, or is read-only; ``settle`` is negative, or
        ``True`` with a period below 1 (which never settles).
    OverflowError
        ``series`` is longer than 2**31 - 1 elements (the C function's count is a signed 32-bit
        integer); a period does not fit a signed 32-bit integer; a finite value of ``series``
        is beyond the float32 range.
    quorvil.LibraryNotFoundError
        The native library could not be loaded; the message lists every place searched.

    Examples
    --------
    >>> import quorvil
    >>> quorvil.compute([0, 0, 0, 1, 0, 0], 10, 40)
    array([      nan,       nan,       nan, 6.4282436, 5.7265077, 3.5388567],
          dtype=float32)
    """
    pandas_series = _pandas_series_type()
    is_pandas = pandas_series is not None and isinstance(series, pandas_series)
    values = _as_float32(series)
    smooth = _period(smooth_period, "smooth_period")
    high_pass = _period(high_pass_period, "high_pass_period")
    count = values.shape[0]

    if out is None:
        result = np.empty(count, dtype=_FLOAT32)
        result[:WARM_UP] = np.nan
    else:
        _check_out(out, count)
        result = out

    blank = 0
    if settle is not False:
        from ._settling import settle_count  # it uses this module's constants
        blank = settle_count(settle, smooth, high_pass)  # before the call: errors leave out alone

    native = _library.function()
    # Both arrays stay referenced here until the call returns; ctypes releases the GIL for it.
    native(values.ctypes.data, smooth, high_pass, count, result.ctypes.data)
    if blank:
        result[:blank] = np.nan

    if is_pandas and out is None:
        return pandas_series(result, index=series.index, name=series.name,  # type: ignore
                             copy=False)
    return result


def _pandas_series_type() -> Any:
    # A pandas Series can only exist if pandas has been imported: never import it ourselves.
    pandas = sys.modules.get("pandas")
    return getattr(pandas, "Series", None)


def _as_float32(series: Any) -> npt.NDArray[np.float32]:
    """The series as a one-dimensional, C-contiguous, aligned float32 array (no copy if it is one)."""
    if isinstance(series, (str, bytes, bytearray)):
        raise TypeError("series must hold numbers, got %s" % type(series).__name__)
    length = _length(series)
    if length is not None and length > INT32_MAX:
        # Before any conversion, which would allocate for every element.
        raise OverflowError("series has %d elements; the native count is a 32-bit integer "
                            "and holds at most %d" % (length, INT32_MAX))

    pandas_series = _pandas_series_type()
    if pandas_series is not None and isinstance(series, pandas_series):
        source = _pandas_values(series)
    elif isinstance(series, np.ndarray):
        source = series
    else:
        try:
            source = np.asarray(series)
        except ValueError as error:  # ragged nesting such as [1, [2, 3]]
            raise ValueError("series must be one-dimensional: %s" % error) from None

    if source.ndim == 0:
        raise ValueError("series must be one-dimensional, got a single value (%s)"
                         % type(series).__name__)
    if source.ndim != 1:
        raise ValueError("series must be one-dimensional, got %s with shape %s"
                         % (type(series).__name__, source.shape))
    if source.shape[0] > INT32_MAX:
        raise OverflowError("series has %d elements; the native count is a 32-bit integer "
                            "and holds at most %d" % (source.shape[0], INT32_MAX))

    kind = source.dtype.kind
    if kind == "O":
        source = _objects_to_float64(source)
    elif kind not in "iuf":
        raise TypeError("series must hold real numbers, got %s (dtype %s)"
                        % (_KINDS.get(kind, "non-numeric values"), source.dtype))

    with np.errstate(over="ignore"):
        values = np.require(source, dtype=_FLOAT32, requirements=("C_CONTIGUOUS", "ALIGNED"))
    if source.dtype.kind == "f" and source.dtype.itemsize > 4:
        _check_float32_range(source, values)
    return values


_KINDS = {"b": "booleans", "c": "complex numbers", "U": "text", "S": "bytes", "M": "dates",
          "m": "time spans"}


def _length(series: Any) -> Optional[int]:
    if isinstance(series, np.ndarray):
        return series.shape[0] if series.ndim >= 1 else None
    try:
        return len(series)
    except TypeError:
        return None


def _pandas_values(series: Any) -> npt.NDArray[Any]:
    import pandas.api.types as pdtypes

    dtype = series.dtype
    if pdtypes.is_bool_dtype(dtype) or pdtypes.is_complex_dtype(dtype):
        raise TypeError("series must hold real numbers, got a pandas Series of %s (dtype %s)"
                        % ("booleans" if pdtypes.is_bool_dtype(dtype) else "complex numbers",
                           dtype))
    if pdtypes.is_extension_array_dtype(dtype) and pdtypes.is_numeric_dtype(dtype):
        # Nullable Int64, Float32, ...: a missing value becomes NaN.
        return np.asarray(series.to_numpy(dtype=np.float64, na_value=np.nan))
    return np.asarray(series.to_numpy())


def _objects_to_float64(source: npt.NDArray[Any]) -> npt.NDArray[np.float64]:
    """Elements of an object array (mixed ints, Fractions, Decimals, ...) as float64."""
    for i, element in enumerate(source):
        if isinstance(element, (bool, np.bool_)) or not isinstance(
                element, (numbers.Real, decimal.Decimal)):
            raise TypeError("series must hold real numbers; element %d is %s %r"
                            % (i, type(element).__name__, element))
    try:
        return source.astype(np.float64)
    except OverflowError:
        raise OverflowError("series holds a value beyond the float32 range") from None


def _check_float32_range(source: npt.NDArray[Any], values: npt.NDArray[np.float32]) -> None:
    overflowed = np.isinf(values) & np.isfinite(source)
    if overflowed.any():
        i = int(np.argmax(overflowed))
        raise OverflowError("series element %d (%r) is beyond the float32 range"
                            % (i, source[i].item()))


def _period(value: Any, name: str) -> int:
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be an integer, got bool %r" % (name, value))
    try:
        period = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, got %s %r"
                        % (name, type(value).__name__, value)) from None
    if not INT32_MIN <= period <= INT32_MAX:
        raise OverflowError("%s=%d does not fit a signed 32-bit integer (%d to %d)"
                            % (name, period, INT32_MIN, INT32_MAX))
    return period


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
