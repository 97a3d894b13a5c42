"""What the package accepts, and how it turns it into what the library takes: series into
contiguous float32, periods into checked 32-bit integers, and the other arguments' limits.

Every entry point (compute, grid, Stream, quorvil.dask) converts through these functions, so
that one series reads the same wherever it is passed.
"""

from __future__ import annotations

import array
import collections.abc
import decimal
import math
import numbers
import operator
import reprlib
from typing import Any, List, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _exact, _pandas

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1

#: Elements at the start of every result that are NaN whatever the input (the warm-up).
WARM_UP = 3

FLOAT32 = np.dtype(np.float32)
_FLOAT32_MAX = float(np.finfo(np.float32).max)
_ABS = np.abs
_LARGEST = np.fmax.reduce  # NaN aside
_NDARRAY = np.ndarray
_BOOLS = (bool, np.bool_)
# Formats of a buffer of raw bytes: its elements are bytes, not numbers.
_BYTE_FORMATS = ("B", "b", "c")


# --- periods and the other integer arguments ---------------------------------------------------

def integer(value: Any, name: str, kind: str = "an integer") -> int:
    """An integer argument (int, numpy integers, anything with ``__index__``; not a bool)."""
    if isinstance(value, _BOOLS):
        raise TypeError("%s must be %s, got bool %r" % (name, kind, value))
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be %s, got %s %r"
                        % (name, kind, type(value).__name__, value)) from None


def period(value: Any, name: str) -> int:
    """A period: an integer from 1 to 2**31 - 1 (the C function's periods are 32-bit, and one
    below 1 gives NaN or an unstable filter, never an indicator)."""
    checked = integer(value, name)
    if checked < 1:
        raise ValueError("%s must be at least 1, got %d" % (name, checked))
    if checked > INT32_MAX:
        raise ValueError("%s must be at most %d, got %d" % (name, INT32_MAX, checked))
    return checked


def periods(values: Any, name: str) -> npt.NDArray[np.int32]:
    """A non-empty list of periods (or one period alone), each checked as :func:`period`."""
    if isinstance(values, (str, bytes, bytearray, memoryview)):
        raise TypeError("%s must be integers, got %s" % (name, type(values).__name__))
    try:
        single: Optional[int] = operator.index(values)
    except TypeError:
        single = None
    if single is not None and not isinstance(values, _BOOLS):
        items: List[Any] = [values]
    else:
        try:
            items = list(values)
        except TypeError:
            raise TypeError("%s must be a list of integers, got %s %r"
                            % (name, type(values).__name__, values)) from None
    if not items:
        raise ValueError("%s is empty: give at least one period" % name)
    checked = [period(item, "%s[%d]" % (name, i)) for i, item in enumerate(items)]
    return np.array(checked, dtype=np.int32)


def thread_count(threads: Any) -> Optional[int]:
    """``threads`` checked: None (the package chooses) or a positive count."""
    if threads is None:
        return None
    count = integer(threads, "threads", "a positive integer or None")
    if count <= 0:
        raise ValueError("threads must be a positive integer or None, got %d" % count)
    return count


#: What a missing bar (NaN, an infinity, None, pandas NA, a masked element) does.
MISSING = ("skip", "propagate", "raise")


def missing_policy(value: Any) -> str:
    """``missing`` checked: "skip" (left out of its series), "propagate" (a value, as in the C
    function: every later output NaN) or "raise" (a ValueError naming it)."""
    if isinstance(value, str) and value in MISSING:
        return value
    raise ValueError("missing must be 'skip', 'propagate' or 'raise', got %r" % (value,))


def axis(value: Any, ndim: int) -> int:
    """The axis along which time runs, for a series of ``ndim`` dimensions."""
    checked = integer(value, "axis")
    if not -ndim <= checked < ndim:
        raise ValueError("axis %d is out of range for %d-dimensional series%s"
                         % (checked, ndim, "" if ndim == 1 else " (0: one series per column, "
                            "1: one series per row)"))
    return checked % ndim


def time_axis_long_enough(shape: Any, time_axis: int) -> None:
    """Refuses a 2-D array laid out the other way round: a time axis too short for any output
    (fewer than 4 bars) while the other axis is longer."""
    bars, series = shape[time_axis], shape[1 - time_axis]
    if bars <= WARM_UP and series > bars:
        raise ValueError(
            "series along axis %d have %d bar%s, too few for any output (at least %d), and "
            "there are %d of them: if each %s is a series, pass axis=%d"
            % (time_axis, bars, "" if bars == 1 else "s", WARM_UP + 1, series,
               "row" if time_axis == 0 else "column", 1 - time_axis))


# --- naming a bar in an error message ---------------------------------------------------------

def label_text(label: Any) -> str:
    """An index label as a message shows it: a date as a date, text in quotes."""
    timestamp = getattr(_pandas.module(), "Timestamp", None)
    if timestamp is not None and isinstance(label, timestamp) and label.tz is None and (
            label == label.normalize()):
        return label.strftime("%Y-%m-%d")
    if isinstance(label, (str, bytes)):
        return repr(label)
    return str(label)


def float_text(value: Any) -> str:
    """A missing bar's float: NaN, inf or -inf."""
    value = float(value)
    if math.isnan(value):
        return "NaN"
    return "inf" if value > 0 else "-inf"


def bar_text(index: Any, i: int) -> str:
    """Names bar i: by its label in ``index`` (a pandas index) and its position, or, without an
    index, by its position."""
    if index is None:
        return "position %d" % i
    return "index %s (position %d)" % (label_text(index[i]), i)


def first_missing(values: npt.NDArray[np.float32], index: Any) -> ValueError:
    """The error naming the first missing bar of one series."""
    where = np.flatnonzero(~np.isfinite(values))
    if not where.size:
        raise AssertionError("the library found a missing bar that is not there")
    i = int(where[0])
    return ValueError("missing value (%s) at %s" % (float_text(values[i]), bar_text(index, i)))


# --- series -------------------------------------------------------------------------------------

def refuse_non_series(series: Any) -> None:
    """The arguments that are no series at all, whatever they would convert to."""
    if series is None:
        raise TypeError("series must be a sequence or an array of numbers, got None")
    if isinstance(series, (str, bytes, bytearray)):
        raise TypeError("series must hold numbers, got %s" % type(series).__name__)
    if isinstance(series, memoryview) and series.format in _BYTE_FORMATS and not isinstance(
            series.obj, (np.ndarray, array.array)):
        # The buffer of a bytes-like object: its bytes are not the numbers they would read as.
        raise TypeError("series must hold numbers, got a memoryview of %s (raw bytes)"
                        % type(series.obj).__name__)


def as_float32(series: Any) -> npt.NDArray[np.float32]:
    """The series as a one-dimensional, C-contiguous, aligned float32 array (no copy if it is
    one), every value rounded to its nearest float32; NaN for a missing value (NaN, None,
    pandas NA, a masked element)."""
    refuse_non_series(series)
    length = _length(series)
    if length is not None and length > INT32_MAX:
        # Before any conversion, which would allocate for every element.
        raise OverflowError("series has %d elements; the native count is a 32-bit integer "
                            "and holds at most %d" % (length, INT32_MAX))

    if _pandas.is_series(series):
        source = pandas_values(series)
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
    return array_as_float32(source)


def array_as_float32(source: npt.NDArray[Any]) -> npt.NDArray[np.float32]:
    """A one-dimensional numpy array as float32, by the rules of :func:`as_float32`."""
    kind = source.dtype.kind
    if kind == "O":
        return objects_to_float32(source)
    if kind not in "iuf":
        raise TypeError("series must hold real numbers, got %s (dtype %s)"
                        % (_KINDS.get(kind, "non-numeric values"), source.dtype))

    rounds = source.dtype.itemsize > (4 if kind == "f" else 2)  # not every value is a float32
    if rounds and not _exact.default_state(source.dtype):
        values = _exact.array_to_float32(source, beyond_float32)
    elif (kind == "f" and source.dtype.itemsize == 8 and source.shape[0]
          and _LARGEST(_ABS(source)) <= _FLOAT32_MAX):
        # Every value but NaN within the float32 range (the common float64 case): the cast
        # cannot overflow, so it needs neither the overflow guard nor the range check below.
        return source.astype(FLOAT32, order="C")
    else:
        # Overflow is reported by the range check below; a signalling NaN is a missing bar
        # like any NaN, and its cast, which quiets it, no error.
        with np.errstate(over="ignore", invalid="ignore"):
            values = np.require(source, dtype=FLOAT32,
                                requirements=("C_CONTIGUOUS", "ALIGNED"))
    if kind == "f" and source.dtype.itemsize > 4:
        _check_float32_range(source, values)
    return values


def _masked_as_float32(series: Any) -> npt.NDArray[np.float32]:
    """A masked array's values, every masked element NaN; the data under the mask is not used."""
    mask = np.ma.getmaskarray(series)
    # filled() copies when anything is masked, and the 0 it puts there is a harmless value of
    # any numeric dtype (a bool, text or date dtype is still refused as for a plain array).
    values = as_float32(series.filled(0))
    if mask.any():
        values[mask] = np.nan  # values is filled()'s copy or a conversion of it, never the data
    return values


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


def pandas_values(series: Any) -> npt.NDArray[Any]:
    """A pandas Series' values as a numpy array, a missing value of a nullable dtype NaN."""
    import pandas.api.types as pdtypes

    dtype = series.dtype
    if isinstance(dtype, np.dtype):
        if dtype.kind == "b" or dtype.kind == "c":
            raise TypeError("series must hold real numbers, got a pandas Series of %s (dtype %s)"
                            % ("booleans" if dtype.kind == "b" else "complex numbers", dtype))
        return np.asarray(series.to_numpy())
    if pdtypes.is_bool_dtype(dtype) or pdtypes.is_complex_dtype(dtype):
        raise TypeError("series must hold real numbers, got a pandas Series of %s (dtype %s)"
                        % ("booleans" if pdtypes.is_bool_dtype(dtype) else "complex numbers",
                           dtype))
    if pdtypes.is_numeric_dtype(dtype):
        # Nullable Int64, Float32, ...: a missing value becomes NaN. Float32 is taken as it is;
        # anything wider goes through float64, from which it is rounded as any float64 is.
        exact = FLOAT32 if str(dtype) == "Float32" else np.float64
        return np.asarray(series.to_numpy(dtype=exact, na_value=np.nan))
    return np.asarray(series.to_numpy())


def _is_missing_object(element: Any) -> bool:
    """None and pandas' NA: missing values in an object array or a list."""
    if element is None:
        return True
    pandas_na = getattr(_pandas.module(), "NA", None)
    return pandas_na is not None and element is pandas_na


def objects_to_float32(source: npt.NDArray[Any]) -> npt.NDArray[np.float32]:
    """Elements of an object array (mixed ints, Fractions, Decimals, ...) rounded to float32;
    None and pandas NA are missing values (NaN)."""
    signaling = []
    missing = []
    for i, element in enumerate(source):
        if isinstance(element, _BOOLS) or not isinstance(
                element, (numbers.Real, decimal.Decimal)):
            if _is_missing_object(element):
                missing.append(i)
                continue
            raise TypeError("series must hold real numbers; element %d is %s %r"
                            % (i, type(element).__name__, element))
        if isinstance(element, decimal.Decimal) and element.is_snan():
            signaling.append(i)
    if missing:
        source = source.copy()
        source[missing] = math.nan
    if not _exact.default_state(source.dtype):
        return _exact.objects_to_float32(source, beyond_float32)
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
                raise beyond_float32(i, element) from None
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
        raise beyond_float32(i, element)
    return rounded


def beyond_float32(i: int, element: Any) -> OverflowError:
    """The error for a finite element ``i`` that rounds beyond the float32 range."""
    return OverflowError("series element %d (%s) is beyond the float32 range"
                         % (i, reprlib.repr(element)))


def _check_float32_range(source: npt.NDArray[Any], values: npt.NDArray[np.float32]) -> None:
    overflowed = np.isinf(values) & np.isfinite(source)
    if overflowed.any():
        i = int(np.argmax(overflowed))
        raise OverflowError("series element %d (%r) is beyond the float32 range"
                            % (i, source[i].item()))
