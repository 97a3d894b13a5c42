#!/usr/bin/python3
"""Chart the Quorvil indicator under the price it was computed from, as a PNG.

    chart.py [--library PATH] [--column NAME] [--smooth N] [--high-pass N] [--output PNG] [CSV-FILE]

Reads one price column of a CSV file (by default the bundled data/eustockmarkets.csv, column
DAX), computes the indicator with the quorvil package (smoothing period 10 and high-pass period
40 unless given), and draws the price on top and the indicator below it on a shared time axis,
the first column of the file, with the +1 and -1 levels marked. The options are the C demo
host's (examples/quorvil_demo.c), plus --output.

Runs headless (matplotlib's Agg backend). Needs numpy, pandas and matplotlib; Debian's are under
/usr/bin/python3. Bad input ends with a one-line error on stderr and a non-zero exit status.
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path
from typing import List, NoReturn, Optional, Sequence

import numpy as np
import pandas as pd

EXAMPLES = Path(__file__).resolve().parent
BUNDLED_DATA = EXAMPLES.parent / "data" / "eustockmarkets.csv"

try:
    import quorvil
except ImportError:  # run from a source checkout without PYTHONPATH: use its package
    sys.path.insert(0, str(EXAMPLES.parent / "python"))
    import quorvil

PROGRAM = "chart.py"
UP, DOWN = "#2e7d32", "#c62828"
# Bars the running mean square (weight 0.0242 for the newest square) needs to forget its zero
# start: about two of its time constants of 1 / 0.0242 bars.
SETTLING = 80
INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1


class ChartError(Exception):
    """A problem with the user's input, reported as one line."""


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        fail("%s (see --help)" % message, status=2)


def fail(message: str, status: int = 1) -> NoReturn:
    sys.stderr.write("%s: error: %s\n" % (PROGRAM, message))
    sys.exit(status)


def period(text: str) -> int:
    try:
        value = int(text, 10)
    except ValueError:
        raise argparse.ArgumentTypeError("'%s' is not an integer" % text) from None
    if not INT32_MIN <= value <= INT32_MAX:
        raise argparse.ArgumentTypeError("'%s' does not fit a 32-bit integer" % text)
    return value


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = Parser(prog=PROGRAM, description=__doc__.split("\n\n")[2].replace("\n", " "))
    parser.add_argument("csv", nargs="?", default=str(BUNDLED_DATA), metavar="CSV-FILE",
                        help="input CSV, first column the time axis (default: the bundled "
                             "data/eustockmarkets.csv)")
    parser.add_argument("--column", default="DAX", help="price column (default: DAX)")
    parser.add_argument("--smooth", type=period, default=10, metavar="N",
                        help="smoothing period (default: 10)")
    parser.add_argument("--high-pass", type=period, default=40, metavar="N",
                        help="high-pass period (default: 40)")
    parser.add_argument("--output", metavar="PNG",
                        help="picture to write (default: quorvil-COLUMN.png here)")
    parser.add_argument("--library", metavar="PATH",
                        help="the Quorvil library to load (default: the package's search, "
                             "see QUORVIL_LIBRARY)")
    return parser.parse_args(argv)


def read_prices(path: str, column: str) -> "tuple[pd.Series, str]":
    """The column as a float64 Series indexed by the file's first column, and that column's name."""
    try:
        frame = pd.read_csv(path, dtype=str, keep_default_na=False)
    except OSError as error:
        raise ChartError("cannot open '%s': %s" % (path, error.strerror or error)) from None
    except pd.errors.EmptyDataError:
        raise ChartError("'%s' is empty" % path) from None
    except (pd.errors.ParserError, UnicodeDecodeError) as error:
        first_line = str(error).strip().splitlines()[0] if str(error).strip() else "unreadable"
        raise ChartError("'%s' is not a CSV file: %s" % (path, first_line)) from None

    columns: List[str] = list(frame.columns)
    if column not in columns or column == columns[0]:
        raise ChartError("'%s' has no price column '%s' (its columns: %s)"
                         % (path, column, ", ".join(columns[1:]) or "none"))
    if frame.empty:
        raise ChartError("'%s' has no rows of data" % path)

    time_name = columns[0]
    time = numbers(frame[time_name], path, time_name)
    prices = numbers(frame[column], path, column)
    return pd.Series(prices.to_numpy(), index=pd.Index(time.to_numpy(), name=time_name),
                     name=column), time_name


def numbers(text: pd.Series, path: str, name: str) -> pd.Series:
    values = pd.to_numeric(text.str.strip(), errors="coerce")
    bad = values.isna() & ~text.str.strip().str.lower().isin(["nan"])
    if bad.any():
        row = int(np.argmax(bad.to_numpy()))
        # Line 1 is the header, so data row 0 is on line 2.
        raise ChartError("%s:%d: '%s' value '%s' is not a number"
                         % (path, row + 2, name, text.iloc[row]))
    return values.astype(np.float64)


def draw(prices: pd.Series, indicator: pd.Series, time_name: str, data_name: str,
         smooth: int, high_pass: int, output: Path) -> None:
    # Imported here, once the input is known to be good: it is the slow part of starting up.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    time = prices.index.to_numpy()
    level = indicator.to_numpy(dtype=np.float64)

    figure, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=(11, 6.6), dpi=150,
        gridspec_kw={"height_ratios": [3, 2], "hspace": 0.06})
    figure.suptitle("%s: Quorvil indicator, smoothing %d, high-pass %d"
                    % (prices.name, smooth, high_pass), fontsize=14, fontweight="bold",
                    x=0.075, ha="left", y=0.975)
    figure.text(0.075, 0.918, "%s, %d bars from %s to %s. Indicator in units of its own "
                "running RMS; the first three bars are its warm-up."
                % (data_name, len(time), format_time(time[0]), format_time(time[-1])),
                fontsize=9.5, color="#555555", ha="left")

    top.plot(time, prices.to_numpy(), color="#1f4e79", linewidth=1.0)
    top.set_ylabel("%s close" % prices.name)

    bottom.axhline(0.0, color="#999999", linewidth=0.7)
    shade = {"color": None, "alpha": 0.35, "linewidth": 0, "interpolate": True}
    with np.errstate(invalid="ignore"):
        bottom.fill_between(time, 1.0, level, where=level > 1.0, **{**shade, "color": UP})
        bottom.fill_between(time, -1.0, level, where=level < -1.0, **{**shade, "color": DOWN})
    bottom.plot(time, level, color="#333333", linewidth=0.8)
    for value, colour, label in ((1.0, UP, "+1"), (-1.0, DOWN, "\u22121")):
        bottom.axhline(value, color=colour, linewidth=0.9, linestyle=(0, (5, 3)))
        bottom.annotate(label, xy=(1.0, value), xycoords=("axes fraction", "data"),
                        xytext=(4, 0), textcoords="offset points", color=colour,
                        fontsize=9, fontweight="bold", va="center", ha="left")

    # The scale follows the settled indicator. The running mean square starts from zero, so
    # the first bars after the warm-up reach up to 1/sqrt(0.0242) = 6.43 before it fills in;
    # they are drawn clipped, and said so, rather than flattening everything after them.
    finite = np.abs(level[np.isfinite(level)])
    settled = finite[SETTLING:] if finite.size > 2 * SETTLING else finite
    reach = max(1.5, float(settled.max()) * 1.1) if settled.size else 1.5
    bottom.set_ylim(-reach, reach)
    if finite.size and finite.max() > reach:
        first = int(np.argmax(np.abs(np.nan_to_num(level)) > reach))
        bottom.annotate("start-up, clipped (peak %.2f)" % float(finite[:SETTLING].max()),
                        xy=(time[first], reach), xytext=(12, -14), textcoords="offset points",
                        fontsize=8.5, color="#555555", va="top",
                        arrowprops={"arrowstyle": "-", "color": "#999999", "linewidth": 0.7})
    bottom.set_ylabel("Quorvil")
    bottom.set_xlabel(time_name)
    bottom.set_xlim(time[0], time[-1])
    bottom.xaxis.get_major_formatter().set_useOffset(False)  # years, not "+1.991e3"

    for axes in (top, bottom):
        axes.grid(True, color="#e3e3e3", linewidth=0.6)
        axes.set_axisbelow(True)
        for side in ("top", "right"):
            axes.spines[side].set_visible(False)

    figure.subplots_adjust(left=0.075, right=0.965, top=0.895, bottom=0.085)
    figure.savefig(output)
    plt.close(figure)


def format_time(value: float) -> str:
    return "%g" % round(float(value), 2)


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(argv)
    if arguments.library:
        os.environ[quorvil.ENVIRONMENT_VARIABLE] = arguments.library
    output = Path(arguments.output or "quorvil-%s.png" % arguments.column.lower())
    try:
        if arguments.library and not os.path.exists(arguments.library):
            raise ChartError("--library '%s': no such file" % arguments.library)
        prices, time_name = read_prices(arguments.csv, arguments.column)
        try:
            indicator = quorvil.compute(prices, arguments.smooth, arguments.high_pass)
        except (TypeError, ValueError, OverflowError) as error:
            raise ChartError("'%s' column '%s': %s" % (arguments.csv, arguments.column, error))
        except quorvil.LibraryNotFoundError as error:
            raise ChartError("could not load the Quorvil library; looked in: "
                             + "; ".join(error.searched))
        # A package installed from a wheel always loads the library it bundles.
        if arguments.library and not os.path.samefile(quorvil.library_path(), arguments.library):
            raise ChartError("--library '%s' is not used: the quorvil package in %s loads the "
                             "library it bundles, %s" % (arguments.library,
                                                         Path(quorvil.__file__).parent,
                                                         quorvil.library_path()))
        try:
            output.parent.mkdir(parents=True, exist_ok=True)
            draw(prices, indicator, time_name, Path(arguments.csv).name, arguments.smooth,
                 arguments.high_pass, output)
        except OSError as error:
            raise ChartError("cannot write '%s': %s" % (output, error.strerror or error))
    except ChartError as error:
        fail(str(error))
    print("wrote %s" % output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
