"""settling_bars(): how long the indicator takes to forget where its series started.

Every call starts from a zero state. A call on the same prices started later therefore gives
other values at first, and the difference fades as three things forget their start: the running
mean square (newest-square weight 0.0242, so a factor 0.9758 per bar) and the two-pole poles of
the smoothing and of the high-pass filter (magnitude exp(-4.4422 / period) each). Their time
constants, in bars, add up to T; the difference falls below 0.01 within 10 T bars and below
float precision within 21 T bars on every series and start measured (bench/settling.py,
docs/settling.md). The library computes the figure (QuorvilSettlingBars), so that the
constants are written once, beside the filter's.
"""

from __future__ import annotations

import operator
from typing import Any

import numpy as np

from . import _convert, _native


def settling_bars(smooth_period: Any, high_pass_period: Any, *, exact: bool = False) -> int:
    """Bars after which the output no longer depends on where the series started.

    From this index on, the output of a call differs by at most 0.01 from that of a call on a
    longer series that ends at the same bar (with ``exact=True``: by at most one float32 unit in
    the last place of that output, or 2**-23, float32's precision at the indicator's unit, where
    that is more).
    ``compute(series, s, h, settle=True)`` sets the outputs before it to NaN.

    The figure is a measured bound, not a theorem: it holds on every series measured (the
    bundled index closes and random walks whose volatility quadruples or quarters at random),
    and it grows with the periods, by the sum of the three time constants of the recursion. A
    series that starts just before its volatility falls by much more than a factor of four
    needs longer, by about 41 bars for each further factor e of the mean square.

    For the default periods 10 and 40: 524 bars (within 0.01) and 1097 (exact).

    Raises ``TypeError`` for a period that is not an integer and ``ValueError`` for one below 1
    (a period of 0 gives NaN throughout, negative periods an unstable filter: neither settles).
    """
    smooth = _convert.period(smooth_period, "smooth_period")
    high_pass = _convert.period(high_pass_period, "high_pass_period")
    bars = _native.function("QuorvilSettlingBars")(smooth, high_pass, 1 if exact else 0)
    if bars < 0:
        raise _native.failure("QuorvilSettlingBars", bars)
    return int(bars)


def settle_count(settle: Any, smooth: int, high_pass: int) -> int:
    """The number of leading outputs that compute()'s ``settle`` option sets to NaN."""
    if settle is None or settle is False:
        return 0
    if settle is True:
        return settling_bars(smooth, high_pass)
    if isinstance(settle, np.bool_):
        return settle_count(bool(settle), smooth, high_pass)
    if not hasattr(settle, "__index__"):
        raise TypeError("settle must be True, False or a number of bars, got %s %r"
                        % (type(settle).__name__, settle))
    count = operator.index(settle)
    if count < 0:
        raise ValueError("settle=%d: the number of bars to blank cannot be negative" % count)
    return count
