"""compute(): argument checking and conversion around the one native call."""

from __future__ import annotations

import array
import collections.abc
import ctypes
import decimal
import math
import numbers
import operator
import reprlib
import sys
from typing import TYPE_CHECKING, Any, Optional, Sequence, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

from . import _exact, _library

if TYPE_CHECKING:
    import pandas

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1

#: Elements at the start of every result that the native function never writes.
WARM_UP = 3

_FLOAT32 = np.dtype(np.float32)
_FLOAT32_MAX = float(np.finfo(np.float32).max)
_ABS = np.abs
_LARGEST = np.fmax.reduce  # NaN aside
_NDARRAY = np.ndarray
_EMPTY = np.empty
_NAN = math.nan
_FROM_BUFFER = ctypes.c_float.from_buffer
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


def compute(series: SeriesLike, smooth_period: SupportsIndex, high_pass_period: SupportsIndex,
            *, out: Optional[npt.NDArray[np.float32]] = None,
            settle: Union[bool, SupportsIndex] = False) -> Any:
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
        do the missing values of a pandas nullable column.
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
        ``series`` does not hold real numbers (strings, booleans, also among numbers in a list
        or other sequence, complex numbers, None, ...) or is an iterator, a set or a dict; a
        period is not an integer; ``out`` is not a numpy array of float32 in native byte order;
        ``settle`` is neither a bool nor an integer.
    ValueError
        ``series`` or ``out`` is not one-dimensional; ``out`` has a different length than
        ``series``, is not C-contiguous and aligned, or is read-only; ``settle`` is negative, or
        ``True`` with a period below 1 (which never settles).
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
    # Fast path: a writable, aligned, C-contiguous float32 array with int periods and no
    # settling, the common case. Nothing needs converting, so it goes to the library at once.
    # Anything else, and any argument the checks below are not sure of, takes the general path
    # after this block, which gives this case the same result and raises every error.
    if (settle is False and type(series) is _NDARRAY and series.dtype is _FLOAT32
            and series.ndim == 1 and series.flags.carray and type(smooth_period) is int
            and type(high_pass_period) is int and INT32_MIN <= smooth_period <= INT32_MAX
            and INT32_MIN <= high_pass_period <= INT32_MAX and WARM_UP < len(series) <= INT32_MAX):
        count = len(series)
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
            (_by_buffer or _resolve_by_buffer())(_FROM_BUFFER(series), smooth_period,
                                                 high_pass_period, count,
                                                 _FROM_BUFFER(fast_result))
            return fast_result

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


def _resolve_by_buffer() -> Any:
    global _by_buffer
    _by_buffer = _library.buffer_function()
    return _by_buffer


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
    elif isinstance(series, np.ma.MaskedArray):
        return _masked_as_float32(series)
    elif isinstance(series, np.ndarray):
        source = series
    else:
        if isinstance(series, collections.abc.Iterator):
            # numpy would make one object of it, and iterating here would consume it.
            raise TypeError("series must be a sequence or an array, got an iterator (%s); "
                            "pass a list of its values" % type(series).__name__)
        if isinstance(series, (collections.abc.Set, collections.abc.Mapping)):
            raise TypeError("series must be a sequence or an array, got %s, which has no "
                            "order" % type(series).__name__)
        if not isinstance(series, (list, tuple)) and _is_plain_container(series):
            series = list(series)  # a deque, a range, ...: numpy reads it element by element
        if isinstance(series, list) or isinstance(series, tuple):
            _refuse_bools(series)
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
        return _objects_to_float32(source)
    if kind not in "iuf":
        raise TypeError("series must hold real numbers, got %s (dtype %s)"
                        % (_KINDS.get(kind, "non-numeric values"), source.dtype))

    rounds = source.dtype.itemsize > (4 if kind == "f" else 2)  # not every value is a float32
    if rounds and not _exact.default_state(source.dtype):
        values = _exact.array_to_float32(source, _beyond_float32)
    elif (kind == "f" and source.dtype.itemsize == 8 and source.shape[0]
          and _LARGEST(_ABS(source)) <= _FLOAT32_MAX):
        # Every value but NaN within the float32 range (the common float64 case): the cast
        # cannot overflow, so it needs neither the overflow guard nor the range check below.
        return source.astype(_FLOAT32, order="C")
    else:
        with np.errstate(over="ignore"):
            values = np.require(source, dtype=_FLOAT32,
                                requirements=("C_CONTIGUOUS", "ALIGNED"))
    if kind == "f" and source.dtype.itemsize > 4:
        _check_float32_range(source, values)
    return values


def _masked_as_float32(series: Any) -> npt.NDArray[np.float32]:
    """A masked array's values, every masked element NaN; the data under the mask is not used."""
    mask = np.ma.getmaskarray(series)
    # filled() copies when anything is masked, and the 0 it puts there is a harmless value of
    # any numeric dtype (a bool, text or date dtype is still refused as for a plain array).
    values = _as_float32(series.filled(0))
    if mask.any():
        values[mask] = np.nan  # values is filled()'s copy or a conversion of it, never the data
    return values


_BOOLS = (bool, np.bool_)


def _is_plain_container(series: Any) -> bool:
    """Whether series is a sequence that numpy converts element by element, as it does a list
    (a deque, a range, ...), rather than array-like or a typed buffer, whose dtype then says
    what it holds."""
    return isinstance(series, collections.abc.Sequence) and not (
        isinstance(series, (array.array, memoryview)) or any(
            hasattr(series, name) for name in ("__array__", "__array_interface__",
                                               "__array_struct__")))


def _refuse_bools(series: Union[list, tuple]) -> None:
    # numpy turns True among numbers into 1.0 without a word; as a bool array is refused, so is
    # a bool (a Python or numpy bool, or a zero-dimensional bool array) among numbers.
    types = set(map(type, series))
    if types.isdisjoint(_BOOLS) and _NDARRAY not in types:
        return
    for i, element in enumerate(series):
        if type(element) in _BOOLS or (type(element) is _NDARRAY and element.ndim == 0
                                       and element.dtype.kind == "b"):
            raise TypeError("series must hold real numbers, got booleans (element %d is %r)"
                            % (i, element))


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


def _objects_to_float32(source: npt.NDArray[Any]) -> npt.NDArray[np.float32]:
    """Elements of an object array (mixed ints, Fractions, Decimals, ...) rounded to float32."""
    signaling = []
    for i, element in enumerate(source):
        if isinstance(element, _BOOLS) or not isinstance(
                element, (numbers.Real, decimal.Decimal)):
            raise TypeError("series must hold real numbers; element %d is %s %r"
                            % (i, type(element).__name__, element))
        if isinstance(element, decimal.Decimal) and element.is_snan():
            signaling.append(i)
    if not _exact.default_state(source.dtype):
        return _exact.objects_to_float32(source, _beyond_float32)
    if signaling:
        # A signaling Decimal NaN is a NaN like any other, but float() refuses it.
        source = source.copy()
        source[signaling] = decimal.Decimal("NaN")
    try:
        with np.errstate(over="ignore"):
            wide = source.astype(np.float64)  # each element's nearest double (float(element))
    except OverflowError:  # an int or Fraction beyond the double range
        for i, element in enumerate(source):
            try:
                float(element)
            except OverflowError:
                raise _beyond_float32(i, element) from None
        raise
    with np.errstate(over="ignore"):
        values = wide.astype(np.float32)
    # Rounding to the nearest double and then to float32 is the nearest float32 except where
    # the double lies exactly halfway between two float32 values without being the element
    # itself (the tie then goes wherever ties-to-even says, not to the element's side), and a
    # finite element may have become infinite. Those few are settled by exact comparison with
    # the element (Decimal, Fraction and int compare exactly with floats).
    halfway = _halfway_between_float32(wide)
    for i in np.flatnonzero(np.isinf(values) | halfway):
        values[i] = _nearest_float32(source[i], float(wide[i]), values[i], bool(halfway[i]),
                                     int(i))
    return values


def _halfway_between_float32(wide: npt.NDArray[np.float64]) -> npt.NDArray[np.bool_]:
    """Which doubles lie exactly halfway between two adjacent float32 values."""
    magnitude = np.abs(wide)
    # From 2^-126 up a float32 keeps the top 23 of the double's 52 stored mantissa bits:
    # halfway is the next bit set and the 28 below it clear.
    low_bits = wide.view(np.uint64) & np.uint64(0x1FFFFFFF)
    halfway_normal = low_bits == np.uint64(0x10000000)
    # Below 2^-126 the float32 values are the multiples of 2^-149: halfway is an odd multiple
    # of 2^-150 (the scaling by a power of two is exact).
    with np.errstate(over="ignore", invalid="ignore"):  # large values, infinities, NaN
        halfway_subnormal = np.fmod(magnitude * 2.0 ** 150, 2.0) == 1.0
    return np.where(magnitude >= 2.0 ** -126, halfway_normal, halfway_subnormal) & np.isfinite(
        wide)


def _nearest_float32(element: Any, wide: float, rounded: np.float32, halfway: bool,
                     i: int) -> np.float32:
    """The float32 nearest to element, given its nearest double (wide), that double rounded to
    float32, and whether the double lies halfway between two float32 values."""
    if element == math.inf or element == -math.inf:
        return rounded  # a real infinity passes through
    if halfway and element != wide:
        # wide is halfway between rounded and its neighbour on the other side of wide; the
        # element lies strictly on one side of it, and its float32 is the one on that side.
        other = np.nextafter(rounded, np.float32(math.inf if wide > rounded else -math.inf))
        below, above = sorted((rounded, other))
        rounded = above if element > wide else below
    if math.isinf(rounded):
        raise _beyond_float32(i, element)
    return rounded


def _beyond_float32(i: int, element: Any) -> OverflowError:
    return OverflowError("series element %d (%s) is beyond the float32 range"
                         % (i, reprlib.repr(element)))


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
