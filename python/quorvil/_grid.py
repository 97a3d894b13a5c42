"""grid(): the indicator for every pair of a product of smoothing and high-pass periods."""

from __future__ import annotations

from typing import Any, Iterable, Optional, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

from . import _convert, _pandas, _tables

Periods = Union[SupportsIndex, Iterable[SupportsIndex]]


def grid(series: Any, smooth_periods: Periods, high_pass_periods: Periods, *,
         axis: SupportsIndex = 0, threads: Optional[int] = None, missing: str = "skip") -> Any:
    """Computes the indicator of one or many series for every pair of two lists of periods.

    Every result column is bit for bit what :func:`quorvil.compute` gives for that series and
    pair alone.

    Parameters
    ----------
    series:
        One series, as :func:`quorvil.compute` takes it (a pandas Series, a one-dimensional
        numpy array, a list, ...), or many: a pandas DataFrame (each column a series) or a
        two-dimensional numpy array (``axis`` as in :func:`quorvil.compute`).
    smooth_periods, high_pass_periods:
        The periods to combine: each a non-empty list (tuple, range, integer numpy array, ...)
        of integers from 1 to 2**31 - 1, or a single integer. Every smoothing period is paired
        with every high-pass period.
    axis:
        For a two-dimensional numpy array: 0 (default) when each column is a series, 1 when
        each row is.
    threads:
        Threads to spread the work over: None (default) for a number the package chooses from
        the size of the work and the machine, or a positive integer. The results do not depend
        on it.
    missing:
        ``"skip"`` (default), ``"propagate"`` or ``"raise"``, as for :func:`quorvil.compute`.

    Returns
    -------
    For a pandas Series, a float32 DataFrame with the series' index and MultiIndex columns
    ``smooth_period``, ``high_pass_period``; for a DataFrame the columns have a third level
    (more, if its columns have several), the frame's own columns, so that
    ``result[(smooth, high_pass)]`` is a frame like the input.

    Otherwise a float32 numpy array with one column per series and pair (one row, for
    ``axis=1``), in the same order as the DataFrame's columns: pairs in the order of
    ``itertools.product(smooth_periods, high_pass_periods)``, and within a pair the input's
    series. For one series, column ``i * len(high_pass_periods) + j`` is the pair
    (``smooth_periods[i]``, ``high_pass_periods[j]``); for ``K`` series, column
    ``(i * len(high_pass_periods) + j) * K + k`` is series ``k`` under that pair.
    The first three rows are NaN (the warm-up), as from compute().

    Raises
    ------
    TypeError, ValueError, OverflowError
        As compute() for the series and ``missing``; also for an empty list of periods, a
        period that is not an integer or is below 1, an array of more than two dimensions,
        ``threads`` not a positive integer.

    Examples
    --------
    >>> import numpy as np, quorvil
    >>> quorvil.grid(np.arange(6.0) ** 2, [5, 10], [20, 40, 80]).shape
    (6, 6)
    """
    smooth_list = _convert.periods(smooth_periods, "smooth_periods")
    high_pass_list = _convert.periods(high_pass_periods, "high_pass_periods")
    used_threads = _convert.thread_count(threads)
    policy = _convert.missing_policy(missing)
    # Pair j is (smooth_list[j // H], high_pass_list[j % H]).
    smooth = np.repeat(smooth_list, high_pass_list.shape[0])
    high_pass = np.tile(high_pass_list, smooth_list.shape[0])
    pairs = _tables.periods(smooth, high_pass)

    if _tables.is_table(series):
        source, time_axis = _tables.table(series, axis)
        result = _tables.run(source, pairs, used_threads, policy, 0)
        if time_axis < 0:
            return _frame(result, series.index, smooth, high_pass, series.columns)
        return result if time_axis == 0 else result.T

    _tables.check_one_series(axis, None)
    index = series.index if _pandas.is_series(series) else None
    values = _convert.as_float32(series)
    result = _tables.run(_tables.one_series(values, index), pairs, used_threads, policy, 0)
    if index is not None:
        return _frame(result, index, smooth, high_pass, None)
    return result


def _frame(result: npt.NDArray[np.float32], index: Any, smooth: npt.NDArray[np.int32],
           high_pass: npt.NDArray[np.int32], columns: Any) -> Any:
    pd = _pandas.module()

    series = 1 if columns is None else len(columns)
    arrays = [np.repeat(smooth.astype(np.int64), series),
              np.repeat(high_pass.astype(np.int64), series)]
    names = ["smooth_period", "high_pass_period"]
    if columns is not None:
        picked = columns.take(np.tile(np.arange(series), smooth.shape[0]))
        for level in range(columns.nlevels):
            arrays.append(picked.get_level_values(level))
        names.extend(columns.names)
    header = pd.MultiIndex.from_arrays(arrays, names=names)
    return _pandas.frame_over(result, index, header)
