#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target into tests/fuzz/corpus/.

Each seed is one input in the byte format described at the top of quorvil_fuzz.cpp; together
they start the fuzzer at every layout, the count edge cases, the degenerate periods, the
special values and the hostile floating-point states, so that it need not discover the format
first. Deterministic: running it again gives the same files.

    /usr/bin/python3 tests/fuzz/make_corpus.py
"""
import os
import random
import struct

SEPARATE, SAME, RESULT_LATER, SERIES_LATER = 0, 1, 2, 3


def period(p):
    """Tag bytes for a period."""
    if 1 <= p <= 0xC0:
        return bytes([p - 1])
    if -31 <= p <= 0:
        return bytes([0xC0 - p])
    return bytes([0xF0]) + struct.pack("<i", p)


def whole(n):
    """Tag byte of the whole number n, -32..31."""
    assert -32 <= n <= 31
    return bytes([0x80 + n])


def raw(x):
    """Tag bytes of an arbitrary float (or a bit pattern given as int)."""
    bits = x if isinstance(x, int) else struct.unpack("<I", struct.pack("<f", x))[0]
    return bytes([0xA0]) + struct.pack("<I", bits)


def special(i):
    """Tag byte of entry i of kSpecialValues."""
    return bytes([0xE0 + i])


NAN, NEG_NAN, SNAN, INF, NEG_INF, FLT_MAX, POW127, MIN_SUBNORMAL, NEG_ZERO = 0, 1, 2, 4, 5, 6, 8, 12, 19


def walk(rng, n):
    """n random walk steps."""
    return bytes(rng.randrange(0, 0x60) for _ in range(n))


# Floating-point state bits (byte 2).
ROUND_UP, ROUND_DOWN, ROUND_TO_ZERO = 1, 2, 3
FLUSH_TO_ZERO, DENORMALS_ARE_ZERO, UNMASKED, FLAGS_RAISED, X87_SINGLE = 0x04, 0x08, 0x10, 0x20, 0x40


def seed(layout, smooth, high_pass, values, offset=0, count=0, prefill=whole(-1), environment=0):
    header = bytes([layout, offset, environment, count])
    return header + period(smooth) + period(high_pass) + prefill + b"".join(values)


def main():
    rng = random.Random(20240611)
    zeros = [whole(0)] * 8
    seeds = {
        # The two worked examples of the header's contract, separate arrays prefilled with -1.
        "impulse": seed(SEPARATE, 10, 40, [whole(0)] * 3 + [whole(1)] + zeros),
        "step": seed(SEPARATE, 10, 40, [whole(10)] * 4 + [whole(11)] + [whole(12)] * 7),
        # A price-like walk in every layout.
        "walk_separate": seed(SEPARATE, 10, 40, [walk(rng, 400)]),
        "walk_same": seed(SAME, 10, 40, [walk(rng, 400)]),
        "walk_result_later_1": seed(RESULT_LATER, 10, 40, [walk(rng, 300)], offset=0),
        "walk_result_later_7": seed(RESULT_LATER, 3, 200, [walk(rng, 300)], offset=6),
        "walk_series_later_1": seed(SERIES_LATER, 10, 40, [walk(rng, 300)], offset=0),
        "walk_series_later_5": seed(SERIES_LATER, 1, 48, [walk(rng, 300)], offset=4),
        "long_walk": seed(SEPARATE, 20, 100, [walk(rng, 3000)]),
        # Non-finite input at index 0 (never read), index 1 and later.
        "nan_first": seed(SEPARATE, 10, 40, [special(NAN)] + [walk(rng, 60)]),
        "nan_second": seed(SEPARATE, 10, 40, [whole(3), special(NAN)] + [walk(rng, 60)]),
        "infinities": seed(SAME, 10, 40, [walk(rng, 30), special(INF), walk(rng, 10), special(NEG_INF)]),
        "huge": seed(SEPARATE, 10, 40, [walk(rng, 20), special(POW127), special(FLT_MAX), walk(rng, 20)]),
        "subnormals": seed(SEPARATE, 10, 40, [special(MIN_SUBNORMAL + (i % 4)) for i in range(64)]),
        "all_extreme_values": seed(SERIES_LATER, 10, 40, [special(i) for i in range(32)] * 2, offset=2),
        "raw_floats": seed(SEPARATE, 7, 13, [raw(rng.uniform(-1e6, 1e6)) for _ in range(100)]),
        "raw_bits": seed(RESULT_LATER, 5, 17, [raw(rng.getrandbits(32)) for _ in range(100)], offset=3),
        # Degenerate periods.
        "zero_smooth": seed(SEPARATE, 0, 40, [walk(rng, 50)]),
        "zero_high_pass": seed(SAME, 10, 0, [walk(rng, 50)]),
        "negative_periods": seed(SEPARATE, -5, -3, [walk(rng, 200)]),
        "extreme_periods": seed(SEPARATE, 2**31 - 1, -2**31, [walk(rng, 100)]),
        "c1_rounds_to_zero": seed(SEPARATE, 600000000, 40, [walk(rng, 100)]),
        # Hostile floating-point states of the caller.
        "round_up": seed(SEPARATE, 10, 40, [walk(rng, 200)], environment=ROUND_UP),
        "round_down_in_place": seed(SAME, 10, 40, [walk(rng, 200)], environment=ROUND_DOWN),
        "round_to_zero": seed(SEPARATE, 3, 7, [walk(rng, 200)], environment=ROUND_TO_ZERO),
        "flush_subnormals": seed(SEPARATE, 10, 40, [special(MIN_SUBNORMAL + (i % 4)) for i in range(64)],
                                 environment=FLUSH_TO_ZERO | DENORMALS_ARE_ZERO),
        "unmasked_extreme_values": seed(SEPARATE, 0, 40, [special(i) for i in range(32)], environment=UNMASKED),
        "flags_raised": seed(SEPARATE, 10, 40, [walk(rng, 100)], environment=FLAGS_RAISED | ROUND_UP),
        "x87_single": seed(SEPARATE, 10, 40, [walk(rng, 100)], environment=X87_SINGLE),
        # Counts up to 4, with real buffers and with NULL pointers.
        "count_4": seed(SEPARATE, 10, 40, [whole(0)] * 3 + [whole(5)]),
        "count_3_buffers": seed(SAME, 10, 40, [walk(rng, 8)], count=0xF7),
        "count_negative_buffers": seed(SEPARATE, 10, 40, [walk(rng, 8)], count=0xF0),
        "count_zero_null": seed(SEPARATE, 10, 40, [walk(rng, 8)], count=0xFC),
        "count_int32_min_null": seed(SEPARATE, 10, 40, [], count=0xFF),
    }
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
