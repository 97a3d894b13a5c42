#!/usr/bin/python3
"""Chart the Quorvil indicator under the price it was computed from.

    chart.py [--column NAME] [--smooth N] [--high-pass N] [--missing skip|propagate|error]
             [--from TIME] [--to TIME] [--output FILE] [--library PATH] [--demo PATH]
             [CSV-FILE]

Reads one price column of a CSV file (by default the bundled data/eustockmarkets.csv, column
DAX), computes the indicator over the whole column with the quorvil package (smoothing period 10
and high-pass period 40 unless given), and draws the price on top and the indicator below it,
oldest bar on the left, from --from to --to when given. The file is read by the demo host
(examples/quorvil_demo.c), so its rules are the demo's: CSV as in RFC 4180 separated by ',' or
';', the first column the time, the price column by exact name, else ignoring case, rows
without a price left out unless --missing says otherwise, newest-first files turned around.

Runs headless (matplotlib's Agg backend). Needs numpy and matplotlib; Debian's are under
/usr/bin/python3. Bad input ends with a one-line error on stderr, a non-zero exit status and no
picture.
"""

# Why the demo host reads the file. The chart and the demo must accept the same files and refuse
# the same files with the same words. Two readers written to agree (one in C, one in Python)
# agree on the files their tests thought of; one reader agrees with itself on every file. So the
# chart runs the demo with --time-key and reads back its output, a CSV whose shape the demo
# fixes (the time as written, the price as the float the demo read, the time as an ISO 8601
# date or a number), and passes the demo's errors and notes on as its own. The indicator is the
# quorvil package's, computed here; the demo's own column is not used.

from __future__ import annotations

import argparse
import csv
import io
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
from fractions import Fraction
from pathlib import Path
from typing import List, NoReturn, Optional, Sequence, Tuple

import numpy as np

EXAMPLES = Path(__file__).resolve().parent
CHECKOUT = EXAMPLES.parent
BUNDLED_DATA = CHECKOUT / "data" / "eustockmarkets.csv"

try:
    import quorvil
except ImportError:  # run from a source checkout without PYTHONPATH: use its package
    sys.path.insert(0, str(CHECKOUT / "python"))
    import quorvil

PROGRAM = "chart.py"
DEMO = "quorvil-demo"
# Where a checkout's builds put the demo host and the library: scripts/demo.sh (the demo
# preset), the release preset, a plain `cmake -B build`.
BUILDS = ("build/demo", "build/release", "build")
PRICE_COLOUR, LINE_COLOUR = "#1f4e79", "#333333"
UP, DOWN, SETTLING = "#2e7d32", "#c62828", "#f0e6c8"
INT32_MAX = 2 ** 31 - 1
# Picture width in inches, resolution, and the share of the width the panels take: a range of
# more bars than the panels have pixel columns is drawn as one lowest-to-highest band per column.
WIDTH, DPI, PANEL_SHARE = 11.0, 150, 0.89
PIXEL_COLUMNS = int(WIDTH * DPI * PANEL_SHARE)
WARM_UP = 3
NOTE_BOX = {"facecolor": "white", "edgecolor": "none", "alpha": 0.85}
# Characters of a time text that a tick label shows.
LABEL_CHARACTERS = 16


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
                           "command line), nothing written. Notes about rows left out or a "
                           "newest-first file: one line each on stderr.")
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
    parser.add_argument("--missing", choices=("skip", "propagate", "error"), default="skip",
                        help="rows without a price (empty, null, nan, inf): left out, the "
                             "indicator computed as if they were not in the file (skip, the "
                             "default); given to the library, so every later value is NaN "
                             "(propagate); or refused (error)")
    parser.add_argument("--from", dest="start", metavar="TIME",
                        help="first time to draw, in the time column's terms: a date "
                             "(2001-06-30, 2001-06-30 09:30), a number, or for other time "
                             "columns a bar number from 0 (default: the first bar)")
    parser.add_argument("--to", dest="end", metavar="TIME",
                        help="last time to draw, as --from (default: the last bar)")
    parser.add_argument("--output", metavar="FILE",
                        help="picture to write (default: quorvil-COLUMN.png here)")
    parser.add_argument("--library", metavar="PATH",
                        help="the Quorvil library to load (default: the package's search, "
                             "see QUORVIL_LIBRARY, then the demo build's)")
    parser.add_argument("--demo", metavar="PATH",
                        help="the demo host that reads the file (default: QUORVIL_DEMO, else "
                             "the checkout's build/demo, build/release or build, else "
                             "quorvil-demo on PATH)")
    return parser.parse_args(argv)


# ----------------------------------------------------------------------------------------------
# Finding the library and the demo host

def load_library(requested: Optional[str]) -> None:
    """Makes the quorvil package load a library: --library, else its own search, else the one
    the demo build made (scripts/demo.sh builds no other)."""
    if requested:
        if not os.path.exists(requested):
            raise ChartError("--library '%s': no such file" % requested)
        os.environ[quorvil.ENVIRONMENT_VARIABLE] = requested
    try:
        quorvil.library_path()
        return
    except quorvil.LibraryNotFoundError as error:
        searched = list(error.searched)
        if requested or os.environ.get(quorvil.ENVIRONMENT_VARIABLE):
            raise ChartError("could not load the Quorvil library; looked in: "
                             + "; ".join(searched)) from None
    for name in quorvil._library.library_file_names():
        candidate = CHECKOUT / "build" / "demo" / "src" / name
        if candidate.exists():
            os.environ[quorvil.ENVIRONMENT_VARIABLE] = str(candidate)
            try:
                quorvil.library_path()
                return
            except quorvil.LibraryNotFoundError as error:
                searched += list(error.searched)
                break
        searched.append("the demo build: %s: no such file" % candidate)
    os.environ.pop(quorvil.ENVIRONMENT_VARIABLE, None)
    raise ChartError("could not load the Quorvil library; looked in: " + "; ".join(searched))


def find_demo(requested: Optional[str]) -> str:
    """The demo host's path."""
    if requested:
        if not os.path.isfile(requested):
            raise ChartError("--demo '%s': no such file" % requested)
        return requested
    override = os.environ.get("QUORVIL_DEMO")
    if override:
        if not os.path.isfile(override):
            raise ChartError("QUORVIL_DEMO=%s: no such file" % override)
        return override
    suffix = ".exe" if sys.platform == "win32" else ""
    looked = []
    for build in BUILDS:
        candidate = CHECKOUT / build / "examples" / (DEMO + suffix)
        if candidate.is_file():
            return str(candidate)
        looked.append(str(candidate))
    found = shutil.which(DEMO)
    if found:
        return found
    raise ChartError("cannot find the demo host, which reads the CSV file for the chart; looked "
                     "in %s and on PATH; build it with 'bash scripts/demo.sh', or give --demo "
                     "PATH" % ", ".join(looked))


# ----------------------------------------------------------------------------------------------
# Reading the file, through the demo host

class Bars:
    """The rows of the file, oldest first (a newest-first file turned around): the price
    column's name and the time column's, the kind of times ("date", "number" or "text"), each
    row's time as written (text) and as a datetime64[us], float64 or that text (times), the
    price as float32 (NaN where a row has none and is left out), whether the row's price goes to
    the library (present), whether the file ran newest first, and the demo's notes. The text is
    kept for a text time column alone (None for dates and numbers)."""

    def __init__(self, name: str, time_name: str, kind: str, text: np.ndarray,
                 times: np.ndarray, prices: np.ndarray, present: np.ndarray,
                 descending: bool = False, notes: Optional[List[str]] = None) -> None:
        self.name, self.time_name, self.kind = name, time_name, kind
        self.text, self.times, self.prices, self.present = text, times, prices, present
        self.descending = descending
        self.notes = list(notes or ())

    def __len__(self) -> int:
        return self.prices.size


def run_demo(demo: str, path: str, column: str, missing: str, smooth: int, high_pass: int,
             library: Optional[str]) -> Tuple[np.ndarray, List[str]]:
    """The demo's output for the file (its bytes), and its notes; its error as a ChartError."""
    command = [demo, "--time-key", "--missing", missing, "--column", column,
               "--smooth", str(smooth), "--high-pass", str(high_pass)]
    if library:
        command += ["--library", library]
    # The output goes through a file, read once into one array: no copies of a large output.
    with tempfile.TemporaryFile() as output:
        try:
            done = subprocess.run(command + ["--", path], stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=subprocess.PIPE)
        except OSError as error:
            raise ChartError("cannot run the demo host '%s': %s"
                             % (demo, error.strerror or error)) from None
        output.seek(0)
        data = np.fromfile(output, dtype=np.uint8)
    messages = done.stderr.decode("utf-8", errors="replace").splitlines()
    prefix = DEMO + ": "
    if done.returncode != 0:
        errors = [m[len(prefix + "error: "):] for m in messages
                  if m.startswith(prefix + "error: ")]
        if errors:
            raise ChartError(errors[0])
        raise ChartError("the demo host '%s' failed (exit status %d): %s"
                         % (demo, done.returncode, " / ".join(messages) or "no message"))
    notes = [m[len(prefix + "note: "):] for m in messages if m.startswith(prefix + "note: ")]
    return data, notes


def exact_float32(texts: np.ndarray, doubles: Optional[np.ndarray] = None) -> np.ndarray:
    """The float32 nearest each decimal text (b'' or '' for NaN), given the double nearest it
    where that is known already. numpy rounds a text to a double and that to a float; only a
    double that lands exactly halfway between two floats can make the second rounding go the
    wrong way (7.038531e-26 is one such text), so those few are decided with exact arithmetic."""
    if doubles is None:
        empty = b"" if texts.dtype.kind == "S" else ""
        filler = b"nan" if texts.dtype.kind == "S" else "nan"
        doubles = np.where(texts == empty, filler, texts).astype(np.float64)
    floats = doubles.astype(np.float32)
    with np.errstate(invalid="ignore", over="ignore"):
        below = np.nextafter(floats, np.float32(-np.inf)).astype(np.float64)
        above = np.nextafter(floats, np.float32(np.inf)).astype(np.float64)
        wide = floats.astype(np.float64)
        halfway = np.isfinite(doubles) & (((wide + below) / 2 == doubles) |
                                          ((wide + above) / 2 == doubles))
    for i in np.flatnonzero(halfway):
        text = texts[i].decode() if isinstance(texts[i], bytes) else str(texts[i])
        exact = Fraction(text)
        with np.errstate(over="ignore"):
            candidates = [floats[i], np.nextafter(floats[i], np.float32(-np.inf)),
                          np.nextafter(floats[i], np.float32(np.inf))]
        floats[i] = min(candidates, key=lambda c: (abs(Fraction(float(c)) - exact),
                                                    int(c.view(np.uint32)) & 1))
    return floats


def fields_of(raw: np.ndarray, starts: np.ndarray, ends: np.ndarray,
              comma_to_point: bool = False) -> np.ndarray:
    """The byte fields raw[starts[i]:ends[i]] as one fixed-width bytes array (a decimal comma
    made a point where asked), built a byte position at a time."""
    width = int((ends - starts).max()) if starts.size else 0
    matrix = np.zeros((starts.size, max(width, 1)), dtype=np.uint8)
    for j in range(width):
        at = starts + j
        inside = at < ends
        matrix[inside, j] = raw[at[inside]]
    if comma_to_point:
        matrix[matrix == ord(",")] = ord(".")
    return matrix.view("S%d" % max(width, 1)).ravel()


# Bytes of the demo's output read at a time: bounds the temporary arrays of a large output.
OUTPUT_CHUNK = 1 << 24


def read_output(output: np.ndarray, path: str):
    """The demo's output with --time-key (its bytes): its header names, and per row the time
    text (bytes; None where the time keys are dates or numbers), the price text (bytes, '.' as
    the mark, b'' where there is none) and the time key (bytes). The demo writes one line per
    row, its fields split by the delimiter and quoted only where a time text holds the
    delimiter, a quote or a line end; such output is read with the csv module, any other in
    bulk, a chunk of lines at a time."""
    start = output[:3 * (4 << 20)].tobytes()
    end = start.find(b"time key\n")
    if end < 1 or start[end - 1:end] not in (b",", b";"):
        raise ChartError("'%s': the demo host's output has no time key" % path)
    delimiter = start[end - 1:end].decode()
    head = start[:end + len("time key\n")]
    names = next(csv.reader([head.decode("utf-8", errors="replace").rstrip("\n")],
                            delimiter=delimiter))
    if len(names) != 4:
        raise ChartError("'%s': the demo host's output is not the time, the price, the indicator "
                         "and the time key" % path)
    body = output[len(head):]
    pieces: List[Tuple[np.ndarray, np.ndarray, Optional[np.ndarray]]] = []
    position, text_times = 0, None
    while position < body.size:
        cut = min(position + OUTPUT_CHUNK, body.size)
        if cut < body.size:
            cut = position + int(np.flatnonzero(body[position:cut] == 10)[-1]) + 1 \
                if (body[position:cut] == 10).any() else body.size
        raw = body[position:cut]
        lines = np.flatnonzero(raw == 10)
        splits = np.flatnonzero(raw == ord(delimiter))
        if (raw == ord('"')).any() or splits.size != 3 * lines.size or \
                lines.size == 0 or lines[-1] != raw.size - 1:
            text, price, key = read_quoted(body, delimiter)
            return names, text, price, key
        splits = splits.reshape(-1, 3)
        key = fields_of(raw, splits[:, 2] + 1, lines)
        price = fields_of(raw, splits[:, 0] + 1, splits[:, 1], comma_to_point=delimiter == ";")
        if text_times is None:
            text_times = key[0] == b""
        text = None
        if text_times:  # text times: their text is all there is to show
            starts = np.concatenate(([0], lines[:-1] + 1))
            text = fields_of(raw, starts, splits[:, 0])
        pieces.append((price, key, text))
        position = cut
    if not pieces:
        return names, None, np.zeros(0, dtype="S1"), np.zeros(0, dtype="S1")
    joined = [np.concatenate([p[k] for p in pieces]) if pieces[0][k] is not None else None
              for k in range(3)]
    return names, joined[2], joined[0], joined[1]


def read_quoted(body: np.ndarray, delimiter: str):
    """read_output()'s rows, by the csv module."""
    csv.field_size_limit(sys.maxsize)
    rows = list(csv.reader(io.StringIO(body.tobytes().decode("utf-8", errors="surrogateescape"),
                                       newline=""), delimiter=delimiter))

    def column(k, replace=False):
        values = [r[k].encode("utf-8", errors="surrogateescape") for r in rows]
        if replace:
            values = [v.replace(b",", b".") for v in values]
        return np.array(values, dtype=object)

    price = column(1, delimiter == ";")  # the file's decimal mark may be ','
    key = column(3)
    text = column(0) if key.size and key[0] == b"" else None
    return [text, price.astype(bytes) if price.size else np.zeros(0, dtype="S1"),
            key.astype(bytes) if key.size else np.zeros(0, dtype="S1")]


def read_prices(path: str, column: str, missing: str = "skip", demo: Optional[str] = None,
                library: Optional[str] = None, smooth: int = 10, high_pass: int = 40) -> Bars:
    """The file's rows as the demo host reads them, oldest first."""
    output, notes = run_demo(demo or find_demo(None), path, column, missing, smooth, high_pass,
                             library)
    names, text, price_text, keys = read_output(output, path)
    del output
    prices = exact_float32(price_text)
    present = price_text != b"" if missing != "propagate" else np.ones(prices.size, dtype=bool)
    del price_text
    first = keys[0] if keys.size else b""
    if first == b"":
        kind, times = "text", None
    elif len(first) > 10 and first[4:5] == b"-" and first[10:11] == b"T":
        kind, times = "date", keys.astype("datetime64[us]")
    else:
        kind, times = "number", keys.astype(np.float64)
    if kind == "text":
        text = np.array([t.decode("utf-8", errors="replace") for t in text], dtype=object)
        times = text
    else:
        text = None  # the times say it all; the text is what the file holds, copied by the demo
    descending = kind != "text" and times[0] > times[-1]
    if descending:  # the demo checked the order; drawn and computed oldest first
        times, prices, present = times[::-1], prices[::-1], present[::-1]
    return Bars(name=names[1], time_name=names[0], kind=kind, text=text, times=times,
                prices=np.ascontiguousarray(prices), present=np.ascontiguousarray(present),
                descending=bool(descending), notes=notes)


def indicator_of(bars: Bars, smooth: int, high_pass: int, missing: str) -> np.ndarray:
    """The indicator at every bar (NaN where a bar is left out or in the warm-up), bit for bit
    what Quorvil() gives over the present bars alone: the package's missing= policy does it."""
    policy = {"skip": "skip", "propagate": "propagate", "error": "raise"}[missing]
    return np.asarray(quorvil.compute(bars.prices, smooth, high_pass, missing=policy),
                      dtype=np.float32)


# ----------------------------------------------------------------------------------------------
# The range to draw

def bar_range(bars: Bars, start: Optional[str], end: Optional[str]) -> Tuple[int, int]:
    """The first and last bar to draw, from --from and --to."""
    kind = bars.kind

    def convert(text: str, option: str):
        try:
            if kind == "date":
                return np.datetime64(text.strip(), "us")
            if kind == "number":
                value = float(text)
                if math.isnan(value):
                    raise ValueError(text)
                return value
            return int(text, 10)
        except (ValueError, TypeError, OverflowError):
            what = {"date": "a date or time (such as 2001-06-30)", "number": "a number",
                    "text": "a bar number (the time column holds neither dates nor numbers)"}
            raise ChartError("%s '%s' is not %s" % (option, text, what[kind])) from None

    times = bars.times if kind != "text" else np.arange(len(bars))
    low = convert(start, "--from") if start is not None else None
    high = convert(end, "--to") if end is not None else None
    if low is not None and high is not None and low > high:
        raise ChartError("--from %s is after --to %s" % (start, end))
    inside = np.ones(len(bars), dtype=bool)
    if low is not None:
        inside &= times >= low
    if high is not None:
        inside &= times <= high
    where = np.flatnonzero(inside)
    if where.size == 0:
        raise ChartError("no bars from %s to %s (the file runs from %s to %s)"
                         % (start or "the start", end or "the end", format_time(bars, 0),
                            format_time(bars, len(bars) - 1)))
    return int(where[0]), int(where[-1])


def daily(bars: Bars) -> bool:
    return bars.kind == "date" and bool(
        (bars.times == bars.times.astype("datetime64[D]")).all())


def format_time(bars: Bars, i: int) -> str:
    if bars.kind == "date":
        unit = "D" if daily(bars) else "m"
        return np.datetime_as_string(bars.times[i], unit=unit).replace("T", " ")
    if bars.kind == "number":
        return "%g" % round(float(bars.times[i]), 2)
    return "'%s'" % shorter(str(bars.text[i]), 40)


def shorter(text: str, limit: int) -> str:
    """A time text on one line of at most limit characters."""
    text = " ".join(text.split())
    return text if len(text) <= limit else text[:limit - 1] + "\u2026"


# The calendar steps a date axis may label, finest first: (numpy unit, step).
DATE_STEPS = [("m", 1), ("m", 5), ("m", 15), ("m", 30), ("h", 1), ("h", 2), ("h", 6), ("D", 1),
              ("W", 1), ("M", 1), ("M", 3), ("M", 6), ("Y", 1), ("Y", 2), ("Y", 5), ("Y", 10),
              ("Y", 25), ("Y", 50), ("Y", 100), ("Y", 250), ("Y", 500), ("Y", 1000)]
MAX_TICKS = 9


def calendar_step(times: np.ndarray, unit: str, step: int) -> np.ndarray:
    """The number of the step each time falls in (weeks start on Mondays)."""
    if unit == "W":  # 1970-01-01, day 0, was a Thursday
        return (times.astype("datetime64[D]").astype(np.int64) + 3) // 7
    return times.astype("datetime64[%s]" % unit).astype(np.int64) // step


def date_ticks(times: np.ndarray, first: int, whole_days: bool) -> Tuple[np.ndarray, List[str]]:
    """Bar positions and labels of a date axis: the first bar of each calendar step (the finest
    step that gives at most MAX_TICKS, no finer than a day for daily bars), labelled with that
    bar's time, so that a market's closed hours take no room and each label says where its day,
    week, month or year begins. The first bar is labelled too unless a step begins close by."""
    for unit, step in DATE_STEPS:
        if whole_days and unit in "mh":
            continue
        starts = np.flatnonzero(np.diff(calendar_step(times, unit, step))) + 1
        if starts.size < MAX_TICKS:
            break
    if starts.size == 0 or starts[0] > times.size / (2 * MAX_TICKS):
        starts = np.concatenate(([0], starts))
    precision = {"m": "m", "h": "m", "D": "D", "W": "D", "M": "M", "Y": "Y"}[unit]
    labels = []
    for k, i in enumerate(starts):
        text = np.datetime_as_string(times[i], unit=precision).replace("T", " ")
        if precision == "m" and k > 0 and \
                times[i].astype("datetime64[D]") == times[starts[k - 1]].astype("datetime64[D]"):
            text = text[11:]  # the same day as the label before: its time alone
        labels.append(text)
    return starts + first, labels


def number_ticks(values: np.ndarray, first: int) -> Tuple[np.ndarray, List[str]]:
    from matplotlib.ticker import MaxNLocator

    low, high = float(np.nanmin(values)), float(np.nanmax(values))
    ticks = [t for t in MaxNLocator(MAX_TICKS, steps=[1, 2, 2.5, 5, 10]).tick_values(low, high)
             if low <= t <= high]
    positions = np.searchsorted(values, ticks)
    keep = np.concatenate(([True], np.diff(positions) > 0)) if positions.size else positions
    return positions[keep] + first, ["%g" % t for t, k in zip(ticks, keep) if k]


# ----------------------------------------------------------------------------------------------
# The picture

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


def band(axes, x, low, high, end, **style):
    """A band from low to high, each value held from its x to the next (the last to end)."""
    return axes.fill_between(np.append(x, end), np.append(low, low[-1]),
                             np.append(high, high[-1]), step="post", linewidth=0, **style)


def draw(bars: Bars, indicator: np.ndarray, first: int, last: int, data_name: str, smooth: int,
         high_pass: int):
    """The figure (not yet written). Its artists carry ids (gid) that say what they show:
    price, price-band, indicator, indicator-band, settling, too-few-bars, settling-note."""
    # Imported here, once the input is known to be good: it is the slow part of starting up.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = slice(first, last + 1)
    x = np.arange(first, last + 1, dtype=np.float64)
    price = bars.prices[shown].astype(np.float64)
    level = indicator[shown].astype(np.float64)
    settling = quorvil.settling_bars(smooth, high_pass)
    present = np.flatnonzero(bars.present)
    bars_drawn = last - first + 1

    figure, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=(WIDTH, 6.8), dpi=DPI,
        gridspec_kw={"height_ratios": [3, 2], "hspace": 0.06})
    figure.suptitle("%s: Quorvil indicator, smoothing %d, high-pass %d"
                    % (bars.name, smooth, high_pass), fontsize=14, fontweight="bold",
                    x=0.075, ha="left", y=0.975)
    notes = ["%s: %d bars from %s to %s, all computed" % (
        data_name, len(bars), format_time(bars, 0), format_time(bars, len(bars) - 1))]
    if bars_drawn != len(bars):
        notes[0] += "; drawn: %d bars from %s to %s" % (bars_drawn, format_time(bars, first),
                                                       format_time(bars, last))
    notes[0] += "."
    left_out = len(bars) - present.size
    if left_out:
        notes[0] += (" %d rows without a price are left out: the indicator is computed as if "
                     "they were not in the file." % left_out)
    if bars.descending:
        notes[0] += " The file runs newest first; it is drawn oldest first."
    xe, low, high = envelope(x, price, PIXEL_COLUMNS)
    dense = xe.size != x.size
    if dense:
        notes[0] += (" Each drawn column spans %d bars: the price and the indicator from their "
                     "lowest to their highest." % -(-bars_drawn // xe.size))

    # A line runs across the rows left out, as the indicator is computed across them.
    given = bars.present[shown]
    if dense:
        band(top, xe, low, high, last + 1, color=PRICE_COLOUR, gid="price-band")
    else:
        top.plot(x[given], price[given], color=PRICE_COLOUR, linewidth=1.0, gid="price")
    top.set_ylabel(bars.name)

    # The settling bars: the first `settling` bars with a price still depend on where the file
    # starts.
    settled_from = int(present[settling]) if settling < present.size else len(bars)
    if first < settled_from:
        until = min(settled_from, last + 1) - 0.5
        for axes in (top, bottom):
            axes.axvspan(first - 0.5, until, color=SETTLING, linewidth=0, zorder=0,
                         gid="settling")
        if settled_from < len(bars):
            bottom.annotate("settling: the first %d bars still depend on where the file starts"
                            % settling, xy=(0.005, 0.03), xycoords="axes fraction", fontsize=8,
                            color="#7a6a3a", va="bottom", ha="left")
    if present.size <= WARM_UP:
        bottom.text(0.5, 0.93, "%s: the indicator needs at least %d bars (its first %d are its "
                    "warm-up), so there is nothing to draw.\nChart a longer file."
                    % ("Only %d bar%s with a price" % (present.size, "" if present.size == 1
                                                       else "s"), WARM_UP + 1, WARM_UP),
                    transform=bottom.transAxes, ha="center", va="top", fontsize=10,
                    color="#7a3a3a", gid="too-few-bars", bbox=NOTE_BOX)
    elif settled_from >= len(bars):
        bottom.text(0.5, 0.93, "All %d bars with a price are shaded: for periods %d and %d the "
                    "indicator needs %d bars before it no longer depends on where the file "
                    "starts.\nChart a file of more than %d bars, or use shorter periods."
                    % (present.size, smooth, high_pass, settling, settling),
                    transform=bottom.transAxes, ha="center", va="top", fontsize=9,
                    color="#7a6a3a", gid="settling-note", bbox=NOTE_BOX)

    # The indicator, always itself: its line, or for more bars than pixel columns the band from
    # each column's lowest to its highest value; beyond the dashed +-1 lines in colour.
    bottom.axhline(0.0, color="#999999", linewidth=0.7)
    xe, low, high = envelope(x, level, PIXEL_COLUMNS)
    with np.errstate(invalid="ignore"):
        if dense:
            band(bottom, xe, low, high, last + 1, color=LINE_COLOUR, gid="indicator-band")
            band(bottom, xe, np.ones_like(high), high, last + 1, where=np.append(high > 1.0,
                 False), color=UP, alpha=0.6)
            band(bottom, xe, -np.ones_like(low), low, last + 1, where=np.append(low < -1.0,
                 False), color=DOWN, alpha=0.6)
        else:
            shade = {"alpha": 0.45, "linewidth": 0, "interpolate": True}
            bottom.fill_between(x, 1.0, level, where=level > 1.0, color=UP, **shade)
            bottom.fill_between(x, -1.0, level, where=level < -1.0, color=DOWN, **shade)
            bottom.plot(x[given], level[given], color=LINE_COLOUR, linewidth=0.8,
                        gid="indicator")
    for value, colour in ((1.0, UP), (-1.0, DOWN)):
        bottom.axhline(value, color=colour, linewidth=0.9, linestyle=(0, (5, 3)))
    settled = level[max(0, settled_from - first):]
    settled = np.abs(settled[np.isfinite(settled)])
    beyond = 100.0 * np.count_nonzero(settled > 1.0) / settled.size if settled.size else 0.0
    notes.append("The indicator is the price's swing in a band of cycles, in units of its own "
                 "running RMS. Beyond the dashed \u00b11 lines it swings more than usual"
                 + (": %.0f %% of the settled bars drawn." % beyond if settled.size else "."))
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

    # One bar per step along the axis, whatever time lies between bars (nights, weekends):
    # labelled with the times.
    if bars.kind == "date":
        ticks, labels = date_ticks(bars.times[shown], first, daily(bars))
    elif bars.kind == "number":
        ticks, labels = number_ticks(bars.times[shown], first)
    else:
        from matplotlib.ticker import MaxNLocator

        ticks = np.array([t for t in MaxNLocator(MAX_TICKS, integer=True).tick_values(
            first, last) if first <= t <= last], dtype=np.int64)
        labels = [shorter(str(bars.text[t]), LABEL_CHARACTERS) for t in ticks]
    bottom.set_xticks(ticks)
    bottom.set_xticklabels(labels)
    bottom.set_xlabel(bars.time_name if bars.kind != "text" else
                      "%s (one bar per row)" % shorter(bars.time_name, 40))
    bottom.set_xlim(first - 0.5, last + 0.5)

    for axes in (top, bottom):
        axes.grid(True, color="#e3e3e3", linewidth=0.6)
        axes.set_axisbelow(True)
        for side in ("top", "right"):
            axes.spines[side].set_visible(False)

    figure.subplots_adjust(left=0.075, right=0.075 + PANEL_SHARE * 0.98,
                           top=0.915 - 0.022 * len(lines), bottom=0.085)
    return figure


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


def check_not_the_input(path: str, output: Path) -> None:
    """The picture, and the line printed on stdout, must not land on the input file."""
    try:
        source = os.stat(path)
    except OSError:
        return  # the demo says what is wrong with it
    same = lambda s: s.st_dev == source.st_dev and s.st_ino == source.st_ino  # noqa: E731
    try:
        if same(os.stat(output)):
            raise ChartError("--output '%s' is the input file '%s'; write the picture to another "
                             "file" % (output, path))
    except FileNotFoundError:
        pass
    try:
        out = os.fstat(sys.stdout.fileno())
    except (OSError, ValueError):
        return
    import stat

    if stat.S_ISREG(out.st_mode) and same(out):
        raise ChartError("the output is '%s' itself: standard output is redirected to the input "
                         "file; write the output to another file" % path)


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(argv)
    try:
        load_library(arguments.library)
        output, picture_format = picture_target(arguments.output, arguments.column)
        check_not_the_input(arguments.csv, output)
        bars = read_prices(arguments.csv, arguments.column, arguments.missing,
                           find_demo(arguments.demo), quorvil.library_path(), arguments.smooth,
                           arguments.high_pass)
        first, last = bar_range(bars, arguments.start, arguments.end)
        try:
            indicator = indicator_of(bars, arguments.smooth, arguments.high_pass,
                                     arguments.missing)
        except (TypeError, ValueError, OverflowError) as error:
            raise ChartError("'%s' column '%s': %s" % (arguments.csv, bars.name, error))
        # A package installed from a wheel always loads the library it bundles.
        if arguments.library and not os.path.samefile(quorvil.library_path(), arguments.library):
            raise ChartError("--library '%s' is not used: the quorvil package in %s loads the "
                             "library it bundles, %s" % (arguments.library,
                                                         Path(quorvil.__file__).parent,
                                                         quorvil.library_path()))
        figure = draw(bars, indicator, first, last, Path(arguments.csv).name, arguments.smooth,
                      arguments.high_pass)
        try:
            write_atomically(figure, output, picture_format)
        finally:
            figure.clf()
            import matplotlib.pyplot as plt

            plt.close(figure)
    except ChartError as error:
        fail(str(error))
    for message in bars.notes:
        sys.stderr.write("%s: note: %s\n" % (PROGRAM, message))
    print("wrote %s" % output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
