"""Many series and many period pairs at once: tables in, the native batch call over threads.

A table is a pandas DataFrame (each column a series) or a 2-D numpy array (``axis`` says along
which axis time runs). Every series of a table goes through the conversion of the one-series
``compute`` (``_convert.as_float32``), so a table and its columns one by one give the same
float32 inputs, and ``QuorvilBatch`` of the companion library gives every row the bits of
``Quorvil`` itself.

Results are laid out pair-major: the row of series k under pair j is row ``j * K + k`` of a
``(pairs * K, count)`` float32 block, one contiguous row per series and pair. A table's result
(one pair) is then one row per series, and a grid's columns run over the pairs, and within a
pair over the input's series.
"""

from __future__ import annotations

import os
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, Iterator, List, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _convert, _native, _pandas, _settling

_FLOAT32 = np.dtype(np.float32)
_ITEM = _FLOAT32.itemsize

# A multiple of the rows a native call puts side by side in vector lanes (4 with AVX, 2 with
# SSE2 and NEON): chunks of a multiple of this many rows leave no lane idle but in the last one.
_LANES = 8
# Below this many elements in all, a call runs in the calling thread: starting threads and
# handing them work would cost more than it saves.
_SERIAL_ELEMENTS = 1 << 17
# Chunks per thread: more than one, so that a thread slowed by a neighbour on a shared machine
# hands its remaining chunks to the others; few, so that each is still long.
_CHUNKS_PER_THREAD = 2
# No chunk is smaller than this many elements (unless the whole work is).
_MIN_CHUNK_ELEMENTS = 1 << 15
# Elements per tile when series are gathered from a table whose rows are the time axis.
_TILE_ELEMENTS = 1 << 17


# --- arguments --------------------------------------------------------------------------------

def is_table(series: Any) -> bool:
    """A DataFrame or a numpy array of two or more dimensions (more are refused later)."""
    if isinstance(series, np.ndarray):
        return series.ndim >= 2
    return _pandas.is_frame(series)


def usable_cores() -> int:
    """The processors this process may run on (its affinity mask where the system has one)."""
    getaffinity = getattr(os, "sched_getaffinity", None)
    if getaffinity is not None:
        try:
            return max(1, len(getaffinity(0)))
        except OSError:
            pass
    return max(1, os.cpu_count() or 1)


def thread_count(threads: Any) -> int:
    """``threads`` as a positive count: None means every core this process may use."""
    checked = _convert.thread_count(threads)
    return usable_cores() if checked is None else checked


def check_one_series(axis: Any, threads: Any) -> None:
    """Checks the table arguments given with one series (where they change nothing)."""
    _convert.axis(axis, 1)
    _convert.thread_count(threads)


class Table(NamedTuple):
    """Many series: row k of ``view`` (shape ``(series, count)``) is series k.

    ``view`` is the caller's memory, of any dtype and layout, until it is converted. ``ready``
    says the native call can read it where it lies: float32 in native byte order, aligned, each
    row contiguous, rows in increasing addresses and apart by at least a row.
    """
    view: npt.NDArray[Any]
    ready: bool
    label: Callable[[int], str]  # names series k in an error message


def _ready(view: npt.NDArray[Any]) -> bool:
    series, count = view.shape
    if view.dtype != _FLOAT32 or not view.dtype.isnative or not view.flags.aligned:
        return False
    if count > 1 and view.strides[1] != _ITEM:
        return False
    if series > 1:
        stride = view.strides[0]
        return stride % _ITEM == 0 and stride >= max(count, 1) * _ITEM
    return True


def _table(view: npt.NDArray[Any], label: Callable[[int], str]) -> Table:
    count = view.shape[1]
    if count > _convert.INT32_MAX:
        raise OverflowError("series have %d elements; the native count is a 32-bit integer "
                            "and holds at most %d" % (count, _convert.INT32_MAX))
    return Table(view, _ready(view), label)


def _convert_each(series: Iterable[Any], label: Callable[[int], str],
                  shape: Tuple[int, int]) -> npt.NDArray[np.float32]:
    """Every series through the one-series conversion, into one block of rows."""
    block = np.empty(shape, dtype=_FLOAT32)
    for k, one in enumerate(series):
        try:
            block[k] = _convert.as_float32(one)
        except (TypeError, ValueError, OverflowError) as error:
            raise type(error)("%s: %s" % (label(k), error)) from None
    return block


def _contiguous(part: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """``part`` in C order, copied a tile at a time when it is not already.

    A frame or C-ordered array keeps a series' elements a whole row of the table apart; a tile
    of a few hundred elements of each series reads whole cache lines and few pages at a time,
    where copying series by series would touch a new page for every element.
    """
    if part.flags.c_contiguous:
        return part
    copy = np.empty(part.shape, dtype=part.dtype)
    series, count = part.shape
    step = max(16, _TILE_ELEMENTS // max(series, 1))
    for start in range(0, count, step):
        np.copyto(copy[:, start:start + step], part[:, start:start + step])
    return copy


def _converted(table: Table, first: int, end: int) -> npt.NDArray[np.float32]:
    """Series ``first`` to ``end`` - 1 as C-contiguous float32 rows, by compute()'s rules."""
    part = table.view[first:end]
    if part.dtype.kind == "O" or part.size > _convert.INT32_MAX:
        # Elements that are checked one by one anyway, or more than the conversion's 32-bit
        # count: a series at a time.
        return _convert_each(part, lambda k: table.label(first + k), part.shape)
    # All of these series in one conversion: the same rules, element by element.
    flat = _convert.as_float32(_contiguous(part).reshape(-1))
    return flat.reshape(part.shape)


def _array_table(array: npt.NDArray[Any], axis: int) -> Table:
    name = "row" if axis == 1 else "column"

    def label(k: int) -> str:
        return "%s %d" % (name, k)

    if isinstance(array, np.ma.MaskedArray):
        # Each series as compute() takes a masked one: its masked elements NaN.
        view = array if axis == 1 else array.T
        return _table(_convert_each(view, label, view.shape), label)
    if type(array) is not np.ndarray:
        array = np.asarray(array)  # np.matrix and other subclasses: their elements
    view = array if axis == 1 else array.T  # (series, count)
    return _table(view, label)


def _frame_table(frame: Any) -> Table:
    def label(k: int) -> str:
        return "column %r" % (frame.columns[k],)

    count, series = frame.shape
    dtypes = set(frame.dtypes)
    if series and len(dtypes) == 1 and isinstance(next(iter(dtypes)), np.dtype):
        # One numpy dtype for all columns: the frame's values as one array (a view of its
        # block where it has one), taken as a 2-D array is. Mixed dtypes are not merged first:
        # a common dtype (float64 for int64 and float32) could round a value twice.
        return _table(frame.to_numpy().T, label)
    # Nullable and other extension dtypes, mixed dtypes: each column as compute() takes it.
    block = _convert_each((frame.iloc[:, k] for k in range(series)), label, (series, count))
    return _table(block, label)


def table(series: Any, axis: Any) -> Tuple[Table, int]:
    """The series of a DataFrame or 2-D array, and the axis along which time runs."""
    if _pandas.is_frame(series):
        if _convert.axis(axis, 2) != 0:
            raise ValueError("a DataFrame's series are its columns; axis must be 0, got %r"
                             % (axis,))
        return _frame_table(series), 0
    if series.ndim != 2:
        raise ValueError("series must be one- or two-dimensional, got %s with shape %s"
                         % (type(series).__name__, series.shape))
    time_axis = _convert.axis(axis, 2)
    _convert.time_axis_long_enough(series.shape, time_axis)
    return _array_table(series, time_axis), time_axis


def one_series(values: npt.NDArray[np.float32]) -> Table:
    """A series already converted by compute()'s rules, as a table of one."""
    return Table(values.reshape(1, -1), True, lambda k: "series")


# --- the native call --------------------------------------------------------------------------

class _Chunk(NamedTuple):
    first_series: int
    series: int
    first_pair: int
    pairs: int


def plan(series: int, pairs: int, count: int, threads: int) -> List[_Chunk]:
    """Chunks of the (pair, series) rows, each one native call, together covering all of them.

    A chunk is a range of series under one pair or a range of pairs for one series, so that its
    rows land in the pair-major result with one stride. The longer of the two dimensions is
    split, in multiples of the lanes, so that one call fills the kernel's vector lanes.
    """
    if series == 0 or pairs == 0:
        return []
    if threads == 1 or series * pairs * max(count, 1) <= _SERIAL_ELEMENTS:
        if pairs == 1 or series == 1:
            return [_Chunk(0, series, 0, pairs)]
        return [_Chunk(0, series, j, 1) for j in range(pairs)]
    if series >= pairs:
        outer, inner = pairs, series
    else:
        outer, inner = series, pairs
    pieces = -(-threads * _CHUNKS_PER_THREAD // outer)
    size = max(-(-inner // pieces), _LANES, -(-_MIN_CHUNK_ELEMENTS // max(count, 1)))
    size = min(inner, -(-size // _LANES) * _LANES)
    chunks = []
    for o in range(outer):
        for start in range(0, inner, size):
            n = min(size, inner - start)
            if series >= pairs:
                chunks.append(_Chunk(start, n, o, 1))
            else:
                chunks.append(_Chunk(o, 1, start, n))
    return chunks


class _ConversionFailed(Exception):
    """A chunk's series did not convert; the caller names the first series that does not."""


def run(source: Table, smooth: npt.NDArray[np.int32], high_pass: npt.NDArray[np.int32],
        threads: int) -> npt.NDArray[np.float32]:
    """Every (pair, series) row: a ``(pairs * series, count)`` float32 block, pair-major.

    Elements 0 to 2 of every row are NaN (the warm-up), the rest is what ``Quorvil`` writes.
    Series that are not float32 rows yet are converted on the same threads, a chunk at a time.
    """
    pairs = smooth.shape[0]
    series, count = source.view.shape
    result = np.empty((pairs * series, count), dtype=_FLOAT32)
    result[:, :_convert.WARM_UP] = np.nan
    chunks = plan(series, pairs, count, threads)

    def converted(first: int, end: int) -> npt.NDArray[np.float32]:
        try:
            return _converted(source, first, end)
        except (TypeError, ValueError, OverflowError):
            raise _ConversionFailed() from None

    if not chunks or count <= _convert.WARM_UP:
        if not source.ready:  # nothing to compute, but bad input is still refused
            _run_chunks(lambda chunk: converted(0, series), [_Chunk(0, series, 0, 1)], 1, source)
        return result
    batch = _native.function("QuorvilBatch")
    smooth_data, high_pass_data = smooth.ctypes.data, high_pass.ctypes.data
    base, int32 = result.ctypes.data, smooth.itemsize

    def native(rows: npt.NDArray[np.float32], chunk: _Chunk) -> None:
        """One call over ``rows``, whose row 0 is series ``chunk.first_series``."""
        k, j = chunk.first_series, chunk.first_pair
        stride = rows.strides[0] // _ITEM if rows.shape[0] > 1 else count
        # Row (j, k) is row j * series + k: along a chunk of series the rows follow each other,
        # along a chunk of pairs they are a whole pair's block apart.
        code = batch(rows.ctypes.data, stride, chunk.series, count,
                     smooth_data + j * int32, high_pass_data + j * int32, chunk.pairs,
                     base + (j * series + k) * count * _ITEM,
                     count if chunk.pairs == 1 else series * count)
        if code != 0:
            raise _native.failure("QuorvilBatch", code)

    rows = source.view
    if not source.ready and pairs > 1:
        # Every series is read under several pairs: convert them all first, in parallel.
        block = np.empty((series, count), dtype=_FLOAT32)
        conversions = plan(series, 1, count, threads)

        def convert(chunk: _Chunk) -> None:
            end = chunk.first_series + chunk.series
            block[chunk.first_series:end] = converted(chunk.first_series, end)

        _run_chunks(convert, conversions, threads, source)
        rows = block

    if source.ready or pairs > 1:
        def compute(chunk: _Chunk) -> None:
            native(rows[chunk.first_series:], chunk)
    else:
        def compute(chunk: _Chunk) -> None:
            # Converted and computed by the same thread, while the rows are in its cache.
            native(converted(chunk.first_series, chunk.first_series + chunk.series), chunk)

    _run_chunks(compute, chunks, threads, source)
    return result


_pool_lock = threading.Lock()
_pool: Optional[ThreadPoolExecutor] = None
_pool_size = 0


def _shared_pool(size: int) -> ThreadPoolExecutor:
    """The package's thread pool, with at least ``size`` threads.

    Kept between calls, since starting threads costs more than a table of a few thousand
    series takes to compute. Its threads start when first needed and are idle between calls.
    """
    global _pool, _pool_size
    with _pool_lock:
        if _pool is None or _pool_size < size:
            old = _pool
            _pool, _pool_size = ThreadPoolExecutor(max_workers=size,
                                                   thread_name_prefix="quorvil"), size
            if old is not None:
                old.shutdown(wait=False)  # its threads end once they finish what they hold
        return _pool


def _forget_pool() -> None:
    # A child process has the pool object but none of its threads.
    global _pool, _pool_size, _pool_lock
    _pool, _pool_size, _pool_lock = None, 0, threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forget_pool)


def _run_chunks(work: Callable[[_Chunk], None], chunks: List[_Chunk], threads: int,
                source: Table) -> None:
    """Runs ``work`` on every chunk, on ``threads`` threads at most: the calling one and the pool's.

    A failure stops the chunks not yet started and is raised here; for input that does not
    convert, the error of the first series that does not, as compute() would give it alone.
    """
    workers = min(threads, len(chunks))
    failed: List[BaseException] = []
    if workers <= 1:
        try:
            for chunk in chunks:
                work(chunk)
        except _ConversionFailed as error:
            failed.append(error)
    else:
        lock = threading.Lock()
        pending: Iterator[_Chunk] = iter(chunks)

        def worker() -> None:
            while True:
                with lock:
                    chunk = None if failed else next(pending, None)
                if chunk is None:
                    return
                try:
                    work(chunk)
                except BaseException as error:  # raised by the caller below
                    with lock:
                        failed.append(error)
                    return

        futures = [_shared_pool(workers - 1).submit(worker) for _ in range(workers - 1)]
        worker()
        # Every chunk has been taken. Helpers that have not started (the pool busy with another
        # call's chunks) have nothing left to do; the others finish the chunk they hold.
        for future in futures:
            future.cancel()
        for future in futures:
            if not future.cancelled():
                future.result()
    for error in failed:
        if not isinstance(error, _ConversionFailed):
            raise error
    if failed:
        _convert_each(source.view, source.label, source.view.shape)  # raises, naming the series
        raise AssertionError("a chunk of series failed to convert, but each series converts")


# --- compute over a table ---------------------------------------------------------------------

def compute_table(series: Any, smooth_period: Any, high_pass_period: Any, axis: Any,
                  threads: Any, out: Any, settle: Any) -> Any:
    """compute() of a DataFrame or a 2-D array: each series as compute() gives it alone."""
    source, time_axis = table(series, axis)
    if out is not None:
        raise ValueError("out is for one series; a %s gets a new result"
                         % ("DataFrame" if _pandas.is_frame(series) else "2-D array"))
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    blank = _settling.settle_count(settle, smooth, high_pass)
    used_threads = thread_count(threads)
    block = run(source, np.array([smooth], dtype=np.int32), np.array([high_pass], dtype=np.int32),
                used_threads)
    if blank:
        block[:, :blank] = np.nan  # as compute() blanks each series
    if _pandas.is_frame(series):
        return _pandas.frame_over(block.T, series.index, series.columns)
    return block.T if time_axis == 0 else block
