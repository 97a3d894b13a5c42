"""quorvil.dask: a universe in one long frame (time, symbol, close), computed per symbol on a
cluster of worker processes, gives each symbol the bits of compute() on its series alone."""

from __future__ import annotations

import os
import re
import sys

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import compacted_reference, reference

dd = pytest.importorskip("dask.dataframe", reason="dask is not installed (Debian: python3-dask)")
distributed = pytest.importorskip("distributed",
                                  reason="dask.distributed is not installed "
                                         "(Debian: python3-distributed)")
import quorvil.dask as quorvil_dask  # noqa: E402  (with dask present, it must import)

# This dask and tornado warn about each other's deprecated event-loop calls; nothing here is
# the package's.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

SMOOTH, HIGH_PASS = 10, 40


def universe(symbols=150, seed=5):
    """Bars of many symbols interleaved in time, as a feed records them: lengths from 1 to a
    few thousand (so groups of padded series differ in length), one NaN close, and some rows
    without a symbol."""
    rng = np.random.default_rng(seed)
    lengths = np.concatenate(([1, 2, 3, 4, 3000], rng.integers(5, 400, symbols - 5)))
    names = np.array(["S%03d" % k for k in range(symbols)], dtype=object)
    symbol = np.repeat(names, lengths)
    rng.shuffle(symbol)
    count = symbol.shape[0]
    close = 50.0 + np.cumsum(rng.standard_normal(count))
    close[count // 2] = np.nan
    symbol[rng.integers(0, count, 5)] = None
    return pd.DataFrame({"time": np.arange(count) * 60, "symbol": symbol, "close": close},
                        index=pd.RangeIndex(1000, 1000 + count, name="bar"))


def expected(frame):
    """compute() of each symbol's closes alone, in time order; NaN where there is no symbol."""
    result = pd.Series(np.nan, index=frame.index, dtype=np.float32)
    for _, bars in frame.sort_values("time").groupby("symbol"):
        result[bars.index] = quorvil.compute(bars["close"], SMOOTH, HIGH_PASS)
    return result


def same_bits(expected_series, actual, what):
    assert actual.index.equals(expected_series.index), what
    assert actual.dtype == np.float32, what
    differ = np.flatnonzero(expected_series.to_numpy().view(np.uint32)
                            != actual.to_numpy().view(np.uint32))
    assert differ.size == 0, "%s: %d bar(s) differ, first at %r" % (
        what, differ.size, actual.index[differ[0]])


def test_a_pandas_frame_computes_at_once():
    frame = universe()
    result = quorvil_dask.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS, name="q")
    assert isinstance(result, pd.Series) and result.name == "q"
    same_bits(expected(frame), result, "pandas")
    assert result[frame["symbol"].isna()].isna().all()


@pytest.fixture(scope="module")
def client():
    # Worker processes, so that each partition is computed in another interpreter that loads
    # the library for itself.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with cluster, distributed.Client(cluster) as connected:
        yield connected


def test_partitioned_by_symbol_on_worker_processes(client):
    frame = universe()
    # Rows in no particular order, in more partitions than the result will have.
    scrambled = dd.from_pandas(frame.sample(frac=1.0, random_state=3), npartitions=7,
                               sort=False)
    bars = quorvil_dask.partition_by_symbol(scrambled, "symbol", time="time", npartitions=4)
    bars["indicator"] = quorvil_dask.by_symbol(bars, "symbol", "close", SMOOTH, HIGH_PASS)
    computed = bars.compute().sort_index()

    same_bits(expected(frame), computed["indicator"].rename(None), "on the cluster")
    local = quorvil_dask.by_symbol(frame.sort_values("time"), "symbol", "close", SMOOTH,
                                   HIGH_PASS).sort_index()
    same_bits(local, computed["indicator"], "cluster against local")
    # Each symbol in one partition: the precondition the shuffle is for.
    per_partition = bars.map_partitions(lambda p: p["symbol"].dropna().drop_duplicates(),
                                        meta=("symbol", object)).compute()
    assert per_partition.is_unique
    # The work ran in the worker processes, not here.
    ran = client.run(lambda: (os.getpid(), "quorvil._tables" in sys.modules))
    assert all(pid != os.getpid() for pid, _ in ran.values())
    assert any(loaded for _, loaded in ran.values())


def test_threads_within_a_partition_give_the_same_bits(client):
    frame = universe(symbols=300, seed=8)
    bars = quorvil_dask.partition_by_symbol(dd.from_pandas(frame, npartitions=3), "symbol",
                                            time="time")
    one = quorvil_dask.by_symbol(bars, "symbol", "close", SMOOTH, HIGH_PASS).compute()
    many = quorvil_dask.by_symbol(bars, "symbol", "close", SMOOTH, HIGH_PASS,
                                  threads=None).compute()
    same_bits(one, many, "threads=None against threads=1")
    same_bits(expected(frame), one.sort_index(), "threads=1")


BAD = [
    (lambda f: quorvil_dask.by_symbol(f, "ticker", "close", 10, 40), KeyError,
     "frame has no column 'ticker'"),
    (lambda f: quorvil_dask.by_symbol(f, "symbol", "close", 10.5, 40), TypeError,
     "smooth_period must be an integer"),
    (lambda f: quorvil_dask.by_symbol(f, "symbol", "close", 10, 40, threads=0), ValueError,
     "threads must be a positive integer"),
    (lambda f: quorvil_dask.by_symbol(f["close"], "symbol", "close", 10, 40), TypeError,
     "frame must be a dask or pandas DataFrame"),
    (lambda f: quorvil_dask.partition_by_symbol(f, "symbol", time="when"), KeyError,
     "frame has no column 'when'"),
]


def test_a_bad_value_is_refused_naming_its_column(client):
    frame = universe(symbols=10)
    frame.loc[frame.index[7], "close"] = 1e39
    for bars in (frame, dd.from_pandas(frame, npartitions=2)):
        with pytest.raises(OverflowError, match=re.escape(
                "column 'close': series element 7 (1e+39) is beyond the float32 range")):
            result = quorvil_dask.by_symbol(bars, "symbol", "close", SMOOTH, HIGH_PASS)
            if not isinstance(result, pd.Series):
                result.compute()


@pytest.mark.parametrize("call, error, words", BAD, ids=range(len(BAD)))
@pytest.mark.parametrize("kind", ["pandas", "dask"])
def test_bad_arguments_are_refused_before_anything_runs(call, error, words, kind):
    frame = universe(symbols=10)
    if kind == "dask":
        frame = dd.from_pandas(frame, npartitions=2)
    with pytest.raises(error, match=re.escape(words)):
        call(frame)


def gapped_universe():
    """The universe with a symbol's closes missing at its start (a late listing), a run of
    holidays, an infinity and NaNs in more symbols."""
    frame = universe(symbols=40, seed=9)
    close = frame["close"].to_numpy().copy()
    symbol = frame["symbol"].to_numpy()
    first_rows = frame.index[symbol == "S005"][:30]
    close[frame.index.get_indexer(first_rows)] = np.nan
    close[np.flatnonzero(symbol == "S007")[[3, 4, 5]]] = np.nan
    close[np.flatnonzero(symbol == "S009")[10]] = np.inf
    frame["close"] = close
    return frame


def expected_by_policy(frame, missing):
    result = pd.Series(np.nan, index=frame.index, dtype=np.float32)
    for _, bars in frame.sort_values("time").groupby("symbol"):
        values = bars["close"].to_numpy().astype(np.float32)
        result[bars.index] = (compacted_reference(values, SMOOTH, HIGH_PASS)
                              if missing == "skip" else reference(values, SMOOTH, HIGH_PASS))
    return result


@pytest.mark.parametrize("missing", ["skip", "propagate"])
def test_missing_bars_per_symbol(client, missing):
    frame = gapped_universe()
    expected = expected_by_policy(frame, missing)
    local = quorvil_dask.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS, missing=missing)
    same_bits(expected, local.rename(None), "pandas, %s" % missing)
    bars = quorvil_dask.partition_by_symbol(dd.from_pandas(frame, npartitions=3), "symbol",
                                            time="time")
    computed = quorvil_dask.by_symbol(bars, "symbol", "close", SMOOTH, HIGH_PASS,
                                      missing=missing, threads=None).compute().sort_index()
    same_bits(expected, computed.rename(None), "dask, %s" % missing)


def test_raise_names_the_symbol_and_the_row():
    frame = gapped_universe()
    row = int(np.flatnonzero(~np.isfinite(frame["close"].to_numpy())
                             & frame["symbol"].notna().to_numpy())[0])
    words = "column 'close', symbol %r: missing value (NaN) at index %d (position %d)" % (
        frame["symbol"].iloc[row], frame.index[row], row)
    with pytest.raises(ValueError, match="^" + re.escape(words) + "$"):
        quorvil_dask.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS, missing="raise")
    with pytest.raises(ValueError, match="missing must be"):
        quorvil_dask.by_symbol(frame, "symbol", "close", SMOOTH, HIGH_PASS, missing="drop")
    with pytest.raises(ValueError, match="smooth_period must be at least 1, got 0"):
        quorvil_dask.by_symbol(frame, "symbol", "close", 0, HIGH_PASS)
