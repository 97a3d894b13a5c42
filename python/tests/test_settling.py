"""settling_bars() and compute(settle=...): after the settling length, the output of a call no
longer depends on where its series started; before it, settle= blanks the output."""

from __future__ import annotations

import math
import random

import numpy as np
import pytest

import quorvil
from support import BY_NAME, REPOSITORY, assert_bits, expected_result, series_of

DATA = REPOSITORY / "data" / "eustockmarkets.csv"


def bundled(column):
    table = np.genfromtxt(DATA, delimiter=",", names=True)
    return table[column].astype(np.float32)


def volatile_walk(seed, n):
    # Daily closes whose volatility jumps among 0.5 %, 1 % and 2 % about once a year: the start
    # of a calm stretch after a wild one is the slowest case for the running mean square.
    rng = random.Random(seed)
    price, volatility, values = 1000.0, 0.02, []
    for i in range(n):
        if i % 250 == 125:
            volatility = rng.choice([0.005, 0.02])
        price *= math.exp(volatility * rng.gauss(0.0, 1.0))
        values.append(price)
    return np.array(values, dtype=np.float32)


SERIES = {"DAX": lambda: bundled("DAX"), "FTSE": lambda: bundled("FTSE"),
          "walk": lambda: volatile_walk(7, 6000)}
# (smooth, high-pass): the default, short periods, a long high-pass, a long smoothing period.
PERIODS = [(10, 40), (2, 5), (10, 200), (60, 30)]


def late_and_full(series, smooth, high_pass, start):
    """A call started at bar `start`, and the call on the whole series over the same bars."""
    late = quorvil.compute(series[start:], smooth, high_pass).astype(np.float64)
    full = quorvil.compute(series, smooth, high_pass)[start:].astype(np.float64)
    return late, full


@pytest.mark.parametrize("smooth, high_pass", PERIODS)
@pytest.mark.parametrize("name", sorted(SERIES))
def test_a_late_start_agrees_after_the_settling_length(name, smooth, high_pass):
    series = SERIES[name]()
    within = quorvil.settling_bars(smooth, high_pass)
    exact = quorvil.settling_bars(smooth, high_pass, exact=True)
    assert within < exact < series.size
    unit = np.float32(2.0 ** -23)
    early_gap = 0.0
    for start in range(1, series.size - exact, max(1, (series.size - exact) // 40)):
        late, full = late_and_full(series, smooth, high_pass, start)
        gap = np.abs(late - full)
        assert gap[within:].max() <= 0.01, "start %d: %.4g at bar %d" % (
            start, gap[within:].max(), within + int(np.argmax(gap[within:])))
        ulp = np.maximum(np.spacing(np.abs(full[exact:]).astype(np.float32)), unit)
        assert (gap[exact:] <= ulp).all(), "start %d: bar %d" % (
            start, exact + int(np.argmax(gap[exact:] > ulp)))
        early_gap = max(early_gap, gap[quorvil.WARM_UP:within // 3].max())
    # The comparison can fail: well before the settling length the start still shows.
    assert early_gap > 0.01


def test_settle_blanks_the_start_of_the_golden_dax_case():
    # Against the reference's own output for the bundled DAX closes.
    case = BY_NAME["eustock_dax_10_40"]
    series = series_of(case)
    n = quorvil.settling_bars(10, 40)
    result = quorvil.compute(series, 10, 40, settle=True)
    assert np.isnan(result[:n]).all()
    assert_bits(expected_result(case)[n:], result[n:], "settled indicator")


def test_settle_options():
    series = volatile_walk(1, 700)
    plain = quorvil.compute(series, 10, 40)
    cases = [(True, quorvil.settling_bars(10, 40)), (np.True_, quorvil.settling_bars(10, 40)),
             (False, 0), (0, 0), (None, 0), (5, 5), (np.int64(100), 100), (2, 2),
             (10 ** 6, series.size)]
    for settle, blanked in cases:
        result = quorvil.compute(series, 10, 40, settle=settle)
        first = max(blanked, quorvil.WARM_UP)
        assert np.isnan(result[:first]).all(), settle
        assert_bits(plain[first:].view(np.uint32), result[first:], "settle=%r" % (settle,))


def test_settle_with_out_and_in_place():
    series = volatile_walk(2, 700)
    plain = quorvil.compute(series, 10, 40)
    out = np.full(series.size, 7.0, dtype=np.float32)
    assert quorvil.compute(series, 10, 40, out=out, settle=2, missing="propagate") is out
    assert np.isnan(out[:2]).all() and out[2] == np.float32(7.0)  # index 2 is never written
    assert_bits(plain[3:].view(np.uint32), out[3:], "out")
    for settle in (2, 50):  # under "skip" every element is written, in place too
        out = np.full(series.size, 7.0, dtype=np.float32)
        assert quorvil.compute(series, 10, 40, out=out, settle=settle) is out
        assert np.isnan(out[:max(settle, 3)]).all()
        assert_bits(plain[settle:].view(np.uint32)[max(settle, 3) - settle:],
                    out[max(settle, 3):], "out, settle=%d" % settle)
        same = series.copy()
        assert quorvil.compute(same, 10, 40, out=same, settle=settle) is same
        assert_bits(out.view(np.uint32), same, "in place, settle=%d" % settle)
    in_place = series.copy()
    reference = series.copy()
    quorvil.compute(reference, 10, 40, out=reference, missing="propagate")
    quorvil.compute(in_place, 10, 40, out=in_place, settle=50, missing="propagate")
    assert np.isnan(in_place[:50]).all()
    assert_bits(reference[50:].view(np.uint32), in_place[50:], "in place")


def test_settle_keeps_a_pandas_series_index():
    pd = pytest.importorskip("pandas")
    prices = pd.Series(bundled("CAC")[:600], index=pd.RangeIndex(100, 700, name="bar"),
                       name="CAC")
    result = quorvil.compute(prices, 10, 40, settle=200)
    assert result.index.equals(prices.index) and result.name == "CAC"
    assert result.iloc[:200].isna().all() and not result.iloc[200:].isna().any()


BAD = [
    # (arguments of settling_bars or compute's settle, error, words)
    ("settling_bars", (0, 40), ValueError, "smooth_period must be at least 1, got 0"),
    ("settling_bars", (10, -5), ValueError, "high_pass_period must be at least 1, got -5"),
    ("settling_bars", (10, 2 ** 31), ValueError,
     "high_pass_period must be at most 2147483647, got 2147483648"),
    ("settling_bars", (10.0, 40), TypeError, "smooth_period must be an integer, got float"),
    ("settling_bars", ("10", 40), TypeError, "got str"),
    ("settling_bars", (True, 40), TypeError, "got bool"),
    ("settle", -1, ValueError, "cannot be negative"),
    ("settle", 1.5, TypeError, "settle must be True, False or a number of bars, got float"),
    ("settle", "yes", TypeError, "got str"),
]


@pytest.mark.parametrize("what, arguments, error, words", BAD,
                         ids=["%s %r" % (case[0], case[1]) for case in BAD])
def test_bad_settling_arguments(what, arguments, error, words):
    out = np.full(10, 7.0, dtype=np.float32)
    with pytest.raises(error, match=words):
        if what == "settling_bars":
            quorvil.settling_bars(*arguments)
        else:
            quorvil.compute(np.arange(10, dtype=np.float32), 10, 40, out=out, settle=arguments)
    assert (out == np.float32(7.0)).all()  # nothing written


def test_a_period_that_never_settles_is_refused_with_or_without_settle():
    for settle in (True, 4, False):
        out = np.full(10, 7.0, dtype=np.float32)
        with pytest.raises(ValueError, match="smooth_period must be at least 1, got 0"):
            quorvil.compute(np.arange(10, dtype=np.float32), 0, 40, out=out, settle=settle)
        assert (out == np.float32(7.0)).all()


def test_longer_periods_never_settle_sooner():
    for exact in (False, True):
        grid = [[quorvil.settling_bars(s, h, exact=exact) for h in (1, 5, 40, 400, 4000)]
                for s in (1, 5, 40, 400)]
        rows = np.array(grid)
        assert (np.diff(rows, axis=0) > 0).all() and (np.diff(rows, axis=1) > 0).all()
        assert quorvil.settling_bars(10, 40, exact=exact) == quorvil.settling_bars(
            np.int32(10), np.int64(40), exact=exact)


# The documented rule, written here in double arithmetic in the order docs/settling.md gives:
# 3 + ceil(k * (M + (smooth + high_pass) / D)), M the mean square's time constant, D the
# poles' exponent.
MEAN_SQUARE = -1.0 / math.log(0.9758)
DECAY = 1.414 * 3.14159
RULE_PAIRS = [(1, 1), (10, 40), (40, 10), (2, 5), (1, 2 ** 31 - 1), (2 ** 31 - 1, 1),
              (2 ** 31 - 1, 2 ** 31 - 1), (600_000_000, 40), (97, 3001), (12345, 678)]


@pytest.mark.parametrize("smooth, high_pass", RULE_PAIRS)
def test_the_library_gives_the_documented_rule(smooth, high_pass):
    for exact, constants in ((False, 10), (True, 21)):
        rule = 3 + math.ceil(constants * (MEAN_SQUARE + (smooth + high_pass) / DECAY))
        assert quorvil.settling_bars(smooth, high_pass, exact=exact) == rule
    assert (quorvil.settling_bars(10, 40), quorvil.settling_bars(10, 40, exact=True)) == (524,
                                                                                         1097)
