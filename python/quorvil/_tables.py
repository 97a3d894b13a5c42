"""Many series and many period pairs at once: a DataFrame, a 2-D array or a grid of periods, one
native call (QuorvilTable) per chunk of work, on threads.

A table is seen as a 2-D view of shape (bars, series), axis 0 the time: a DataFrame's block, a
C- or Fortran-ordered array, a slice of one, a reversed or broadcast view, each with the strides
its memory has. QuorvilTable reads bar i of series k through those strides, so float32 data is
computed where it lies, whatever its layout; other dtypes are converted by compute()'s
one-series rules, a chunk of series at a time on the thread that computes it, into a buffer of
the same orientation. The result has the orientation of the series: each series in one piece (a
Fortran-ordered array) where the series are, the series of one bar side by side (C-ordered)
where those are, so that the kernels read and write the same way, which is their fast way; it
is written by the threads alone: no page of it is touched before the thread that computes it
writes it.
The missing-value policy and the settling blank are QuorvilTable's own arguments.
"""

from __future__ import annotations

import os
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Dict, FrozenSet, Iterator, List, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _convert, _native, _pandas, _settling

_FLOAT32 = _convert.FLOAT32
_ITEM = _FLOAT32.itemsize

# Work (outputs in all) below which a call runs in the calling thread alone, and the least work
# worth another thread: waking a pool thread and handing it a chunk costs some tens of
# microseconds, 2^17 outputs cost about 300.
_SERIAL_OUTPUTS = 1 << 17
_OUTPUTS_PER_THREAD = 1 << 17
# Chunks per thread: more than one, so that a thread slowed by a neighbour on a shared machine
# hands its remaining chunks to the others; few, so that each is still long.
_CHUNKS_PER_THREAD = 2
# No chunk of less work than this (unless the whole table is less): the threads take the GIL
# between their calls, and short calls have them queue for it.
_CHUNK_OUTPUTS = 1 << 16


# --- the table ---------------------------------------------------------------------------------

class Table(NamedTuple):
    """Many series: ``data[i, k]`` is bar i of series k, shape (bars, series), any strides.

    ``ready``: the native call reads ``data`` where it lies (float32 in native byte order,
    aligned). ``label(k)`` names series k and ``bar(k, i)`` its bar i in an error message.
    """
    data: npt.NDArray[Any]
    ready: bool
    label: Callable[[int], str]
    bar: Callable[[int, int], str]

    @property
    def time_major(self) -> bool:
        """Whether the series of one bar lie closer together than the bars of one series."""
        return abs(self.data.strides[1]) < abs(self.data.strides[0])


def _positions(index: Any) -> Callable[[int, int], str]:
    """Names bar i (of any series) by the pandas index label, else by its position."""
    return lambda k, i: _convert.bar_text(index, i)


def _ready(data: npt.NDArray[Any]) -> bool:
    return (data.dtype == _FLOAT32 and data.dtype.isnative and data.flags.aligned
            and data.strides[0] % _ITEM == 0 and data.strides[1] % _ITEM == 0)


def _checked(data: npt.NDArray[Any], label: Callable[[int], str],
             bar: Callable[[int, int], str]) -> Table:
    bars, series = data.shape
    if bars > _convert.INT32_MAX or series > _convert.INT32_MAX:
        raise OverflowError("a table of %d series of %d bars; the native counts are 32-bit "
                            "integers and hold at most %d" % (series, bars, _convert.INT32_MAX))
    return Table(data, _ready(data), label, bar)


def _converted_columns(columns: Iterator[Any], label: Callable[[int], str], bars: int,
                       series: int) -> npt.NDArray[np.float32]:
    """Every series through the one-series conversion, into a (bars, series) view of a block
    that holds each series in one piece."""
    block = np.empty((series, bars), dtype=_FLOAT32)
    for k, one in enumerate(columns):
        try:
            block[k] = _convert.as_float32(one)
        except (TypeError, ValueError, OverflowError) as error:
            raise type(error)("%s: %s" % (label(k), error)) from None
    return block.T


def _array_table(array: npt.NDArray[Any], time_axis: int) -> Table:
    name = "row" if time_axis == 1 else "column"

    def label(k: int) -> str:
        return "%s %d" % (name, k)

    bar = _positions(None)
    if type(array) is not np.ndarray and not isinstance(array, np.ma.MaskedArray):
        array = np.asarray(array)  # np.matrix and other subclasses: their elements
    data = array if time_axis == 0 else array.T  # (bars, series)
    if isinstance(data, np.ma.MaskedArray) or data.dtype.kind == "O":
        # Each series as compute() takes such a one: masked elements missing, objects one by
        # one.
        return _checked(_converted_columns(iter(data.T), label, *data.shape), label, bar)
    return _checked(data, label, bar)


def _frame_table(frame: Any) -> Table:
    def label(k: int) -> str:
        return "column %r" % (frame.columns[k],)

    bar = _positions(frame.index)
    bars, series = frame.shape
    block = _pandas.numpy_block(frame)
    if block is not None:
        # One numpy dtype for all columns, in one block: read where it lies, as a 2-D array is.
        return _checked(block, label, bar)
    # Nullable and other extension dtypes, mixed dtypes: each column as compute() takes it
    # (merged to a common dtype first, float64 for int64 and float32, a value could round
    # twice).
    return _checked(_converted_columns((frame.iloc[:, k] for k in range(series)), label, bars,
                                       series), label, bar)


def table(series: Any, axis: Any) -> Tuple[Table, int]:
    """The series of a DataFrame or 2-D array, and the axis along which time runs (-1 for a
    DataFrame, whose series are its columns)."""
    if _pandas.is_frame(series):
        if _convert.axis(axis, 2) != 0:
            raise ValueError("a DataFrame's series are its columns; axis must be 0, got %r"
                             % (axis,))
        return _frame_table(series), -1
    if series.ndim != 2:
        raise ValueError("series must be one- or two-dimensional, got %s with shape %s"
                         % (type(series).__name__, series.shape))
    time_axis = _convert.axis(axis, 2)
    _convert.time_axis_long_enough(series.shape, time_axis)
    return _array_table(series, time_axis), time_axis


def one_series(values: npt.NDArray[np.float32], index: Any = None) -> Table:
    """A series already converted by compute()'s rules, as a table of one."""
    return Table(values.reshape(-1, 1), True, lambda k: "series", _positions(index))


def rows(block: npt.NDArray[np.float32]) -> Table:
    """A C-ordered float32 block of one series per row, as a table."""
    return Table(block.T, True, lambda k: "row %d" % k, _positions(None))


def is_table(series: Any) -> bool:
    """A DataFrame or a numpy array of two or more dimensions (more are refused later)."""
    if isinstance(series, np.ndarray):
        return series.ndim >= 2
    return _pandas.is_frame(series)


# --- how many threads ----------------------------------------------------------------------------

_cores_lock = threading.Lock()
_cores: Dict[FrozenSet[int], int] = {}


def _allowed() -> FrozenSet[int]:
    getaffinity = getattr(os, "sched_getaffinity", None)
    if getaffinity is not None:
        try:
            return frozenset(getaffinity(0))
        except OSError:
            pass
    return frozenset(range(os.cpu_count() or 1))


def physical_cores() -> int:
    """The cores this process may run on, hyperthreads of one core counted once: the threads of
    one core share its arithmetic units, which the kernels keep busy."""
    allowed = _allowed()
    found = _cores.get(allowed)
    if found is None:
        siblings = set()
        for cpu in allowed:
            try:
                with open("/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list" % cpu,
                          encoding="ascii") as listed:
                    siblings.add(listed.read().strip())
            except OSError:  # no such file (not Linux): every processor a core
                siblings = set(map(str, allowed))
                break
        found = max(1, len(siblings))
        with _cores_lock:
            _cores[allowed] = found
    return found


def thread_limit(cores: int) -> int:
    """The most threads the package starts by itself on ``cores`` physical cores: all of up to
    four, half of more (at least four). A table streams its series through memory, which the
    kernels, reading and writing it where it lies, fill with half the cores of a larger
    machine; more threads past that wait on memory, and on whatever else the machine runs."""
    return cores if cores <= 4 else max(4, (cores + 1) // 2)


def threads_for(threads: Optional[int], outputs: int) -> int:
    """The threads a call uses: the caller's count, or, for None, one per share of the work
    worth a thread, up to the limit for the physical cores, and one for a small table."""
    if threads is not None:
        return threads
    if outputs < _SERIAL_OUTPUTS:
        return 1
    return max(1, min(thread_limit(physical_cores()), -(-outputs // _OUTPUTS_PER_THREAD)))


def check_one_series(axis: Any, threads: Any) -> None:
    """Checks the table arguments given with one series (where they change nothing)."""
    _convert.axis(axis, 1)
    _convert.thread_count(threads)


# --- chunks ----------------------------------------------------------------------------------

class Chunk(NamedTuple):
    first_series: int
    series: int
    first_pair: int
    pairs: int


def plan(series: int, pairs: int, bars: int, threads: int, lanes: int) -> List[Chunk]:
    """Chunks of the (series, pair) rectangle, each one native call, together covering all of
    it once.

    The longer side is split into pieces of a multiple of the kernel's lanes, a few per thread;
    one thread gets the whole rectangle.
    """
    if series <= 0 or pairs <= 0:
        return []
    if threads <= 1:
        return [Chunk(0, series, 0, pairs)]
    split_series = series >= pairs
    length = series if split_series else pairs
    step = lanes
    pieces = threads * _CHUNKS_PER_THREAD
    size = -(-length // pieces)
    # Not so short that the calls cost more than their work.
    size = max(size, -(-_CHUNK_OUTPUTS // (max(bars, 1) * (pairs if split_series else series))))
    size = min(length, -(-size // step) * step)
    chunks = []
    for start in range(0, length, size):
        n = min(size, length - start)
        chunks.append(Chunk(start, n, 0, pairs) if split_series else Chunk(0, series, start, n))
    return chunks


# --- the native calls ------------------------------------------------------------------------------

class _ConversionFailed(Exception):
    """A chunk's series did not convert; the caller names the first series that does not."""


class _MissingFound(Exception):
    """QuorvilTable found a missing bar under the "raise" policy."""


def _convert_part(source: Table, first: int, end: int) -> npt.NDArray[np.float32]:
    """Series ``first`` to ``end`` - 1 as float32 by compute()'s rules, in the orientation of
    the source: a (bars, n) view of a C- (time-major) or Fortran-ordered buffer."""
    part = source.data[:, first:end]
    if source.time_major:
        flat = np.ascontiguousarray(part).reshape(-1)
        return _convert.array_as_float32(flat).reshape(part.shape)
    flat = np.ascontiguousarray(part.T).reshape(-1)
    return _convert.array_as_float32(flat).reshape(part.shape[::-1]).T


def periods(smooth: Any, high_pass: Any) -> npt.NDArray[np.int32]:
    """The pairs of periods for run(): row 0 the smoothing periods, row 1 the high-pass ones."""
    return np.array([smooth, high_pass], dtype=np.int32).reshape(2, -1)


def run(source: Table, pairs: npt.NDArray[np.int32], threads: Optional[int], missing: str,
        blank: int,
        missing_error: Optional[Callable[[], Exception]] = None) -> npt.NDArray[np.float32]:
    """Every series under every pair of ``pairs`` (see periods()): a (bars, pairs * series)
    float32 array whose column ``j * series + k`` is series k under pair j, C-ordered for a
    time-major source, Fortran-ordered otherwise.

    Under the "raise" policy, a missing bar raises ``missing_error()``, by default the error
    naming the first missing bar of the first series that has one."""
    bars, series = source.data.shape
    pair_count = pairs.shape[1]
    width = pair_count * series
    result = np.empty((bars, width), dtype=_FLOAT32, order="C" if source.time_major else "F")
    if width == 0 or bars == 0:
        if not source.ready and series:  # nothing to compute, but bad input is still refused
            _run([Chunk(0, series, 0, 1)], lambda chunk: _convert_or_fail(source, 0, series), 1,
                 source, missing_error)
        return result
    # Output of bar i, series k, pair j at result[i, j * series + k], in elements.
    out_element = result.strides[0] // _ITEM
    out_series = result.strides[1] // _ITEM
    out_pair = out_series * series
    used = threads_for(threads, bars * width)
    chunks = plan(series, pair_count, bars, used, _native.kernel_lanes())
    call = _native.function("QuorvilTable")
    policy = _native.policy(missing)
    missing_value = _native.constant("ERROR_MISSING_VALUE")
    smooth_address = _native.address(pairs)
    high_pass_address = smooth_address + pairs.strides[0]
    result_address = _native.address(result)
    if source.ready:
        data_address = _native.address(source.data)
        data_element = source.data.strides[0] // _ITEM
        data_series = source.data.strides[1] // _ITEM

    def compute(chunk: Chunk) -> None:
        k, j = chunk.first_series, chunk.first_pair
        if source.ready:
            start, element, step = data_address + k * data_series * _ITEM, data_element, \
                data_series
        else:
            data = _convert_or_fail(source, k, k + chunk.series)
            start, element, step = (_native.address(data), data.strides[0] // _ITEM,
                                    data.strides[1] // _ITEM)
        code = call(start, element, step, chunk.series, bars, smooth_address + j * 4,
                    high_pass_address + j * 4, chunk.pairs,
                    result_address + (k * out_series + j * out_pair) * _ITEM, out_element,
                    out_series, out_pair, policy, blank)
        if code == missing_value:
            raise _MissingFound()
        if code != 0:
            raise _native.failure("QuorvilTable", code)

    _run(chunks, compute, used, source, missing_error)
    return result


def series_into(values: npt.NDArray[np.float32], result: npt.NDArray[np.float32], smooth: int,
                high_pass: int, missing: str, blank: int) -> int:
    """QuorvilTable over one contiguous float32 series into a separate array: its code."""
    count = values.shape[0]
    periods = np.array([smooth, high_pass], dtype=np.int32)
    return int(_native.function("QuorvilTable")(
        values.ctypes.data, 1, count, 1, count, periods.ctypes.data, periods.ctypes.data + 4, 1,
        result.ctypes.data, 1, count, count, _native.policy(missing),
        min(blank, _convert.INT32_MAX)))


def _convert_or_fail(source: Table, first: int, end: int) -> npt.NDArray[np.float32]:
    try:
        return _convert_part(source, first, end)
    except (TypeError, ValueError, OverflowError):
        raise _ConversionFailed() from None


def _run(chunks: List[Chunk], work: Callable[[Chunk], None], threads: int, source: Table,
         missing_error: Optional[Callable[[], Exception]]) -> None:
    """Runs ``work`` on every chunk on ``threads`` threads at most (the calling one and the
    pool's), then raises what the first failure calls for."""
    failed = _run_chunks(chunks, work, threads)
    for error in failed:
        if not isinstance(error, (_ConversionFailed, _MissingFound)):
            raise error
    if any(isinstance(error, _ConversionFailed) for error in failed):
        # As compute() would give it for the first series that does not convert.
        for k in range(source.data.shape[1]):
            try:
                _convert_part(source, k, k + 1)
            except (TypeError, ValueError, OverflowError) as error:
                raise type(error)("%s: %s" % (source.label(k), error)) from None
        raise AssertionError("a chunk of series failed to convert, but each series converts")
    if failed:
        raise first_missing(source) if missing_error is None else missing_error()


def first_missing(source: Table) -> ValueError:
    """The error naming the first missing bar of the first series that has one."""
    for k in range(source.data.shape[1]):
        values = source.data[:, k] if source.ready else _convert_part(source, k, k + 1)[:, 0]
        where = np.flatnonzero(~np.isfinite(values))
        if where.size:
            i = int(where[0])
            return ValueError("%s: missing value (%s) at %s" % (
                source.label(k), _convert.float_text(values[i]), source.bar(k, i)))
    raise AssertionError("the library found a missing bar that is not there")


# --- threads -------------------------------------------------------------------------------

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


def _run_chunks(chunks: List[Chunk], work: Callable[[Chunk], None],
                threads: int) -> List[BaseException]:
    """Runs ``work`` on every chunk, on ``threads`` threads at most: the calling one and the
    pool's. A failure stops the chunks not yet started; the failures are returned."""
    workers = min(threads, len(chunks))
    failed: List[BaseException] = []
    if workers <= 1:
        try:
            for chunk in chunks:
                work(chunk)
        except (_ConversionFailed, _MissingFound) as error:
            failed.append(error)
        return failed
    lock = threading.Lock()
    pending: Iterator[Chunk] = iter(chunks)

    def worker() -> None:
        while True:
            with lock:
                chunk = None if failed else next(pending, None)
            if chunk is None:
                return
            try:
                work(chunk)
            except BaseException as error:  # raised by the caller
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
    return failed


# --- compute over a table ------------------------------------------------------------------------

def compute_table(series: Any, smooth_period: Any, high_pass_period: Any, axis: Any,
                  threads: Any, out: Any, settle: Any, missing: Any) -> Any:
    """compute() of a DataFrame or a 2-D array: each series as compute() gives it alone."""
    source, time_axis = table(series, axis)
    if out is not None:
        raise ValueError("out is for one series; a %s gets a new result"
                         % ("DataFrame" if _pandas.is_frame(series) else "2-D array"))
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    policy = _convert.missing_policy(missing)
    blank = _settling.settle_count(settle, smooth, high_pass)
    result = run(source, periods(smooth, high_pass), _convert.thread_count(threads), policy,
                 min(blank, _convert.INT32_MAX))
    if time_axis < 0:
        return _pandas.frame_over(result, series.index, series.columns)
    return result if time_axis == 0 else result.T
