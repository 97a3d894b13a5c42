"""Stream: a series continued bar by bar, through the companion library's stream functions
(QuorvilStreamAppend with the stream's missing-value policy, QuorvilStreamPeek, and the saved
form of QuorvilStreamSave and QuorvilStreamLoad)."""

from __future__ import annotations

import ctypes
import decimal
import numbers
import struct
import threading
from typing import Any, Callable, SupportsIndex, Union, overload

import numpy as np
import numpy.typing as npt

from . import _convert, _exact, _native, _pandas

_FLOAT32 = np.dtype(np.float32)

# Doubles at or beyond this magnitude round to an infinite float32 (it is the largest float32
# plus half of its last step, and the tie goes to the even neighbour, infinity). Plain floats
# inside take the short way; everything else is converted as compute() converts it.
_FLOAT32_OVERFLOW = 3.4028235677973366e38
# Every int of this magnitude or less is exact as a double, so it rounds once to float32, as
# numpy's integer conversion rounds it.
_EXACT_INT = 2 ** 53

# ctypes rounds a number stored into a c_float with the processor, in the thread's current
# floating-point state. Before the short way trusts it, it stores these two: each lies above
# halfway between two float32 subnormals, so rounding to nearest gives the bits below, and
# rounding up, down or toward zero, or flushing to zero, gives others. (Reading a float32 back
# can be wrong in one state the canaries pass, denormals-are-zero alone: an output of zero is
# read again from its bits.)
_CANARY = 2.0 ** -149 + 2.0 ** -150 + 2.0 ** -160
_CANARY_BITS = struct.unpack("=Q", struct.pack("=II", 0x00000002, 0x80000002))[0]


def _failure(name: str, status: int) -> Exception:
    return _native.failure(name, status)


class Stream:
    """The Quorvil indicator of a live series, one bar at a time.

    A stream remembers what the indicator needs to continue a series (the filter's state and
    the last two values), so each new bar costs a constant time, and its outputs are exactly
    those of :func:`compute` over the whole series so far, bit for bit, however the series is
    cut into updates::

        >>> stream = quorvil.Stream(10, 40)
        >>> history = stream.update(closes)        # the bars so far: a float32 array
        >>> latest = stream.update(new_close)      # each new bar: a float
        >>> forming = stream.peek(last_trade)      # the bar still forming: not appended

    Parameters
    ----------
    smooth_period, high_pass_period:
        The periods, in bars, as for :func:`compute` (the smoothing period first): integers
        from 1 to 2**31 - 1.
    missing:
        What a missing value (NaN, an infinity, None, pandas NA, a masked element) does, as in
        :func:`compute`: ``"skip"`` (the default) leaves it out of the series, its output NaN
        and the stream unchanged, so that the outputs are those of :func:`compute` over the
        bars so far; ``"propagate"`` appends it as a value (every later output NaN);
        ``"raise"`` raises ValueError and appends nothing of that update.

    A stream is plain data. :func:`copy.copy`, :func:`copy.deepcopy` and :mod:`pickle` give a
    second stream that continues identically and independently, and :meth:`to_bytes` /
    :meth:`from_bytes` save and restore it, on any platform. Each update runs whole before
    another update of the same stream begins, so a stream may be shared between threads;
    which thread's bar comes first is then up to the threads.

    Raises
    ------
    TypeError
        A period is not an integer.
    ValueError
        A period is below 1 or above 2**31 - 1; ``missing`` is none of the three.
    quorvil.LibraryNotFoundError
        The native libraries could not be loaded.
    """

    __module__ = "quorvil"  # where users import it from
    __slots__ = ("_memory", "_pointer", "_one", "_one_bits", "_canaries", "_one_pointer",
                 "_one_value", "_append_one", "_peek_one", "_policy", "_missing", "_lock",
                 "__weakref__")

    def __init__(self, smooth_period: SupportsIndex, high_pass_period: SupportsIndex, *,
                 missing: str = "skip") -> None:
        smooth = _convert.period(smooth_period, "smooth_period")
        high_pass = _convert.period(high_pass_period, "high_pass_period")
        self._attach(_convert.missing_policy(missing))
        status = _native.function("QuorvilStreamInit")(self._pointer, smooth, high_pass)
        if status != 0:
            raise _failure("QuorvilStreamInit", status)

    def _attach(self, missing: str) -> None:
        """Fresh native memory, uninitialised, with the objects a one-value call passes."""
        self._memory = _native.stream_type()()
        self._pointer = ctypes.c_void_p(ctypes.addressof(self._memory))
        # The one-value calls work in place on element 2: the value goes in, its output comes
        # back. Elements 0 and 1 take the canaries, read back together as one integer.
        self._one = (ctypes.c_float * 3)()
        self._one_bits = (ctypes.c_uint32 * 3).from_buffer(self._one)
        self._canaries = ctypes.c_uint64.from_buffer(self._one)
        self._one_pointer = ctypes.c_void_p(ctypes.addressof(self._one) + 8)
        self._one_value = ctypes.c_float.from_buffer(self._one, 8)  # element 2, passed by value
        # A one-value call is a few tens of nanoseconds of native work, less than releasing and
        # taking back the GIL: these keep the GIL and take ctypes objects made once per stream.
        self._append_one = _native.gil_holding_function("QuorvilStreamAppend")
        self._peek_one = _native.gil_holding_function("QuorvilStreamPeek")
        self._missing = missing
        self._policy = _native.policy(missing)
        self._lock = threading.Lock()

    @overload
    def update(self, values: float) -> float: ...

    @overload
    def update(self, values: Any) -> npt.NDArray[np.float32]: ...

    def update(self, values: Any) -> Union[float, npt.NDArray[np.float32]]:
        """Appends the next bars and returns their outputs.

        ``values`` is one number (then a float is returned) or a one-dimensional sequence or
        array of them, oldest first (then a new float32 array of its length), converted as
        :func:`compute` converts a series. An output is NaN for the first three bars of the
        whole stream (under "skip", its first three present bars) and from then on exactly what
        :func:`compute` gives at that bar over the whole series so far. Under "skip" a missing
        value's output is NaN and the stream does not change for it.

        Raises TypeError, ValueError or OverflowError for values that :func:`compute` refuses
        (text, booleans, two dimensions, a finite value beyond the float32 range), and under
        "raise" ValueError for a missing value; the stream is then unchanged.
        """
        if self._single(values):
            with self._lock:
                self._load_one(values)
                status = self._append_one(self._pointer, self._one_pointer, 1,
                                          self._one_pointer, self._policy)
                if status != 0:
                    raise self._refused("QuorvilStreamAppend", status, self._loaded(), None)
                return self._output_one()
        if not isinstance(values, np.ndarray) and not hasattr(values, "__len__"):
            raise TypeError("values must be a number or a one-dimensional sequence or array of "
                            "numbers, got %s" % type(values).__name__)
        converted = _convert.as_float32(values)
        count = converted.shape[0]
        result = np.empty(count, dtype=_FLOAT32)
        with self._lock:
            # Both arrays stay referenced until the call returns; ctypes releases the GIL.
            status = _native.function("QuorvilStreamAppend")(
                self._pointer, converted.ctypes.data, count, result.ctypes.data, self._policy)
            if status != 0:
                raise self._refused("QuorvilStreamAppend", status, converted,
                                    values.index if _pandas.is_series(values) else None)
        return result

    def peek(self, value: Any) -> float:
        """The output that ``update(value)`` would return now, without appending it: for a bar
        still forming, the indicator as it would be if the bar closed at this value.

        Bit for bit what ``copy.copy(stream).update(value)`` returns; the stream is not
        changed. ``value`` is one number, converted as :meth:`update` converts it; under
        "skip" a missing value gives NaN, under "raise" it raises ValueError.
        """
        if not self._single(value):
            raise TypeError("peek takes one value (a number), got %s" % type(value).__name__)
        with self._lock:
            self._load_one(value)
            status = self._peek_one(self._pointer, self._one_value, self._policy,
                                    self._one_pointer)
            if status != 0:
                raise self._refused("QuorvilStreamPeek", status, self._loaded(), None)
            return self._output_one()

    def _single(self, value: Any) -> bool:
        """Whether ``value`` is one value (a number, or a missing one: None, pandas NA)."""
        kind = type(value)
        if kind is float or kind is int or kind is np.float32 or kind is np.float64:
            return True
        return value is None or value is getattr(_pandas.module(), "NA", None) or _is_number(
            value)

    def _load_one(self, value: Any) -> None:
        """Puts the float32 of one value into element 2 of the one-value buffer (under the
        lock), rounded as compute() rounds it."""
        kind = type(value)
        if (kind is float and -_FLOAT32_OVERFLOW < value < _FLOAT32_OVERFLOW) or (
                kind is int and -_EXACT_INT <= value <= _EXACT_INT):
            one = self._one
            one[0] = _CANARY
            one[1] = -_CANARY
            one[2] = value
            if self._canaries.value == _CANARY_BITS:
                return  # the processor rounds as in the default state, as compute() rounds
            # Otherwise the value is converted without the processor, as compute() does.
        elif kind is np.float32:
            self._one_bits[2] = value.view(np.uint32)  # as it is, not widened and rounded
            return
        elif kind is np.float64:
            value = float(value)  # exact, and converted the same way
            if -_FLOAT32_OVERFLOW < value < _FLOAT32_OVERFLOW:
                self._load_one(value)
                return
        if value is None or value is getattr(_pandas.module(), "NA", None):
            self._one_bits[2] = 0x7FC00000  # a missing value: a NaN, as compute() reads it
            return
        # As compute() converts a series holding this one value.
        converted = _convert.as_float32(np.reshape(np.asarray(value), 1))
        self._one_bits[2] = int(converted.view(np.uint32)[0])

    def _loaded(self) -> npt.NDArray[np.float32]:
        """The value in element 2 of the one-value buffer, as a float32 array of one."""
        return np.array([self._one_bits[2]], dtype=np.uint32).view(_FLOAT32)

    def _output_one(self) -> float:
        """The output in element 2 of the one-value buffer (under the lock)."""
        output = self._one[2]
        if output == 0.0 and self._one_bits[2] & 0x7FFFFFFF:
            # A subnormal, read as zero with denormals-are-zero on.
            return _exact.float32_bits_to_float(self._one_bits[2])
        return output  # type: ignore[no-any-return]

    def _refused(self, name: str, status: int, floats: npt.NDArray[np.float32],
                 index: Any) -> Exception:
        """The error for a call the library refused: under "raise", the first missing value
        (its position in the update and its bar in the stream)."""
        if status != _native.constant("ERROR_MISSING_VALUE"):
            return _failure(name, status)
        where = int(np.flatnonzero(~np.isfinite(floats))[0])
        if floats.shape[0] == 1 and index is None:
            return ValueError("missing value (%s) at bar %d of the stream" % (
                _convert.float_text(floats[where]), self.count))
        return ValueError("missing value (%s) at %s of the update, bar %d of the stream" % (
            _convert.float_text(floats[where]), _convert.bar_text(index, where),
            self.count + where))

    @property
    def missing(self) -> str:
        """The stream's missing-value policy: "skip", "propagate" or "raise"."""
        return self._missing

    @property
    def count(self) -> int:
        """Bars appended so far (the next bar has this index in the whole series). Under
        "skip", missing values are not counted."""
        return int(self._memory.count)

    @property
    def value(self) -> float:
        """The latest output: NaN until the fourth bar has been appended."""
        # From its bits: the processor's widening would read a subnormal as zero in some states.
        return _exact.float32_bits_to_float(
            ctypes.c_uint32.from_buffer(self._memory, type(self._memory).value.offset).value)

    @property
    def smooth_period(self) -> int:
        """The smoothing period the stream was started with."""
        return int(self._memory.smoothPeriod)

    @property
    def high_pass_period(self) -> int:
        """The high-pass period the stream was started with."""
        return int(self._memory.highPassPeriod)

    def to_bytes(self) -> bytes:
        """The stream's state in its saved form (QuorvilStreamSave), for :meth:`from_bytes` on
        any platform: the same bytes everywhere, and on little-endian platforms the bytes that
        earlier versions of this package saved. The policy is not part of it."""
        saved = ctypes.create_string_buffer(_native.constant("STREAM_SAVED_BYTES"))
        with self._lock:
            status = _native.function("QuorvilStreamSave")(self._pointer, saved)
        if status != 0:
            raise _failure("QuorvilStreamSave", status)
        return saved.raw

    @classmethod
    def from_bytes(cls, data: Union[bytes, bytearray, memoryview], *,
                   missing: str = "skip") -> "Stream":
        """The stream saved by :meth:`to_bytes`, continuing where it was saved, with the
        policy ``missing`` (the saved bytes do not record one).

        Raises TypeError for an argument that is not bytes-like, and ValueError for bytes that
        are not a saved stream of this layout: another length, any byte changed, a stream
        saved by an incompatible version of the library, the raw memory of a stream of a
        big-endian platform.
        """
        try:
            view = memoryview(data)
        except TypeError:
            raise TypeError("data must be bytes-like (bytes, bytearray, memoryview), got %s"
                            % type(data).__name__) from None
        raw = view.tobytes()
        size = _native.constant("STREAM_SAVED_BYTES")
        if len(raw) != size:
            raise ValueError("data has %d bytes; a saved stream has %d" % (len(raw), size))
        stream = cls.__new__(cls)
        stream._attach(_convert.missing_policy(missing))
        status = _native.function("QuorvilStreamLoad")(stream._pointer, raw, len(raw))
        if status == _native.constant("ERROR_NOT_A_STREAM"):
            raise ValueError("data is not a saved stream of this layout: its layout tag or "
                             "check does not match (changed bytes, or another version of the "
                             "library)")
        if status != 0:
            raise _failure("QuorvilStreamLoad", status)
        return stream

    def __reduce__(self) -> tuple:
        # copy.copy, copy.deepcopy and pickle all go through the saved bytes.
        return _restore, (type(self), self.to_bytes(), self._missing)

    def __repr__(self) -> str:
        return "quorvil.Stream(smooth_period=%d, high_pass_period=%d, missing=%r) at bar %d" % (
            self.smooth_period, self.high_pass_period, self._missing, self.count)


def _restore(cls: Callable[..., Any], data: bytes, missing: str = "skip") -> Stream:
    return cls.from_bytes(data, missing=missing)  # type: ignore[attr-defined, no-any-return]


def _is_number(value: Any) -> bool:
    if isinstance(value, (numbers.Number, decimal.Decimal, np.generic)):
        return not isinstance(value, (str, bytes))  # np.str_, np.bytes_
    return isinstance(value, np.ndarray) and value.ndim == 0
