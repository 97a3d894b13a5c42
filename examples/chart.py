#!/usr/bin/python3
"""Chart the Quorvil indicator under the price it was computed from.

    chart.py [--column NAME] [--smooth N] [--high-pass N] [--from TIME] [--to TIME]
             [--output FILE] [--library PATH] [CSV-FILE]

Reads one price column of a CSV file (by default the bundled data/eustockmarkets.csv, column
DAX), computes the indicator over the whole column with the quorvil package (smoothing period 10
and high-pass period 40 unless given), and draws the price on top and the indicator below it on
the file's time axis, from --from to --to when given. The input rules are those of the C demo
host (examples/quorvil_demo.c): CSV as in RFC 4180, the first column the time, the price column
by exact name, else ignoring case.

Runs headless (matplotlib's Agg backend). Needs numpy, pandas and matplotlib; Debian's are under
/usr/bin/python3. Bad input ends with a one-line error on stderr, a non-zero exit status and no
picture.
"""

from __future__ import annotations

import argparse
import csv
import io
import math
import os
import re
import sys
import tempfile
import textwrap
import warnings
from pathlib import Path
from typing import List, NoReturn, Optional, Sequence, Tuple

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
UP, DOWN, SETTLING = "#2e7d32", "#c62828", "#f0e6c8"
INT32_MAX = 2 ** 31 - 1
# From 2**128 - 2**103 on, a double rounds to an infinite float.
FLOAT32_LIMIT = 2.0 ** 128 - 2.0 ** 103
# Picture width in inches, resolution, and the share of the width the panels take: a range of
# more bars than the panels have pixel columns is drawn as one lowest-to-highest band per column.
WIDTH, DPI, PANEL_SHARE = 11.0, 150, 0.89
PIXEL_COLUMNS = int(WIDTH * DPI * PANEL_SHARE)
CHUNK = 1 << 24
CHUNK_ROWS = 1 << 20
NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
SPECIAL = {"inf", "infinity", "nan"}


class ChartError(Exception):
    """A problem with the user's input, reported as one line."""


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        fail("%s (see --help)" % message, status=2)


def fail(message: str, status: int = 1) -> NoReturn:
    sys.stderr.write("%s: error: %s\n" % (PROGRAM, message))
    sys.exit(status)


def period_of(name: str):
    def period(text: str) -> int:
        try:
            value = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError("%s period '%s' is not an integer"
                                             % (name, text)) from None
        if not -2 ** 31 <= value <= INT32_MAX:
            raise argparse.ArgumentTypeError("%s period '%s' does not fit a 32-bit integer"
                                             % (name, text))
        if value < 1:
            raise argparse.ArgumentTypeError("%s period %d is below 1: a filter needs a period "
                                             "of at least one bar" % (name, value))
        return value
    return period


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = Parser(prog=PROGRAM, description=" ".join(__doc__.split("\n\n")[2].split()),
                    epilog="Output: a picture (PNG unless the name ends in another format that "
                           "matplotlib writes: .svg, .pdf, ...); the script prints the path it "
                           "wrote. Errors: one line on stderr, exit status 1 (2 for a bad "
                           "command line), nothing written.")
    parser.add_argument("csv", nargs="?", default=str(BUNDLED_DATA), metavar="CSV-FILE",
                        help="input CSV, first column the time (default: the bundled "
                             "data/eustockmarkets.csv)")
    parser.add_argument("--column", default="DAX",
                        help="the price column: its exact name, else the one name that matches "
                             "ignoring case (default: DAX)")
    parser.add_argument("--smooth", type=period_of("smoothing"), default=10, metavar="N",
                        help="smoothing period in bars, at least 1 (default: 10)")
    parser.add_argument("--high-pass", type=period_of("high-pass"), default=40, metavar="N",
                        help="high-pass period in bars, at least 1 (default: 40)")
    parser.add_argument("--from", dest="start", metavar="TIME",
                        help="first time to draw, in the time column's terms: a date (2001-06-30),"
                             " a number, or for other time columns a bar number from 0 "
                             "(default: the first bar)")
    parser.add_argument("--to", dest="end", metavar="TIME",
                        help="last time to draw, as --from (default: the last bar)")
    parser.add_argument("--output", metavar="FILE",
                        help="picture to write (default: quorvil-COLUMN.png here)")
    parser.add_argument("--library", metavar="PATH",
                        help="the Quorvil library to load (default: the package's search, "
                             "see QUORVIL_LIBRARY)")
    return parser.parse_args(argv)


# ----------------------------------------------------------------------------------------------
# Reading the file

def open_checked(path: str) -> bytes:
    """The first bytes of the file, after the checks that need no parsing."""
    if os.path.isdir(path):
        raise ChartError("'%s' is a directory, not a CSV file" % path)
    try:
        with open(path, "rb") as file:
            start = file.read(1 << 20)
    except OSError as error:
        raise ChartError("cannot open '%s': %s" % (path, error.strerror or error)) from None
    if not start:
        raise ChartError("'%s' is empty" % path)
    if start[:2] in (b"\xff\xfe", b"\xfe\xff"):
        raise ChartError("'%s' is UTF-16 text; save it as UTF-8 (or ASCII)" % path)
    return start


def blank(fields: List[str]) -> bool:
    return not fields or (len(fields) == 1 and not fields[0].strip(" \t"))


def read_header(path: str, start: bytes) -> Tuple[List[str], int, int]:
    """The header's names, the number of lines it takes, and the byte offset after it."""
    text = start.decode("utf-8-sig", errors="replace")
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    try:
        for names in reader:
            if not blank(names):
                break
        else:
            raise ChartError("'%s' is empty" % path)
    except csv.Error as error:
        raise ChartError("%s:%d: %s" % (path, reader.line_num, error)) from None
    lines = reader.line_num
    offset = 3 if start.startswith(b"\xef\xbb\xbf") else 0
    for _ in range(lines):
        end = start.find(b"\n", offset)
        offset = len(start) if end < 0 else end + 1
    return names, lines, offset


def choose_column(path: str, names: List[str], column: str) -> int:
    """The index of the price column, with the demo host's rules."""
    if len(names) < 2:
        raise ChartError("%s:1: the header names one column ('%s'); the file needs a time column"
                         " and a price column" % (path, names[0]))
    seen = {}
    for i, name in enumerate(names):
        if name in seen:
            raise ChartError("%s:1: two columns are named '%s' (columns %d and %d)"
                             % (path, name, seen[name] + 1, i + 1))
        seen[name] = i
    if column in names[1:]:
        return names.index(column, 1)
    folded = column.strip(" \t").lower()
    matches = [i for i in range(1, len(names)) if names[i].strip(" \t").lower() == folded]
    if len(matches) > 1:
        raise ChartError("'%s': the price column '%s' is ambiguous: '%s' and '%s' both match it "
                         "ignoring case" % (path, column, names[matches[0]], names[matches[1]]))
    if matches:
        return matches[0]
    if names[0] == column or names[0].strip(" \t").lower() == folded:
        raise ChartError("'%s': '%s' is the time column (the first); choose a price column with "
                         "--column" % (path, names[0]))
    raise ChartError("'%s' has no price column '%s'; its price columns are %s (the time column is "
                     "'%s')" % (path, column, ", ".join("'%s'" % n for n in names[1:]), names[0]))


def check_rows(path: str, offset: int, header_lines: int, names: List[str], price: int) -> int:
    """Checks every row's shape and that the file holds no NUL byte; the number of data rows.

    Rows without quotes are counted by their commas, a chunk at a time; a file with quotes
    after the header is read record by record instead."""
    columns = len(names)
    rows, line, tail = 0, header_lines, b""
    with open(path, "rb") as file:
        file.seek(offset)
        while True:
            chunk = file.read(CHUNK)
            if not chunk:
                break
            data = tail + chunk
            nul = data.find(b"\0")
            if nul >= 0:
                raise ChartError("%s:%d: the file holds a NUL byte; is it a text file?"
                                 % (path, line + 1 + data.count(b"\n", 0, nul)))
            if b'"' in data:
                return check_quoted_rows(path, names, price)
            end = data.rfind(b"\n") + 1
            if end == 0:
                tail = data
                continue
            rows, line = count_fields(path, data[:end], line, rows, columns, names[price], price)
            tail = data[end:]
    if tail:
        rows, line = count_fields(path, tail + b"\n", line, rows, columns, names[price], price)
    if rows == 0:
        raise ChartError("'%s' has no rows of data" % path)
    return rows


def count_fields(path, data, line, rows, columns, price_name, price):
    raw = np.frombuffer(data, dtype=np.uint8)
    ends = np.flatnonzero(raw == ord("\n"))
    commas = np.searchsorted(np.flatnonzero(raw == ord(",")), ends)
    fields = np.diff(commas, prepend=0) + 1
    starts = np.concatenate(([0], ends[:-1] + 1))
    length = ends - starts - (raw[np.maximum(ends - 1, 0)] == ord("\r"))
    is_blank = (fields == 1) & (length == 0)
    bad = np.flatnonzero((fields != columns) & ~is_blank)
    for i in bad:
        text = data[starts[i]:ends[i]].decode("utf-8", errors="replace").rstrip("\r")
        if not text.strip(" \t"):
            continue  # blanks only: a blank line
        raise ChartError(row_shape_error(path, line + 1 + int(i), int(fields[i]), columns,
                                         price_name, price))
    return rows + int(np.count_nonzero(~is_blank)), line + len(ends)


def row_shape_error(path, line, fields, columns, price_name, price):
    if fields <= price:
        return "%s:%d: row has no '%s' field (%d fields, the header has %d)" % (
            path, line, price_name, fields, columns)
    return "%s:%d: row has %d fields, the header has %d" % (path, line, fields, columns)


def data_records(path: str):
    """(line, fields) of each data record, read by the csv module."""
    with open(path, newline="", encoding="utf-8-sig", errors="replace") as file:
        reader = csv.reader(file, strict=True)
        previous, header = 0, True
        try:
            for fields in reader:
                line, previous = previous + 1, reader.line_num
                if blank(fields):
                    continue
                if header:
                    header = False
                    continue
                yield line, fields
        except csv.Error as error:
            raise ChartError("%s:%d: %s" % (path, reader.line_num, error)) from None


def check_quoted_rows(path: str, names: List[str], price: int) -> int:
    rows = 0
    for line, fields in data_records(path):
        if any("\0" in f for f in fields):
            raise ChartError("%s:%d: the file holds a NUL byte; is it a text file?" % (path, line))
        if len(fields) != len(names):
            raise ChartError(row_shape_error(path, line, len(fields), len(names), names[price],
                                             price))
        rows += 1
    if rows == 0:
        raise ChartError("'%s' has no rows of data" % path)
    return rows


def first_bad_price(path: str, names: List[str], price: int, beyond: bool) -> ChartError:
    """The error for the first price that is no number (beyond=False) or is beyond float32."""
    for line, fields in data_records(path):
        text = fields[price]
        value = text.strip(" \t")
        special = value.lstrip("+-").lower() in SPECIAL
        if not beyond and not special and not NUMBER.fullmatch(value):
            return ChartError("%s:%d: '%s' value '%s' is not a number"
                              % (path, line, names[price], text))
        if beyond and not special and NUMBER.fullmatch(value) and \
                not abs(float(value)) < FLOAT32_LIMIT:
            return ChartError("%s:%d: '%s' value '%s' is beyond the 32-bit float range (largest "
                              "3.4028235e+38)" % (path, line, names[price], text))
    return ChartError("'%s': cannot read column '%s'" % (path, names[price]))


def read_prices(path: str, column: str) -> Tuple[pd.Series, str]:
    """The price column as float64 (each value the double nearest its text), indexed by the
    file's first column (dates, numbers or the text itself), and that column's name.

    The file is read in chunks of rows and each chunk's time text is converted before the next
    is read, so the text of a large file is never held whole (only if its time column turns
    out to be neither numbers nor dates throughout is it read again, as text)."""
    start = open_checked(path)
    names, header_lines, offset = read_header(path, start)
    price = choose_column(path, names, column)
    check_rows(path, offset, header_lines, names, price)
    nan_texts = [sign + word for sign in ("", "+", "-")
                 for word in ("nan", "NaN", "NAN", "Nan")]

    def chunks(columns, dtype):
        return pd.read_csv(path, header=None, skiprows=header_lines, usecols=columns,
                           dtype=dtype, keep_default_na=False, na_values={price: nan_texts},
                           float_precision="round_trip", skip_blank_lines=True,
                           encoding="utf-8-sig", encoding_errors="replace", engine="c",
                           chunksize=CHUNK_ROWS)

    values, times, kind = [], [], None
    try:
        for chunk in chunks([0, price], {0: str, price: np.float64}):
            values.append(chunk[price].to_numpy(dtype=np.float64))
            if kind != "text":
                kind, converted = time_values(chunk[0].to_numpy(dtype=object), kind)
                times.append(converted)
    except ValueError:
        raise first_bad_price(path, names, price, beyond=False) from None
    prices = np.concatenate(values)
    with np.errstate(invalid="ignore"):
        if (np.isfinite(prices) & ~(np.abs(prices) < FLOAT32_LIMIT)).any():
            raise first_bad_price(path, names, price, beyond=True)
    if kind == "number":
        index = pd.Index(np.concatenate(times), name=names[0])
    elif kind == "date":
        index = pd.DatetimeIndex(np.concatenate(times), name=names[0])
    else:
        text = [chunk[0].to_numpy(dtype=object) for chunk in chunks([0], {0: str})]
        index = pd.Index(np.concatenate(text), name=names[0])
    return pd.Series(prices, index=index, name=names[price]), names[0]


def time_values(text: np.ndarray, kind: Optional[str]) -> Tuple[str, Optional[np.ndarray]]:
    """Time text as numbers ("number") or dates and times ("date"), the kind the earlier chunks
    had if any; ("text", None) when it is neither throughout."""
    if kind in (None, "number"):
        try:
            return "number", pd.to_numeric(text, errors="raise").astype(np.float64)
        except (ValueError, TypeError):
            if kind == "number":
                return "text", None
    with warnings.catch_warnings():  # pandas' guesses about day-first dates: not an error
        warnings.simplefilter("ignore")
        try:  # ISO 8601 (2001-06-30, 2001-06-30 09:30, ...): numpy reads it fastest
            return "date", text.astype("datetime64[ns]")
        except (ValueError, TypeError, OverflowError):
            pass
        try:
            dates = pd.to_datetime(text, errors="raise", infer_datetime_format=True)
            return "date", np.asarray(dates, dtype="datetime64[ns]")
        except (ValueError, TypeError, OverflowError):
            return "text", None


# ----------------------------------------------------------------------------------------------
# The range to draw and the picture

def bar_range(index: pd.Index, start: Optional[str], end: Optional[str]) -> Tuple[int, int]:
    """The first and last bar to draw, from --from and --to."""
    kind = time_kind(index)

    def convert(text: str, option: str):
        try:
            if kind == "date":
                return np.datetime64(pd.Timestamp(text))
            if kind == "number":
                value = float(text)
                if math.isnan(value):
                    raise ValueError(text)
                return value
            return int(text, 10)
        except (ValueError, TypeError, OverflowError):
            what = {"date": "a date or time (such as 2001-06-30)", "number": "a number",
                    "bar": "a bar number (the time column holds neither dates nor numbers)"}
            raise ChartError("%s '%s' is not %s" % (option, text, what[kind])) from None

    times = index.to_numpy() if kind != "bar" else np.arange(len(index))
    if kind == "date":
        times = index.to_numpy(dtype="datetime64[ns]")
    low = convert(start, "--from") if start is not None else None
    high = convert(end, "--to") if end is not None else None
    if low is not None and high is not None and low > high:
        raise ChartError("--from %s is after --to %s" % (start, end))
    inside = np.ones(len(index), dtype=bool)
    if low is not None:
        inside &= times >= low
    if high is not None:
        inside &= times <= high
    where = np.flatnonzero(inside)
    if where.size == 0:
        raise ChartError("no bars from %s to %s (the file runs from %s to %s)"
                         % (start or "the start", end or "the end", format_time(index, 0),
                            format_time(index, len(index) - 1)))
    return int(where[0]), int(where[-1])


def time_kind(index: pd.Index) -> str:
    if isinstance(index, pd.DatetimeIndex):
        return "date"
    if index.dtype.kind == "f":
        return "number"
    return "bar"


def format_time(index: pd.Index, i: int) -> str:
    kind = time_kind(index)
    if kind == "date":
        stamp = index[i]
        return stamp.strftime("%Y-%m-%d" if stamp == stamp.normalize() else "%Y-%m-%d %H:%M")
    if kind == "number":
        return "%g" % round(float(index[i]), 2)
    return "'%s'" % index[i]


def envelope(x: np.ndarray, values: np.ndarray, columns: int):
    """x at the start of each bucket of bars, and the lowest and highest value in it (NaN where
    a bucket holds none); the bars themselves when there are few enough."""
    if values.size <= 2 * columns:
        return x, values, values
    per = -(-values.size // columns)
    starts = np.arange(0, values.size, per)
    with np.errstate(invalid="ignore"):
        low = np.fmin.reduceat(values, starts)
        high = np.fmax.reduceat(values, starts)
    return x[starts], low, high


def draw(prices: pd.Series, indicator: np.ndarray, first: int, last: int, data_name: str,
         smooth: int, high_pass: int, output: Path, picture_format: str) -> None:
    # Imported here, once the input is known to be good: it is the slow part of starting up.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    index = prices.index
    kind = time_kind(index)
    if kind == "date":
        time = index.to_numpy(dtype="datetime64[ns]")
    elif kind == "number":
        time = index.to_numpy(dtype=np.float64)
    else:
        time = np.arange(len(index), dtype=np.float64)
    shown = slice(first, last + 1)
    x = time[shown]
    price = prices.to_numpy(dtype=np.float64)[shown]
    level = indicator.astype(np.float64)[shown]
    settling = quorvil.settling_bars(smooth, high_pass)
    bars = last - first + 1

    figure, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=(WIDTH, 6.8), dpi=DPI,
        gridspec_kw={"height_ratios": [3, 2], "hspace": 0.06})
    figure.suptitle("%s: Quorvil indicator, smoothing %d, high-pass %d"
                    % (prices.name, smooth, high_pass), fontsize=14, fontweight="bold",
                    x=0.075, ha="left", y=0.975)
    notes = ["%s: %d bars from %s to %s, all computed" % (
        data_name, len(index), format_time(index, 0), format_time(index, len(index) - 1))]
    if bars != len(index):
        notes[0] += "; drawn: %d bars from %s to %s" % (bars, format_time(index, first),
                                                       format_time(index, last))
    notes[0] += "."
    xe, low, high = envelope(x, price, PIXEL_COLUMNS)
    if xe.size != x.size:
        notes[0] += (" Each drawn column spans %d bars: the price from their lowest to their "
                     "highest, the indicator's excursions beyond \u00b11." % -(-bars // xe.size))

    if xe.size == x.size:
        top.plot(x, price, color="#1f4e79", linewidth=1.0)
    else:
        top.fill_between(xe, low, high, color="#1f4e79", linewidth=0.6, step="post")
    top.set_ylabel(prices.name)

    # The indicator: the settling bars shaded, the +-1 levels, beyond them in colour.
    if first < settling:
        until = time[min(settling, last)]
        for axes in (top, bottom):
            axes.axvspan(x[0], until, color=SETTLING, linewidth=0, zorder=0)
        bottom.annotate("settling: the first %d bars still depend on where the file starts"
                        % settling, xy=(0.005, 0.03), xycoords="axes fraction", fontsize=8,
                        color="#7a6a3a", va="bottom", ha="left")
    xe, low, high = envelope(x, level, PIXEL_COLUMNS)
    dense = xe.size != x.size
    bottom.axhline(0.0, color="#999999", linewidth=0.7)
    shade = {"alpha": 0.45, "linewidth": 0, "interpolate": True}
    # With more bars than pixel columns a line would be a solid band; each column then shows
    # only how far beyond +-1 its bars reached, so the excursions stand out.
    with np.errstate(invalid="ignore"):
        if dense:  # one pixel-wide stroke per column
            up, down = high > 1.0, low < -1.0
            bottom.vlines(xe[up], 1.0, high[up], color=UP, linewidth=72.0 / DPI)
            bottom.vlines(xe[down], -1.0, low[down], color=DOWN, linewidth=72.0 / DPI)
        else:
            bottom.fill_between(xe, 1.0, high, where=high > 1.0, color=UP, **shade)
            bottom.fill_between(xe, -1.0, low, where=low < -1.0, color=DOWN, **shade)
            bottom.plot(x, level, color="#333333", linewidth=0.8)
    for value, colour in ((1.0, UP), (-1.0, DOWN)):
        bottom.axhline(value, color=colour, linewidth=0.9, linestyle=(0, (5, 3)))
    settled = level[max(0, settling - first):]
    settled = np.abs(settled[np.isfinite(settled)])
    beyond = 100.0 * np.count_nonzero(settled > 1.0) / settled.size if settled.size else 0.0
    notes.append("The indicator is the price's swing in a band of cycles, in units of its own "
                 "running RMS. Beyond the dashed \u00b11 lines it swings more than usual: %.0f %% "
                 "of the settled bars drawn." % beyond)
    lines = [line for paragraph in notes for line in textwrap.wrap(paragraph, 150)]
    figure.text(0.075, 0.935, "\n".join(lines), fontsize=8.5, color="#555555", ha="left",
                va="top", linespacing=1.4)

    # The scale follows the settled indicator; the start-up values (up to 6.43, the first
    # non-zero output) are drawn clipped, and said so, rather than flattening everything else.
    finite = np.abs(level[np.isfinite(level)])
    reach = max(1.5, float(settled.max() if settled.size else 1.0) * 1.08)
    bottom.set_ylim(-reach, reach)
    if finite.size and finite.max() > reach:
        bottom.annotate("start-up clipped (peak %.2f)" % float(finite.max()),
                        xy=(0.005, 0.97), xycoords="axes fraction", fontsize=8,
                        color="#555555", va="top", ha="left")
    bottom.set_ylabel("indicator (running RMS units)")
    bottom.set_xlabel(index.name if kind != "bar" else "bar (%s)" % index.name)
    bottom.set_xlim(x[0], x[-1])
    if kind == "number":
        bottom.xaxis.get_major_formatter().set_useOffset(False)  # years, not "+1.991e3"

    for axes in (top, bottom):
        axes.grid(True, color="#e3e3e3", linewidth=0.6)
        axes.set_axisbelow(True)
        for side in ("top", "right"):
            axes.spines[side].set_visible(False)

    figure.subplots_adjust(left=0.075, right=0.075 + PANEL_SHARE * 0.98,
                           top=0.915 - 0.022 * len(lines), bottom=0.085)
    write_atomically(figure, output, picture_format)
    plt.close(figure)


def write_atomically(figure, output: Path, picture_format: str) -> None:
    """The picture at exactly output, or nothing there (a failure leaves no partial file)."""
    directory = output.parent
    try:
        directory.mkdir(parents=True, exist_ok=True)
        handle, temporary = tempfile.mkstemp(prefix=".%s." % output.name, dir=str(directory))
    except OSError as error:
        raise ChartError("cannot write '%s': %s" % (output, error.strerror or error)) from None
    try:
        with os.fdopen(handle, "wb") as file:
            figure.savefig(file, format=picture_format)
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, str(output))
    except OSError as error:
        os.unlink(temporary)
        raise ChartError("cannot write '%s': %s" % (output, error.strerror or error)) from None
    except BaseException:
        os.unlink(temporary)
        raise


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def picture_target(requested: Optional[str], column: str) -> Tuple[Path, str]:
    """The output path, exactly as given, and the format its name asks for (PNG without one)."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    if requested is None:
        requested = "quorvil-%s.png" % (re.sub(r"[^A-Za-z0-9._-]+", "-", column).lower() or "chart")
    output = Path(requested)
    if requested.endswith(os.sep) or output.is_dir():
        raise ChartError("--output '%s' is a directory; give the picture's file name, such as "
                         "%s" % (requested, output / "quorvil.png"))
    formats = FigureCanvasAgg.get_supported_filetypes()
    suffix = output.suffix.lower().lstrip(".")
    if not suffix:
        return output, "png"
    if suffix not in formats:
        raise ChartError("--output '%s': unknown picture format '.%s'; the name may end in %s"
                         % (requested, suffix, ", ".join("." + f for f in sorted(formats))))
    return output, suffix


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(argv)
    if arguments.library:
        os.environ[quorvil.ENVIRONMENT_VARIABLE] = arguments.library
    try:
        if arguments.library and not os.path.exists(arguments.library):
            raise ChartError("--library '%s': no such file" % arguments.library)
        output, picture_format = picture_target(arguments.output, arguments.column)
        prices, _ = read_prices(arguments.csv, arguments.column)
        first, last = bar_range(prices.index, arguments.start, arguments.end)
        try:
            indicator = quorvil.compute(prices.to_numpy(), arguments.smooth,
                                        arguments.high_pass)
        except (TypeError, ValueError, OverflowError) as error:
            raise ChartError("'%s' column '%s': %s" % (arguments.csv, prices.name, error))
        except quorvil.LibraryNotFoundError as error:
            raise ChartError("could not load the Quorvil library; looked in: "
                             + "; ".join(error.searched))
        # A package installed from a wheel always loads the library it bundles.
        if arguments.library and not os.path.samefile(quorvil.library_path(), arguments.library):
            raise ChartError("--library '%s' is not used: the quorvil package in %s loads the "
                             "library it bundles, %s" % (arguments.library,
                                                         Path(quorvil.__file__).parent,
                                                         quorvil.library_path()))
        draw(prices, indicator, first, last, Path(arguments.csv).name, arguments.smooth,
             arguments.high_pass, output, picture_format)
    except ChartError as error:
        fail(str(error))
    print("wrote %s" % output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
