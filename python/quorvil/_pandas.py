"""pandas without importing it: recognising its objects and wrapping results around them.

A pandas object can only exist once pandas has been imported, so the package never imports it
itself. Results are built around the package's own float32 arrays without a copy. pandas'
public constructors check and convert their arguments for several microseconds, more than the
native work on a short series, so a result is built the way pandas builds one internally when
that way has been seen to give what the public constructor gives (checked once, on first use,
for the pandas in this process); otherwise, and for any pandas where that way does not exist,
through the public constructor.
"""

from __future__ import annotations

import sys
import threading
from typing import Any, Callable, Optional

import numpy as np

_FLOAT32 = np.dtype(np.float32)


def module() -> Any:
    """The pandas module, or None when it has not been imported."""
    return sys.modules.get("pandas")


def series_class() -> Any:
    """``pandas.Series``, or None when pandas has not been imported."""
    return getattr(sys.modules.get("pandas"), "Series", None)


def frame_class() -> Any:
    """``pandas.DataFrame``, or None when pandas has not been imported."""
    return getattr(sys.modules.get("pandas"), "DataFrame", None)


def is_series(value: Any) -> bool:
    kind = series_class()
    return kind is not None and isinstance(value, kind)


def is_frame(value: Any) -> bool:
    kind = frame_class()
    return kind is not None and isinstance(value, kind)


# --- reading frames --------------------------------------------------------------------------

def numpy_block(frame: Any) -> Any:
    """The values of a frame whose columns share one numpy dtype, as a (rows, columns) numpy
    view of its memory (a frame keeps such columns as one 2-D block); None for any other frame
    (extension dtypes, mixed dtypes), whose columns are read one by one."""
    rows, columns = frame.shape
    if not columns:
        return None
    try:
        blocks = frame._mgr.blocks  # pandas' own blocks: no Series made per column
        if len(blocks) != 1:
            return None
        block = blocks[0]
        values = block.values
        placement = block.mgr_locs
        in_order = placement.is_slice_like and placement.as_slice == slice(0, columns, 1)
    except AttributeError:  # another pandas: ask the public way
        dtypes = set(frame.dtypes)
        if len(dtypes) != 1 or not isinstance(next(iter(dtypes)), np.dtype):
            return None
        return frame.to_numpy()
    if type(values) is not np.ndarray or values.shape != (columns, rows) or not in_order:
        return None
    return values.T


# --- building results -------------------------------------------------------------------------

def _public_series(values: np.ndarray, index: Any, name: Any) -> Any:
    return series_class()(values, index=index, name=name, copy=False)


def _public_frame(block: np.ndarray, index: Any, columns: Any) -> Any:
    return frame_class()(block, index=index, columns=columns, copy=False)


def _internal_builders() -> Any:
    """pandas' own way of wrapping one float32 array into a Series and a 2-D one into a
    DataFrame: a block over the array, a manager over the block, the object over the manager."""
    import pandas
    from pandas._libs.internals import BlockPlacement
    from pandas.core.generic import NDFrame
    from pandas.core.internals import BlockManager, SingleBlockManager

    series_type, frame_type = pandas.Series, pandas.DataFrame
    one = series_type(np.zeros(1, _FLOAT32))._mgr
    two = frame_type(np.zeros((1, 1), _FLOAT32))._mgr
    if type(one) is not SingleBlockManager or type(two) is not BlockManager:
        raise TypeError("another kind of pandas data manager")
    series_block, frame_block = type(one.blocks[0]), type(two.blocks[0])
    init, new, set_attribute = NDFrame.__init__, object.__new__, object.__setattr__

    def series(values: np.ndarray, index: Any, name: Any) -> Any:
        block = series_block(values, BlockPlacement(slice(0, values.shape[0], 1)), 1)
        result = new(series_type)
        init(result, SingleBlockManager(block, index))
        set_attribute(result, "_name", name)
        return result

    def frame(block: np.ndarray, index: Any, columns: Any) -> Any:
        # pandas keeps a frame's columns as the rows of its block: block.T, (columns, rows).
        rows = frame_block(block.T, BlockPlacement(slice(0, block.shape[1], 1)), 2)
        result = new(frame_type)
        init(result, BlockManager((rows,), [columns, index], verify_integrity=False))
        return result

    return series, frame


def _agree(built: Any, public: Any, values: np.ndarray, index: Any) -> bool:
    """Whether a result built the internal way is what the public constructor gives."""
    testing = sys.modules["pandas"].testing
    if type(built) is not type(public) or built.index is not index:
        return False
    if type(built._mgr) is not type(public._mgr) or built.attrs != public.attrs:
        return False
    if built.flags.allows_duplicate_labels != public.flags.allows_duplicate_labels:
        return False
    if not np.shares_memory(built.to_numpy(), values):
        return False
    if hasattr(built, "columns"):
        testing.assert_frame_equal(built, public, check_exact=True)
    else:
        testing.assert_series_equal(built, public, check_exact=True)
    return True


_lock = threading.Lock()
_builders: Optional[Any] = None


def _chosen() -> Any:
    global _builders
    if _builders is None:
        with _lock:
            if _builders is None:
                _builders = _choose()
    return _builders


def _choose() -> Any:
    public = (_public_series, _public_frame)
    try:
        series, frame = _internal_builders()
        index = sys.modules["pandas"].Index(["a", "b", "c"], name="when")
        columns = sys.modules["pandas"].MultiIndex.from_tuples([("x", 1), ("y", 2)])
        values = np.arange(3, dtype=_FLOAT32)
        block = np.arange(6, dtype=_FLOAT32).reshape(3, 2)
        if not (_agree(series(values, index, ("n", 1)), _public_series(values, index, ("n", 1)),
                       values, index)
                and _agree(frame(block, index, columns), _public_frame(block, index, columns),
                           block, index)):
            return public
    except Exception:  # any pandas where the internal way differs or does not exist
        return public
    return series, frame


def series_like(values: np.ndarray, like: Any) -> Any:
    """A float32 Series over ``values`` (not copied) with the index and name of ``like``."""
    build: Callable[[np.ndarray, Any, Any], Any] = _chosen()[0]
    return build(values, like.index, like.name)


def frame_over(block: np.ndarray, index: Any, columns: Any) -> Any:
    """A DataFrame over the 2-D array ``block`` (rows: ``index``, columns: ``columns``), not
    copied."""
    build: Callable[[np.ndarray, Any, Any], Any] = _chosen()[1]
    return build(block, index, columns)
