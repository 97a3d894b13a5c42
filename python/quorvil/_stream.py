"""Stream: a series continued bar by bar, through the companion library's stream functions."""

from __future__ import annotations

import ctypes
import decimal
import math
import numbers
import struct
import threading
from typing import Any, Callable, Optional, SupportsIndex, Union, overload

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


def _failure(status: int) -> Exception:
    return _native.failure("QuorvilStreamUpdate", status)


class Stream:
    """The Quorvil indicator of a live series, one bar at a time.

    A stream remembers what the indicator needs to continue a series (the filter's state and
    the last two values), so each new bar costs a constant time, and its outputs are exactly
    those of :func:`compute` over the whole series so far, bit for bit, however the series is
    cut into updates::

        >>> stream = quorvil.Stream(10, 40)
        >>> history = stream.update(closes)        # the bars so far: a float32 array
        >>> latest = stream.update(new_close)      # each new bar: a float

    Parameters
    ----------
    smooth_period, high_pass_period:
        The periods, in bars, as for :func:`compute` (the smoothing period first): integers
        that fit a signed 32-bit integer, passed on unchecked otherwise.

    A stream is plain data. :func:`copy.copy`, :func:`copy.deepcopy` and :mod:`pickle` give a
    second stream that continues identically and independently, and :meth:`to_bytes` /
    :meth:`from_bytes` save and restore it (on a platform of the same byte order). Each update
    runs whole before another update of the same stream begins, so a stream may be shared
    between threads; which thread's bar comes first is then up to the threads.

    Raises
    ------
    TypeError
        A period is not an integer.
    OverflowError
        A period does not fit a signed 32-bit integer.
    quorvil.LibraryNotFoundError
        The native libraries could not be loaded.
    """

    __module__ = "quorvil"  # where users import it from
    __slots__ = ("_memory", "_pointer", "_one", "_one_bits", "_canaries", "_one_pointer",
                 "_update_one", "_lock", "__weakref__")

    def __init__(self, smooth_period: SupportsIndex, high_pass_period: SupportsIndex) -> None:
        smooth = _convert.period(smooth_period, "smooth_period")
        high_pass = _convert.period(high_pass_period, "high_pass_period")
        self._attach()
        status = _native.function("QuorvilStreamInit")(self._pointer, smooth, high_pass)
        if status != 0:
            raise _failure(status)

    def _attach(self) -> None:
        """Fresh native memory, uninitialised, with the objects a one-value update passes."""
        self._memory = _native.stream_type()()
        self._pointer = ctypes.c_void_p(ctypes.addressof(self._memory))
        # The one-value update works in place on element 2: the value goes in, its output comes
        # back. Elements 0 and 1 take the canaries, read back together as one integer.
        self._one = (ctypes.c_float * 3)()
        self._one_bits = (ctypes.c_uint32 * 3).from_buffer(self._one)
        self._canaries = ctypes.c_uint64.from_buffer(self._one)
        self._one_pointer = ctypes.c_void_p(ctypes.addressof(self._one) + 8)
        self._update_one = _native.gil_holding_function("QuorvilStreamUpdate")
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
        whole stream and from then on exactly what :func:`compute` gives at that bar over the
        whole series so far.

        Raises TypeError, ValueError or OverflowError for values that :func:`compute` refuses
        (text, booleans, two dimensions, a finite value beyond the float32 range); the stream
        is then unchanged.
        """
        kind = type(values)
        if (kind is float and -_FLOAT32_OVERFLOW < values < _FLOAT32_OVERFLOW) or (
                kind is int and -_EXACT_INT <= values <= _EXACT_INT):
            with self._lock:
                one = self._one
                one[0] = _CANARY
                one[1] = -_CANARY
                one[2] = values
                if self._canaries.value == _CANARY_BITS:
                    # The processor rounds as in the default state, as compute() rounds.
                    return self._update_in_place()
            # Otherwise the value is converted without the processor, as compute() does.
        elif kind is np.float64:
            # Exact as a Python float, which converts the same way.
            return self.update(float(values))
        elif kind is np.float32:
            with self._lock:
                self._one_bits[2] = values.view(np.uint32)  # as it is, not widened and rounded
                return self._update_in_place()
        if values is None or values is getattr(_pandas.module(), "NA", None):
            values = math.nan  # a missing value
        if _is_number(values):
            # As compute() converts a series holding this one value.
            converted = _convert.as_float32(np.reshape(np.asarray(values), 1))
            return _exact.float32_bits_to_float(int(self._update_many(converted).view(
                np.uint32)[0]))
        if not isinstance(values, np.ndarray) and not hasattr(values, "__len__"):
            raise TypeError("values must be a number or a one-dimensional sequence or array of "
                            "numbers, got %s" % type(values).__name__)
        return self._update_many(_convert.as_float32(values))

    def _update_in_place(self) -> float:
        """Appends the float32 in element 2 of the one-value buffer (under the lock) and returns
        its output."""
        status = self._update_one(self._pointer, self._one_pointer, 1, self._one_pointer)
        if status != 0:
            raise _failure(status)
        output = self._one[2]
        if output == 0.0 and self._one_bits[2] & 0x7FFFFFFF:
            # A subnormal, read as zero with denormals-are-zero on.
            return _exact.float32_bits_to_float(self._one_bits[2])
        return output  # type: ignore[no-any-return]

    def _update_many(self, values: npt.NDArray[np.float32]) -> npt.NDArray[np.float32]:
        count = values.shape[0]
        result = np.empty(count, dtype=_FLOAT32)
        with self._lock:
            # Both arrays stay referenced until the call returns; ctypes releases the GIL.
            status = _native.function("QuorvilStreamUpdate")(
                self._pointer, values.ctypes.data, count, result.ctypes.data)
        if status != 0:
            raise _failure(status)
        return result

    @property
    def count(self) -> int:
        """Bars appended so far (the next bar has this index in the whole series)."""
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
        """The stream's state, 160 bytes, for :meth:`from_bytes` on a platform of the same byte
        order (and any later version of this package that keeps the layout)."""
        with self._lock:
            return ctypes.string_at(self._pointer, ctypes.sizeof(self._memory))

    @classmethod
    def from_bytes(cls, data: Union[bytes, bytearray, memoryview]) -> "Stream":
        """The stream saved by :meth:`to_bytes`, continuing where it was saved.

        Raises TypeError for an argument that is not bytes-like, and ValueError for bytes that
        are not a saved stream of this layout: another length, any byte changed, a stream
        saved by an incompatible version of the library or on a platform of the other byte
        order.
        """
        try:
            view = memoryview(data)
        except TypeError:
            raise TypeError("data must be bytes-like (bytes, bytearray, memoryview), got %s"
                            % type(data).__name__) from None
        raw = view.tobytes()
        size = ctypes.sizeof(_native.stream_type())
        if len(raw) != size:
            raise ValueError("data has %d bytes; a saved stream has %d" % (len(raw), size))
        stream = cls.__new__(cls)
        stream._attach()
        ctypes.memmove(stream._pointer, raw, size)
        # An update of no values only checks the stream's layout tag and check.
        status = _native.function("QuorvilStreamUpdate")(stream._pointer, None, 0, None)
        if status == _native.constant("ERROR_NOT_A_STREAM"):
            raise ValueError("data is not a saved stream of this layout: its layout tag or "
                             "check does not match (changed bytes, another version of the "
                             "library, or the other byte order)")
        if status != 0:
            raise _failure(status)
        return stream

    def __reduce__(self) -> tuple:
        # copy.copy, copy.deepcopy and pickle all go through the saved bytes.
        return _restore, (type(self), self.to_bytes())

    def __repr__(self) -> str:
        return "quorvil.Stream(smooth_period=%d, high_pass_period=%d) at bar %d" % (
            self.smooth_period, self.high_pass_period, self.count)


def _restore(cls: Callable[..., Any], data: bytes) -> Stream:
    return cls.from_bytes(data)  # type: ignore[attr-defined, no-any-return]


def _is_number(value: Any) -> bool:
    if isinstance(value, (numbers.Number, decimal.Decimal, np.generic)):
        return not isinstance(value, (str, bytes))  # np.str_, np.bytes_
    return isinstance(value, np.ndarray) and value.ndim == 0
