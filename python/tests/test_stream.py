"""quorvil.Stream against one compute() call over the whole series, bit for bit.

Every series of the table is fed to streams with every pair of periods, cut into updates in
several ways (all at once, one Python float at a time, random cuts with many updates of 0 and 1
values and a mixture of scalars, lists and arrays), with copies taken mid-way in every way a
stream can be copied, each copy continued with a cut of its own.
"""

from __future__ import annotations

import array
import copy
import decimal
import fractions
import json
import os
import pickle
import re
import shutil
import subprocess
import sys
import threading
import zlib

import numpy as np
import pandas as pd
import pytest

import quorvil

from support import PYTHON_DIR, assert_bits, compacted_reference, reference

INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1
STREAM_BYTES = 160


def walk(count, seed, step=1.0):
    rng = np.random.default_rng(seed)
    return (1000.0 + np.cumsum(rng.uniform(-step, step, count))).astype(np.float32)


def with_value(series, at, value):
    series = series.copy()
    series[at] = value
    return series


def impulse(count, height):
    series = np.zeros(count, np.float32)
    if count > 3:
        series[3] = height
    return series


SERIES = {
    "walk_2000": walk(2000, 1),
    "walk_3000_wide": walk(3000, 2, step=100.0),
    # The mean square decays into subnormals and must stay there, not reach zero.
    "impulse_then_30000_zeros": impulse(30004, 1.0),
    "subnormal_impulse": impulse(2000, np.float32(1e-45)),
    "nan_at_300": with_value(walk(700, 3), 300, np.nan),
    "infinity_at_150": with_value(walk(400, 4), 150, np.inf),
    "minus_infinity_at_2": with_value(walk(100, 5), 2, -np.inf),
    "nan_at_0_never_read": with_value(walk(300, 6), 0, np.nan),
    "constant": np.full(500, 42.0, np.float32),
    "ramp": np.arange(1, 501, dtype=np.float32),
    "huge_swing": np.where(np.arange(300) % 2 == 0, 2.0 ** 127, -2.0 ** 127).astype(np.float32),
    "walk_4": walk(4, 7),
    "walk_3": walk(3, 8),
    "walk_1": walk(1, 9),
    "empty": np.zeros(0, np.float32),
}

PERIODS = [(10, 40), (1, 1), (3, 200), (1, 40), (10, 1), (600_000_000, 40),
           (INT32_MAX, INT32_MAX)]


def expected_bits(series, periods):
    return quorvil.compute(series, *periods).view(np.uint32)


def random_cuts(count, rng):
    """Update sizes adding up to count: many of 0 and 1, some crossing the warm-up, some long."""
    sizes = []
    left = count
    while left > 0 or rng.random() < 0.3:
        pick = rng.random()
        if pick < 0.2:
            size = 0
        elif pick < 0.5:
            size = 1
        elif pick < 0.7:
            size = int(rng.integers(2, 5))
        elif pick < 0.9:
            size = int(rng.integers(1, 65))
        else:
            size = int(rng.integers(1, 1001))
        size = min(size, left)
        sizes.append(size)
        left -= size
    return sizes


def as_update_argument(chunk, rng):
    """The chunk as one of the forms update() takes; a single value sometimes as a scalar."""
    form = rng.integers(0, 5)
    if len(chunk) == 1 and form < 2:
        return float(chunk[0]) if form == 0 else chunk[0]  # Python float or numpy float32
    if form == 2:
        return chunk.tolist()
    if form == 3:
        return chunk.astype(np.float64)  # converts back to the same float32 values
    return chunk


def feed(stream, series, sizes, rng):
    """Outputs of feeding series to stream in updates of the given sizes, as one array."""
    outputs = []
    position = 0
    for size in sizes:
        chunk = series[position:position + size]
        argument = as_update_argument(chunk, rng)
        before = stream.count
        out = stream.update(argument)
        if np.ndim(argument) == 0:
            assert type(out) is float
            outputs.append(np.array([out], np.float32))
        else:
            assert isinstance(out, np.ndarray) and out.dtype == np.float32
            assert out.shape == (size,)
            outputs.append(out)
        # Under "skip" (the default) a missing value is not appended.
        present = int(np.isfinite(chunk).sum())
        assert stream.count == before + (present if stream.missing == "skip" else size)
        position += size
    return np.concatenate(outputs) if outputs else np.zeros(0, np.float32)


COPIES = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    "pickle": lambda s: pickle.loads(pickle.dumps(s)),
    "pickle protocol 0": lambda s: pickle.loads(pickle.dumps(s, protocol=0)),
    "to_bytes": lambda s: quorvil.Stream.from_bytes(s.to_bytes()),
}


@pytest.mark.parametrize("periods", PERIODS, ids=lambda p: "periods_%d_%d" % p)
@pytest.mark.parametrize("name", list(SERIES))
def test_every_cut_and_copy_matches_one_compute_call(name, periods):
    series = SERIES[name]
    count = len(series)
    expected = expected_bits(series, periods)
    rng = np.random.default_rng(zlib.crc32(("%s %d %d" % (name, *periods)).encode()))

    cuts = {
        "whole": [count],
        "one value at a time": [1] * count,
        "random": random_cuts(count, rng),
        "random again": random_cuts(count, rng),
    }
    for cut_name, sizes in cuts.items():
        stream = quorvil.Stream(*periods)
        outputs = feed(stream, series, sizes, rng)
        assert_bits(expected, outputs, "%s, %s cut" % (name, cut_name))
        assert np.isnan(outputs[:3]).all()
        assert stream.count == int(np.isfinite(series).sum())
        # The latest output; NaN while the stream is in its warm-up.
        latest = expected[-1:] if count > 3 else np.array([0x7FC00000], np.uint32)
        assert_bits(latest, np.array([stream.value], np.float32), "%s value" % name)

    # Copies taken mid-way, each continued with a cut of its own; the original goes on too.
    for copy_name, make_copy in COPIES.items():
        at = int(rng.integers(0, count + 1))
        stream = quorvil.Stream(*periods)
        head = feed(stream, series, random_cuts(at, rng), rng)
        copied = make_copy(stream)
        assert copied is not stream and copied.count == stream.count
        tail = feed(copied, series[at:], random_cuts(count - at, rng), rng)
        assert_bits(expected, np.concatenate([head, tail]), "%s, %s at %d" % (name, copy_name, at))
        rest = feed(stream, series[at:], [count - at], rng)
        assert_bits(expected[at:], rest, "%s, original after %s" % (name, copy_name))


def test_count_value_and_periods_follow_the_updates():
    stream = quorvil.Stream(np.int64(10), 40)  # any integer with __index__
    assert (stream.count, stream.smooth_period, stream.high_pass_period) == (0, 10, 40)
    assert np.isnan(stream.value)
    outputs = [stream.update(x) for x in [0.0, 0.0, 0.0]]
    assert np.isnan(outputs).all() and np.isnan(stream.value) and stream.count == 3
    first = stream.update(1.0)
    # The first non-zero smoothed value normalises to the bound 1/sqrt(0.0242).
    assert np.float32(first) == np.float32(6.4282436) and stream.value == first
    empty = stream.update([])
    assert empty.dtype == np.float32 and empty.shape == (0,)
    assert stream.count == 4 and stream.value == first
    last = stream.update(np.zeros(2, np.float32))
    assert stream.count == 6 and stream.value == float(last[-1])


def test_a_zero_dimensional_array_is_a_single_value():
    stream = quorvil.Stream(10, 40)
    stream.update([1.0, 2.0, 4.0])
    out = stream.update(np.array(8.0))
    assert type(out) is float
    assert_bits(expected_bits([1.0, 2.0, 4.0, 8.0], (10, 40))[3:], np.array([out], np.float32),
                "0-d array")


# Each kind of value is converted exactly as compute() converts a series holding such values.
CONVERSIONS = {
    "python floats that round": [0.1 * k for k in range(1, 40)],
    "python ints": list(range(0, 4000, 101)),
    # Halfway between two float32 values plus 1: rounded to a double first, they would fall on
    # the midpoint and round to even instead of up.
    "python ints beyond 2**53": [2 ** 60 + (k * k % 7) * 2 ** 37 + 2 ** 36 + 1 for k in range(30)],
    "python ints beyond int64": [2 ** 70 + k * 2 ** 40 for k in range(30)],
    "largest finite float32 and beyond by less than half a step":
        [3.4028235e38, -3.4028235e38, 3.4028235677973362e38, 1.0] * 5,
    "decimals": [decimal.Decimal("1000.1") + k for k in range(30)],
    "fractions": [fractions.Fraction(k, 7) for k in range(30)],
    "numpy float16": list(np.linspace(1, 30, 30, dtype=np.float16)),
    "numpy float64 that round": list(np.arange(1, 40) * 0.1),
    "numpy float32": list(np.arange(1, 40, dtype=np.float32) * np.float32(0.1)),
    "numpy int64": list(np.arange(30, dtype=np.int64) * 3),
    "numpy uint8": list(np.arange(30, dtype=np.uint8)),
    "nan and infinities": [1.0, 2.0, 3.0, 5.0, float("nan"), float("inf"), -float("inf")] * 4,
    "negative zero": [-0.0, 0.0, -0.0, 1.0] * 8,
}


@pytest.mark.parametrize("kind", list(CONVERSIONS))
def test_values_are_converted_as_compute_converts_them(kind):
    values = CONVERSIONS[kind]
    expected = expected_bits(values, (10, 40))
    one_at_a_time = quorvil.Stream(10, 40)
    outputs = np.array([one_at_a_time.update(x) for x in values], np.float32)
    assert_bits(expected, outputs, kind + ", one at a time")
    assert_bits(expected, quorvil.Stream(10, 40).update(values), kind + ", as a list")


@pytest.mark.parametrize("form", ["tuple", "array.array", "pandas", "strided view",
                                  "read-only"])
def test_sequences_and_arrays_of_every_form(form):
    base = walk(200, 11)
    values = {
        "tuple": lambda: tuple(base.tolist()),
        "array.array": lambda: array.array("f", base.tolist()),
        "pandas": lambda: pd.Series(base, index=np.arange(200) * 2),
        "strided view": lambda: np.repeat(base, 2)[::2],
        "read-only": lambda: np.frombuffer(base.tobytes(), np.float32),
    }[form]()
    before = np.array(values, np.float32)
    stream = quorvil.Stream(10, 40)
    out = np.concatenate([stream.update(values[:50]), stream.update(values[50:])])
    assert_bits(expected_bits(base, (10, 40)), out, form)
    assert (np.array(values, np.float32).view(np.uint32) == before.view(np.uint32)).all()


BAD_PERIODS = [
    ((INT32_MAX + 1, 40), ValueError, "smooth_period must be at most 2147483647"),
    ((10, INT32_MIN - 1), ValueError, "high_pass_period must be at least 1"),
    ((0, 40), ValueError, "smooth_period must be at least 1, got 0"),
    ((10, -3), ValueError, "high_pass_period must be at least 1, got -3"),
    ((10.0, 40), TypeError, "smooth_period"),
    ((10, "40"), TypeError, "high_pass_period"),
    ((True, 40), TypeError, "bool"),
    ((10, None), TypeError, "high_pass_period"),
]


@pytest.mark.parametrize("periods, error, words", BAD_PERIODS)
def test_bad_periods_are_refused(periods, error, words):
    with pytest.raises(error, match=words):
        quorvil.Stream(*periods)


BAD_VALUES = [
    ("1.5", TypeError, "numbers"),
    (b"\x00\x00\x80\x3f", TypeError, "numbers"),
    (["1.5", "2.5"], TypeError, "text"),
    (True, TypeError, "booleans"),
    (np.bool_(False), TypeError, "booleans"),
    ([True, False], TypeError, "booleans"),
    (1 + 2j, TypeError, "complex"),
    (memoryview(b"\x00\x00\x80\x3f"), TypeError, "raw bytes"),
    (object(), TypeError, "object"),
    (iter([1.0, 2.0]), TypeError, "iterator"),
    ([1.0, object()], TypeError, "element 1"),
    (np.datetime64("2024-01-01"), TypeError, "dates"),
    ([[1.0, 2.0], [3.0, 4.0]], ValueError, "one-dimensional"),
    (np.zeros((2, 2)), ValueError, "one-dimensional"),
    (pd.DataFrame({"a": [1.0], "b": [2.0]}), ValueError, "one-dimensional"),
    (1e39, OverflowError, "float32 range"),
    (-3.4028235677973366e38, OverflowError, "float32 range"),
    (np.float64(1e39), OverflowError, "float32 range"),
    (10 ** 39, OverflowError, "float32 range"),
    ([1.0, 2.0, 1e39], OverflowError, "element 2"),
    (np.lib.stride_tricks.as_strided(np.zeros(1, np.float32), shape=(INT32_MAX + 1,),
                                     strides=(0,)), OverflowError, "2147483647"),
]


@pytest.mark.parametrize("values, error, words", BAD_VALUES,
                         ids=[type(v).__name__ + "-" + e.__name__ for v, e, _ in BAD_VALUES])
def test_bad_values_are_refused_and_leave_the_stream_unchanged(values, error, words):
    stream = quorvil.Stream(10, 40)
    stream.update(walk(20, 12))
    saved = stream.to_bytes()
    with pytest.raises(error, match=words):
        stream.update(values)
    assert stream.to_bytes() == saved
    # And it continues as if the refused call had not been made.
    assert_bits(expected_bits(np.append(walk(20, 12), np.float32(7.0)), (10, 40))[20:],
                np.array([stream.update(7.0)], np.float32), "after a refused update")


def saved_stream():
    stream = quorvil.Stream(20, 100)
    stream.update(walk(1234, 13))
    return stream.to_bytes()


def test_saved_to_a_file_a_stream_resumes_exactly(tmp_path):
    series = walk(3000, 13)[:3000]
    stream = quorvil.Stream(20, 100)
    head = stream.update(series[:1234])
    path = tmp_path / "chart.stream"
    path.write_bytes(stream.to_bytes())
    del stream
    for data in (path.read_bytes(), bytearray(path.read_bytes()),
                 memoryview(path.read_bytes())):
        restored = quorvil.Stream.from_bytes(data)
        assert (restored.count, restored.smooth_period, restored.high_pass_period) == \
            (1234, 20, 100)
        tail = np.array([restored.update(float(x)) for x in series[1234:]], np.float32)
        assert_bits(expected_bits(series, (20, 100)), np.concatenate([head, tail]),
                    "restored from %s" % type(data).__name__)


def test_a_changed_saved_stream_is_refused():
    good = saved_stream()
    assert len(good) == STREAM_BYTES
    refused = 0
    for offset in range(STREAM_BYTES):
        for flip in (0x01, 0x80, 0xFF):
            data = bytearray(good)
            data[offset] ^= flip
            with pytest.raises(ValueError, match="not a saved stream"):
                quorvil.Stream.from_bytes(bytes(data))
            refused += 1
    for data in (bytes(STREAM_BYTES), b"\xa5" * STREAM_BYTES,
                 good[8:] + good[:8], good[:80][::-1] + good[80:]):
        with pytest.raises(ValueError, match="not a saved stream"):
            quorvil.Stream.from_bytes(data)
    assert refused == 3 * STREAM_BYTES


@pytest.mark.parametrize("data, error, words", [
    (b"", ValueError, "0 bytes"),
    (saved_stream()[:-1], ValueError, "159 bytes"),
    (saved_stream() + b"\x00", ValueError, "161 bytes"),
    ("QVST" * 40, TypeError, "bytes-like"),
    (160, TypeError, "bytes-like"),  # not bytes(160), which would be 160 zero bytes
    (list(saved_stream()), TypeError, "bytes-like"),
])
def test_from_bytes_refuses_what_is_not_a_saved_stream(data, error, words):
    with pytest.raises(error, match=words):
        quorvil.Stream.from_bytes(data)


def test_every_pickle_protocol_and_deepcopy_in_a_container():
    series = walk(500, 14)
    expected = expected_bits(series, (10, 40))
    stream = quorvil.Stream(10, 40)
    head = stream.update(series[:250])
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        restored = pickle.loads(pickle.dumps(stream, protocol=protocol))
        assert_bits(expected, np.concatenate([head, restored.update(series[250:])]),
                    "pickle protocol %d" % protocol)
    # deepcopy keeps shared references shared, as for any object.
    first, second = copy.deepcopy([stream, stream])
    assert first is second and first is not stream
    assert_bits(expected[250:], first.update(series[250:]), "deepcopy in a list")
    assert stream.count == 250


def test_a_stream_shared_by_threads_stays_whole():
    # Updates of one stream from several threads (some releasing the GIL for many values) are
    # applied one after the other: every value is counted and the state stays a valid stream.
    stream = quorvil.Stream(10, 40)
    chunk = walk(20000, 15)  # long enough for two updates to overlap without the lock
    sent = [0] * 4
    errors = []

    def work(index):
        rng = np.random.default_rng(index)
        try:
            for _ in range(100):
                if rng.random() < 0.5:
                    stream.update(float(chunk[int(rng.integers(0, len(chunk)))]))
                    sent[index] += 1
                else:
                    stream.update(chunk)
                    sent[index] += len(chunk)
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors
    assert stream.count == sum(sent)
    assert quorvil.Stream.from_bytes(stream.to_bytes()).count == sum(sent)


MISSING_PROBE = r"""
import json, quorvil
computed = quorvil.compute([0.0, 0.0, 0.0, 1.0], 10, 40, missing="propagate")
errors = []
for attempt in (lambda: quorvil.Stream(10, 40), lambda: quorvil.compute([1.0] * 5, 10, 40)):
    try:
        attempt()
        errors.append(None)
    except quorvil.LibraryNotFoundError as error:
        errors.append(str(error))
print(json.dumps({"errors": errors, "computed": float(computed[3])}))
"""


@pytest.mark.skipif(not os.environ.get("QUORVIL_LIBRARY"), reason="QUORVIL_LIBRARY is not set")
def test_without_the_companion_library_a_stream_says_what_is_missing(tmp_path):
    # The library alone, without quorvil_ext beside it: compute() of its own C function works,
    # Stream() and compute() under the default policy name what they could not find.
    alone = tmp_path / os.path.basename(os.environ["QUORVIL_LIBRARY"])
    shutil.copy(os.environ["QUORVIL_LIBRARY"], alone)
    env = dict(os.environ, QUORVIL_LIBRARY=str(alone), PYTHONPATH=str(PYTHON_DIR),
               PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, "-c", MISSING_PROBE], cwd=str(tmp_path), env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    found = json.loads(done.stdout)
    for error in found["errors"]:
        assert error is not None and "quorvil_ext" in error and str(tmp_path) in error
    assert np.float32(found["computed"]) == np.float32(6.4282436)


def gapped(count, seed):
    """A walk with what a live feed has: a late start, holidays, single gaps, an infinity and
    NaNs of other payloads."""
    values = walk(count, seed)
    values[:40] = np.nan
    values[[100, 101, 102, 377]] = np.nan
    values[250] = np.inf
    values[260] = -np.inf
    values.view(np.uint32)[[300, 301]] = [0xFFC00000, 0x7F800001]
    return values


GAPS = {"gaps": gapped(800, 21), "a gap at the first bar": with_value(walk(300, 22), 0, np.nan),
        "three present": np.where(np.arange(200) % 70 == 0, np.float32(5), np.nan).astype(
            np.float32),
        "no gaps": walk(500, 23)}


def expected_for_policy(series, missing):
    if missing == "skip":
        return compacted_reference(series, 10, 40).view(np.uint32)
    return reference(series, 10, 40).view(np.uint32)


def as_missing_objects(chunk, rng):
    """A chunk as a list in which NaNs are sometimes None or pandas NA."""
    return [(None if rng.random() < 0.5 else pd.NA) if np.isnan(x) else float(x)
            for x in chunk]


@pytest.mark.parametrize("missing", ["skip", "propagate"])
@pytest.mark.parametrize("name", list(GAPS))
def test_gaps_and_peeks(name, missing):
    # Every cut of the series; before each one-value update, a peek at the same value (which
    # changes nothing, and is bit for bit what the update then returns) and at another.
    series = GAPS[name]
    expected = expected_for_policy(series, missing)
    rng = np.random.default_rng(zlib.crc32(("%s %s" % (name, missing)).encode()))
    for cut in ([len(series)], [1] * len(series), random_cuts(len(series), rng)):
        stream = quorvil.Stream(10, 40, missing=missing)
        assert stream.missing == missing
        outputs, position = [], 0
        for size in cut:
            chunk = series[position:position + size]
            position += size
            if size == 1:
                value = float(chunk[0])
                value = (None if rng.random() < 0.3 else value) if np.isnan(value) else value
                saved = stream.to_bytes()
                stream.peek(float(rng.normal(1000, 5)))
                peeked = stream.peek(value)
                assert stream.to_bytes() == saved
                trial = copy.copy(stream)
                assert_bits(np.array([trial.update(1000.0)], np.float32).view(np.uint32),
                            np.array([stream.peek(1000.0)], np.float32), "peek of 1000")
                out = stream.update(value)
                assert_bits(np.array([out], np.float32).view(np.uint32),
                            np.array([peeked], np.float32), "%s: peek at %d" % (name, position))
                outputs.append(np.array([out], np.float32))
            else:
                argument = as_missing_objects(chunk, rng) if rng.random() < 0.5 else chunk
                outputs.append(stream.update(argument))
        assert_bits(expected, np.concatenate(outputs), "%s, %s" % (name, missing))
        present = int(np.isfinite(series).sum())
        assert stream.count == (present if missing == "skip" else len(series))


def test_raise_refuses_a_missing_value_and_leaves_the_stream_as_it_was():
    series = gapped(400, 24)[40:]  # the first missing bar at position 60
    stream = quorvil.Stream(10, 40, missing="raise")
    head = stream.update(series[:50])
    saved = stream.to_bytes()
    for attempt, words in ((lambda: stream.update(series[50:80]),
                            "missing value (NaN) at position 10 of the update, bar 60 of the "
                            "stream"),
                           (lambda: stream.update(pd.Series(series[50:80],
                                                            index=range(150, 180))),
                            "missing value (NaN) at index 160 (position 10) of the update, bar 60"),
                           (lambda: stream.update(float("inf")),
                            "missing value (inf) at bar 50 of the stream"),
                           (lambda: stream.update(None), "missing value (NaN) at bar 50"),
                           (lambda: stream.peek(np.float32("nan")),
                            "missing value (NaN) at bar 50")):
        with pytest.raises(ValueError, match="^" + re.escape(words)):
            attempt()
        assert stream.to_bytes() == saved
    tail = stream.update(series[50:60])
    assert_bits(reference(series[:60], 10, 40).view(np.uint32), np.concatenate([head, tail]),
                "raise, until the gap")


def test_copies_keep_the_policy():
    stream = quorvil.Stream(10, 40, missing="propagate")
    stream.update(walk(20, 25))
    for make in COPIES.values():
        copied = make(stream)
        if make is COPIES["to_bytes"]:
            assert copied.missing == "skip"  # the saved form holds no policy
        else:
            assert copied.missing == "propagate"
    restored = quorvil.Stream.from_bytes(stream.to_bytes(), missing="raise")
    assert restored.missing == "raise" and restored.count == 20
    assert "missing='propagate'" in repr(stream)


@pytest.mark.skipif(sys.byteorder != "little", reason="the saved form is the struct's memory "
                    "on little-endian platforms alone")
def test_the_saved_form_is_the_memory_earlier_versions_saved():
    # Earlier versions' to_bytes() returned the struct's 160 bytes: those load, and to_bytes()
    # gives the same bytes.
    stream = quorvil.Stream(20, 100)
    stream.update(walk(777, 26))
    memory = bytes(stream._memory)  # what to_bytes() returned before the saved form
    assert stream.to_bytes() == memory
    restored = quorvil.Stream.from_bytes(memory)
    assert restored.to_bytes() == memory and restored.count == 777
    tail = walk(50, 27)
    assert_bits(stream.update(tail).view(np.uint32), restored.update(tail), "restored")


def test_peek_takes_one_value():
    stream = quorvil.Stream(10, 40)
    for bad, error in (([1.0], TypeError), ("1", TypeError), (np.zeros(2), TypeError),
                       (True, TypeError), (1e39, OverflowError)):
        with pytest.raises(error):
            stream.peek(bad)
    assert np.isnan(stream.peek(5.0)) and stream.count == 0
