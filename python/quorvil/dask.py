"""The indicator per symbol over a dask DataFrame: one row per bar, a symbol column, a value column.

When a universe outgrows one machine's memory or cores, dask spreads its partitions over
workers. The indicator of a symbol runs over all of its bars in time order, so each symbol's
bars must sit in one partition, in time order; :func:`partition_by_symbol` arranges that (a
shuffle on the symbol, then a sort by time inside each partition). :func:`by_symbol` then
computes every partition where it lies, with no data moved::

    import dask.dataframe as dd
    import quorvil.dask

    bars = dd.read_parquet("bars/")                      # columns time, symbol, close
    bars = quorvil.dask.partition_by_symbol(bars, "symbol", time="time")
    bars["indicator"] = quorvil.dask.by_symbol(bars, "symbol", "close", 10, 40)
    bars.to_parquet("with-indicator/")

Each symbol's values are bit for bit what :func:`quorvil.compute` gives for that symbol's
series alone (its first three bars NaN), whichever worker computes them. Both functions also
take a pandas DataFrame and then compute at once, so the same code runs on one machine.
"""

from __future__ import annotations

from typing import Any, Hashable, Optional, SupportsIndex

import numpy as np

from . import _convert, _tables

try:
    import dask.dataframe as _dd
except ImportError as _error:  # pragma: no cover - depends on the machine
    raise ImportError("quorvil.dask needs dask's DataFrame (Debian: apt-get install python3-dask "
                      "python3-distributed; elsewhere: pip install 'dask[dataframe]'): %s"
                      % _error) from _error

import pandas as pd

__all__ = ["by_symbol", "partition_by_symbol"]

# Symbols are computed together in groups of this many, padded to the longest of the group.
_GROUP = 64
# From this many bars per symbol on, a group is gathered and scattered a symbol at a time.
_SLICED = 256


def partition_by_symbol(frame: Any, symbol: Hashable, *, time: Optional[Hashable] = None,
                        npartitions: Optional[int] = None) -> Any:
    """``frame`` with each symbol's rows in one partition, sorted by time within it.

    ``time`` names the column that orders the bars; None (default) orders them by the index.
    The shuffle keeps no partition boundaries of the input; ``npartitions`` sets how many
    partitions the result has (default: as many as the input). A pandas DataFrame comes back
    sorted by time.
    """
    _check_columns(frame, [symbol] + ([time] if time is not None else []))
    if isinstance(frame, pd.DataFrame):
        return _sorted_by_time(frame, time)
    if not isinstance(frame, _dd.DataFrame):
        raise TypeError("frame must be a dask or pandas DataFrame, got %s"
                        % type(frame).__name__)
    shuffled = frame.shuffle(on=symbol, npartitions=npartitions)
    return shuffled.map_partitions(_sorted_by_time, time, meta=frame._meta)


def by_symbol(frame: Any, symbol: Hashable, value: Hashable, smooth_period: SupportsIndex,
              high_pass_period: SupportsIndex, *, threads: Optional[int] = 1,
              name: Optional[Hashable] = None, missing: str = "skip") -> Any:
    """The indicator of each symbol's ``value`` series, aligned with ``frame``'s rows.

    ``frame`` must hold each symbol's bars in one partition, in time order (see
    :func:`partition_by_symbol`); nothing checks that, since it would mean a pass over all the
    data. Returns a float32 dask Series with ``frame``'s index and partitions (so it can be
    assigned as a column), named ``name`` (default: ``value``'s name); for a pandas DataFrame a
    pandas Series. Rows whose symbol is missing get NaN.

    ``threads`` is per partition (default 1: dask already runs one partition per worker
    thread); None for a number chosen from the partition's size and the worker's cores. Values
    follow compute()'s rules (any real dtype, nullable ones included), and so does
    ``missing``: under "skip" (the default) a symbol's missing bars are left out of its
    series, "propagate" makes them values, "raise" names the first (its column, symbol and
    index label) when its partition is computed. A bad value raises when its partition is
    computed.
    """
    _check_columns(frame, [symbol, value])
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    threads = _convert.thread_count(threads)
    policy = _convert.missing_policy(missing)
    label = value if name is None else name
    if isinstance(frame, pd.DataFrame):
        return _indicator(frame, symbol, value, smooth, high_pass, threads, label, policy)
    if not isinstance(frame, _dd.DataFrame):
        raise TypeError("frame must be a dask or pandas DataFrame, got %s"
                        % type(frame).__name__)
    meta = pd.Series([], index=frame._meta.index, dtype=np.float32, name=label)
    return frame.map_partitions(_indicator, symbol, value, smooth, high_pass, threads, label,
                                policy, meta=meta)


def _check_columns(frame: Any, columns: Any) -> None:
    present = getattr(frame, "columns", None)
    if present is None:
        raise TypeError("frame must be a dask or pandas DataFrame, got %s"
                        % type(frame).__name__)
    for column in columns:
        if column not in present:
            raise KeyError("frame has no column %r (its columns: %s)"
                           % (column, ", ".join(map(repr, present))))


def _sorted_by_time(part: pd.DataFrame, time: Optional[Hashable]) -> pd.DataFrame:
    # Stable, so that bars with equal times keep the order they came in.
    if time is None:
        return part.sort_index(kind="mergesort")
    return part.sort_values(time, kind="mergesort")


def _indicator(part: pd.DataFrame, symbol: Hashable, value: Hashable, smooth: int,
               high_pass: int, threads: Optional[int], name: Hashable,
               missing: str) -> pd.Series:
    """One partition: every symbol's series, in the order its rows come, computed together."""
    try:
        values = _convert.as_float32(part[value])
    except (TypeError, ValueError, OverflowError) as error:
        raise type(error)("column %r: %s" % (value, error)) from None
    codes, symbols = pd.factorize(part[symbol], sort=False)  # -1 for a missing symbol
    result = np.full(len(part), np.nan, dtype=np.float32)
    known = codes >= 0
    if not known.any():
        return pd.Series(result, index=part.index, name=name, copy=False)
    # Rows grouped by symbol, each group in the partition's order (a stable sort).
    order = np.flatnonzero(known)[np.argsort(codes[known], kind="stable")]
    ordered = values[order]
    computed = np.empty_like(ordered)
    lengths = np.bincount(codes[known])
    starts = np.cumsum(lengths) - lengths  # of each symbol's rows in ordered
    # Longest first, so that each group of symbols pads its series to similar lengths. An
    # output element depends on the elements before it only, so padding at the end (with
    # present values) changes none of a series' own values.
    by_length = np.argsort(-lengths, kind="stable")
    pairs = _tables.periods(smooth, high_pass)

    def first_missing() -> ValueError:
        # The first in the partition's order, not in the groups'.
        row = int(np.flatnonzero(known & ~np.isfinite(values))[0])
        return ValueError("column %r, symbol %r: missing value (%s) at %s" % (
            value, symbols[codes[row]], _convert.float_text(values[row]),
            _convert.bar_text(part.index, row)))

    for first in range(0, by_length.shape[0], _GROUP):
        group = by_length[first:first + _GROUP]
        group_lengths, group_starts = lengths[group], starts[group]
        longest = int(group_lengths[0])
        padded = np.zeros((group.shape[0], longest), dtype=np.float32)
        # Element i of the group's symbol r is ordered[start_r + i] and padded[r, i].
        if group_lengths.sum() >= _SLICED * group.shape[0]:
            # Long series: a slice each way per symbol.
            for r, (start, length) in enumerate(zip(group_starts, group_lengths)):
                padded[r, :length] = ordered[start:start + length]
        else:
            # Many short series: one index array each way.
            within = np.arange(group_lengths.sum()) - np.repeat(
                np.cumsum(group_lengths) - group_lengths, group_lengths)
            source = np.repeat(group_starts, group_lengths) + within
            target = np.repeat(np.arange(group.shape[0]) * longest, group_lengths) + within
            padded.reshape(-1)[target] = ordered[source]
        block = _tables.run(_tables.rows(padded), pairs, threads, missing, 0, first_missing).T
        if group_lengths.sum() >= _SLICED * group.shape[0]:
            for r, (start, length) in enumerate(zip(group_starts, group_lengths)):
                computed[start:start + length] = block[r, :length]
        else:
            computed[source] = block.reshape(-1)[target]
    result[order] = computed
    return pd.Series(result, index=part.index, name=name, copy=False)
