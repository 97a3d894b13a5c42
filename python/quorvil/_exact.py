"""Rounding to float32 that does not depend on the calling thread's floating-point state.

numpy's casts and Python's ``float()`` round with the processor, in whatever state the process
has put it: a library built with fast-math options may have switched flush-to-zero on when it
was loaded (float32 subnormals then become zero), and a host may have changed the rounding mode.
The library guards its own arithmetic, and a float32 array reaches it without any conversion;
the conversions here give every other input the same float32 values in any state, with integer
arithmetic only. compute() uses them when :func:`default_state` says the processor would not
round as the default state does; otherwise numpy's casts, which are faster, give the same bits.
"""

from __future__ import annotations

import decimal
import math
import numbers
import struct
from typing import Any, Callable, Tuple

import numpy as np
import numpy.typing as npt

_FLOAT32 = np.dtype(np.float32)

# Casts whose result shows the state: 2^-140 is a float32 subnormal (flush-to-zero makes it 0),
# and 1 + 2^-24 + 2^-40 lies just above halfway between 1 and the next float32, so that rounding
# to nearest goes up, as rounding up does for the positive and rounding down for the negative
# one, while the other modes go down. The bits the default state gives:
_CANARY = np.array([2.0 ** -140, 1 + 2.0 ** -24 + 2.0 ** -40, -(1 + 2.0 ** -24 + 2.0 ** -40)])
_CANARY_BYTES = np.array([0x00000200, 0x3F800001, 0xBF800001], dtype=np.uint32).tobytes()
# longdouble is converted by other instructions (the x87 unit on x86) with their own state.
_LONG_CANARY = (_CANARY.astype(np.longdouble)
                if np.finfo(np.longdouble).nmant > np.finfo(np.float64).nmant else None)


def default_state(dtype: np.dtype) -> bool:
    """Whether numpy's cast of dtype to float32 (for object arrays: Python's float() and then
    that cast) rounds here as it does in the default floating-point state."""
    # Bits, not values: with denormals-are-zero a comparison would read a subnormal as zero.
    if _CANARY.astype(_FLOAT32).tobytes() != _CANARY_BYTES:
        return False
    may_hold_longdouble = dtype.kind == "O" or (dtype.kind == "f" and dtype.itemsize > 8)
    if may_hold_longdouble and _LONG_CANARY is not None:
        return _LONG_CANARY.astype(_FLOAT32).tobytes() == _CANARY_BYTES
    return True


def float64_to_float32(values: npt.NDArray[np.float64]) -> npt.NDArray[np.float32]:
    """Each double rounded to its nearest float32 (ties to even) with integer operations; beyond
    the float32 range it becomes an infinity, a NaN stays a NaN (quiet, with the top bits of its
    payload), as the processor's conversion does in the default state."""
    bits = np.ascontiguousarray(values, dtype=np.float64).view(np.int64)
    negative = bits < 0
    biased = (bits >> 52) & 0x7FF
    fraction = bits & 0xFFFFFFFFFFFFF
    significand = np.where(biased > 0, fraction | (1 << 52), fraction)
    # A double is significand * 2^(max(biased, 1) - 1075). As a float32 of biased exponent
    # `target`, one unit in its last place is 2^29 units of the double's in the normal range;
    # below it (target <= 0) the float32 unit is 2^-149, 30 - target units of the double's.
    target = np.maximum(biased, 1) - 896
    shift = np.where(target >= 1, 29, np.minimum(30 - target, 62))  # beyond 54 all is rest
    kept = significand >> shift
    rest = significand & ((np.int64(1) << shift) - 1)
    half = np.int64(1) << (shift - 1)
    up = (rest > half) | ((rest == half) & ((kept & 1) == 1))
    # Normal: the exponent field plus the significand with its leading bit, which adds the one
    # missing from (target - 1); a carry of the rounding moves on into the exponent, and past
    # the largest float32 into infinity.
    result = np.where(target >= 1, (target - 1) << 23, 0) + kept + up
    result = np.minimum(result, 0x7F800000)
    result = np.where(biased == 0x7FF,
                      np.where(fraction == 0, 0x7F800000, 0x7FC00000 | (fraction >> 29)), result)
    return (result.astype(np.uint32) | (negative.astype(np.uint32) << np.uint32(31))).view(
        _FLOAT32)


_DOUBLE_FROM_BITS = struct.Struct("<d").unpack


def float32_bits_to_float(bits: int) -> float:
    """The float32 of these bits as a Python float, widened exactly with integer operations, as
    the processor widens it in the default state (a NaN comes out quiet, with its payload). With
    denormals-are-zero or flush-to-zero on, the processor's widening makes a subnormal zero."""
    sign = (bits >> 31) << 63
    biased = (bits >> 23) & 0xFF
    fraction = bits & 0x7FFFFF
    if biased == 0xFF:
        wide = sign | (0x7FF << 52) | (fraction << 29) | ((1 << 51) if fraction else 0)
    elif biased:
        wide = sign | ((biased + 896) << 52) | (fraction << 29)
    elif fraction:
        # fraction * 2^-149 has its leading bit at 2^(length - 150): a normal double.
        length = fraction.bit_length()
        wide = sign | ((length + 873) << 52) | ((fraction << (53 - length)) & 0xFFFFFFFFFFFFF)
    else:
        wide = sign
    return _DOUBLE_FROM_BITS(wide.to_bytes(8, "little"))[0]  # type: ignore[no-any-return]


def array_to_float32(source: npt.NDArray[Any],
                     beyond: Callable[[int, Any], Exception]) -> npt.NDArray[np.float32]:
    """A numeric array (ints, floats of any width) as float32, each value rounded to its
    nearest float32; a finite value beyond the float32 range raises beyond(index, value)."""
    kind, size = source.dtype.kind, source.dtype.itemsize
    if kind == "f" and size == 8 or kind in "iu" and size <= 4:
        # Every 32-bit integer is a double exactly, and converting it involves no rounding.
        return float64_to_float32(source.astype(np.float64))
    return objects_to_float32(source.astype(object), beyond)


def objects_to_float32(source: npt.NDArray[Any],
                       beyond: Callable[[int, Any], Exception]) -> npt.NDArray[np.float32]:
    """Real numbers of any type (int, Fraction, Decimal, float, numpy scalars) as float32, each
    rounded from its exact value; a finite value beyond the float32 range raises
    beyond(index, value)."""
    bits = np.empty(len(source), dtype=np.uint32)
    for i, element in enumerate(source):
        negative, ratio = _exact_value(element)
        if ratio is None:
            magnitude = 0x7FC00000  # NaN
        elif ratio == "inf":
            magnitude = 0x7F800000
        else:
            magnitude = _nearest_float32_bits(*ratio)
            if magnitude == 0x7F800000:
                raise beyond(i, element)
        bits[i] = magnitude | (0x80000000 if negative else 0)
    return bits.view(_FLOAT32)


def _exact_value(element: Any) -> Tuple[bool, Any]:
    """(sign, (numerator, denominator) of the magnitude), or "inf", or None for NaN."""
    if isinstance(element, decimal.Decimal):
        if element.is_nan():
            return False, None
        negative = element.is_signed()
        if element.is_infinite():
            return negative, "inf"
        return negative, element.copy_abs().as_integer_ratio()  # abs() would round to the context
    if isinstance(element, numbers.Rational):
        numerator, denominator = int(element.numerator), int(element.denominator)
        return numerator < 0, (abs(numerator), denominator)
    if not hasattr(element, "as_integer_ratio"):
        element = float(element)  # another kind of real number: its own conversion
    if element != element:
        return False, None
    negative = bool(np.signbit(element))
    if element in (math.inf, -math.inf):
        return negative, "inf"
    numerator, denominator = element.as_integer_ratio()  # exact, numpy's longdouble too
    return negative, (abs(int(numerator)), int(denominator))


def _nearest_float32_bits(numerator: int, denominator: int) -> int:
    """The bits of the float32 nearest numerator / denominator >= 0 (ties to even), 0x7F800000
    when that is beyond the largest float32."""
    if numerator == 0:
        return 0
    # 2^k <= numerator / denominator < 2^(k + 1)
    k = numerator.bit_length() - denominator.bit_length()
    if (numerator << max(-k, 0)) < (denominator << max(k, 0)):
        k -= 1
    unit = max(k, -126) - 23  # one unit in the last place is 2^unit, 2^-149 for subnormals
    if unit >= 0:
        kept, rest = divmod(numerator, denominator << unit)
        twice_rest, whole = 2 * rest, denominator << unit
    else:
        kept, rest = divmod(numerator << -unit, denominator)
        twice_rest, whole = 2 * rest, denominator
    if twice_rest > whole or (twice_rest == whole and kept & 1):
        kept += 1
    if k < -126:
        return kept  # a subnormal, or the smallest normal if it rounded up to it
    return min(((k + 126) << 23) + kept, 0x7F800000)
