"""One set of CSV rules: every file of the table below through the demo host and through the
chart, which must accept the same files, refuse the same files with the same one-line message,
and say the same notes; for the files they accept, the chart must hold the rows the demo printed
and both must give the indicator that Quorvil() gives over the rows with a price, in time order.

Run by CTest as demo.csv_rules, with QUORVIL_DEMO (the demo host) and QUORVIL_LIBRARY (the
library) set; without QUORVIL_DEMO, the chart's own search finds the demo. In a sanitizer build
(QUORVIL_DEMO_ONLY set) the files go through the instrumented demo
alone: Python cannot load an instrumented library for the chart.
"""

from __future__ import annotations

import ctypes
import csv
import importlib.util
import io
import os
import subprocess
import sys
from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path
from typing import Callable, Optional, Tuple, Union

import numpy as np
import pytest

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parents[1]
BUNDLED = REPOSITORY / "data" / "eustockmarkets.csv"
sys.path.insert(0, str(REPOSITORY / "python"))


def load_chart():
    found = importlib.util.spec_from_file_location("quorvil_chart_rules", REPOSITORY / "examples" /
                                                   "chart.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


chart = load_chart()
DEMO = os.environ.get("QUORVIL_DEMO") or chart.find_demo(None)
DEMO_ONLY = bool(os.environ.get("QUORVIL_DEMO_ONLY"))


@dataclass
class Case:
    name: str
    # The file: a fixture of tests/demo (a Path), its bytes, or a function that makes them.
    content: Union[Path, bytes, Callable[[], bytes], None]
    arguments: Tuple[str, ...] = ()
    # What the one error line says after "<tool>: error: " ({path}: the file as given), or None
    # for a file both tools accept.
    error: Optional[str] = None
    # Words each of the notes on stderr holds, in order.
    notes: Tuple[str, ...] = ()

    def place(self, directory: Path) -> str:
        if isinstance(self.content, Path):
            return str(self.content)
        path = directory / ("%s.csv" % self.name.replace(" ", "_"))
        if self.content is not None:
            path.write_bytes(self.content() if callable(self.content) else self.content)
        return str(path)


def fixture(name: str) -> Path:
    return HERE / name


def rows(header: str, count: int, line=lambda i: "1991-07-%02d,%d" % (i % 28 + 1, 100 + i),
         end: str = "\n") -> bytes:
    return (header + end + "".join(line(i) + end for i in range(count))).encode()


def wide_header(columns: int, last: str) -> bytes:
    names = ["t"] + ["c%d" % i for i in range(1, columns - 1)] + [last]
    row = ",".join(["1"] + ["2"] * (columns - 1))
    return (",".join(names) + "\n" + "\n".join([row] * 4) + "\n").encode()


DAYS = ["2024-01-%02d" % d for d in range(1, 29)]

CASES = [
    # The demo's fixtures: files with one fault each, and the files it accepts.
    Case("empty file", fixture("empty.csv"), error="'{path}' is empty"),
    Case("header only", fixture("no_rows.csv"), error="'{path}' has no rows of data"),
    Case("not a number", fixture("not_numeric.csv"),
         error="{path}:3: 'DAX' value 'n/a' is not a number"),
    Case("row too short", fixture("short_row.csv"),
         error="{path}:3: row has no 'DAX' field (1 fields, the header has 2)"),
    Case("row too long", fixture("ragged_row.csv"),
         error="{path}:3: row has 4 fields, the header has 3"),
    Case("one column", fixture("one_column.csv"),
         error="{path}:1: the header names one column ('DAX'); the file needs a time column and "
               "a price column"),
    Case("beyond float32", fixture("beyond_range.csv"),
         error="{path}:4: 'DAX' value '1e39' is beyond the 32-bit float range (largest "
               "3.4028235e+38)"),
    Case("just beyond float32", fixture("beyond_range_edge.csv"),
         error="{path}:3: 'DAX' value '3.4028236e38' is beyond the 32-bit float range"),
    Case("NUL byte", fixture("nul_byte.csv"),
         error="{path}:3: the file holds a NUL byte; is it a text file?"),
    Case("unclosed quote", fixture("unclosed_quote.csv"),
         error="{path}:3: a quoted field is not closed before the end of the file"),
    Case("text after a quote", fixture("text_after_quote.csv"),
         error="{path}:3: text after the closing quote of field 1"),
    Case("UTF-16", fixture("utf16.csv"), error="'{path}' is UTF-16 text; save it as UTF-8"),
    Case("duplicate columns", fixture("duplicate_columns.csv"), ("--column", "Volume"),
         error="{path}:1: two columns are named 'Close' (columns 2 and 4)"),
    Case("ambiguous column", fixture("ambiguous_column.csv"), ("--column", "close"),
         error="'{path}': the price column 'close' is ambiguous: 'Close' and 'CLOSE' both match "
               "it ignoring case"),
    Case("unknown column", BUNDLED, ("--column", "NIKKEI"),
         error="'{path}' has no price column 'NIKKEI'; its price columns are 'DAX', 'SMI', "
               "'CAC', 'FTSE' (the time column is 'year')"),
    Case("unknown column of a price file", fixture("prices.csv"), ("--column", "Adj Close"),
         error="its price columns are 'Open', 'High', 'Low', 'Close', 'Volume'"),
    Case("the time column", fixture("prices.csv"), ("--column", "Date"),
         error="'{path}': 'Date' is the time column (the first); choose a price column with "
               "--column"),
    Case("missing file", None, error="cannot open '{path}': No such file or directory"),
    Case("a directory", HERE, error="'{path}' is a directory, not a CSV file"),
    Case("bundled data", BUNDLED),
    Case("price file, column in any case", fixture("prices.csv"), ("--column", "close")),
    Case("RFC 4180", fixture("rfc4180.csv"), ("--column", 'Last "price"')),
    Case("unusual prices", fixture("unusual_prices.csv"),
         notes=("3 rows without a 'DAX' value (lines 14, 15, 16): left out",)),
    Case("unusual prices, propagated", fixture("unusual_prices.csv"), ("--missing", "propagate"),
         notes=("3 rows without a 'DAX' value (lines 14, 15, 16): given to the library",)),
    # A provider's export: null rows, empty cells, a NaN; newest first; semicolons and commas.
    Case("provider export", fixture("provider.csv"), ("--column", "Close"),
         notes=("5 rows without a 'Close' value (lines 2, 19, 90, 142, 203): left out; the "
                "indicator is computed as if they were not in the file",)),
    Case("provider export, propagated", fixture("provider.csv"),
         ("--column", "Close", "--missing", "propagate"), notes=("given to the library",)),
    Case("provider export, refused", fixture("provider.csv"),
         ("--column", "Close", "--missing", "error"),
         error="{path}:2: 'Close' value '' is missing (--missing error refuses rows without a "
               "price)"),
    Case("provider export, null row refused", fixture("provider.csv"),
         ("--column", "Adj Close", "--missing", "error"),
         error="{path}:19: 'Adj Close' value 'null' is missing"),
    Case("provider export, newest first", fixture("provider_newest_first.csv"),
         ("--column", "close"),
         notes=("5 rows without a 'Close' value (lines 61, 122, 174, 245, 262)",
                "runs newest first: the indicator is computed oldest first, and the rows are "
                "written in the file's order")),
    Case("provider export, semicolons", fixture("provider_semicolon.csv"), ("--column", "Schluss"),
         notes=("5 rows without a 'Schluss' value",)),
    # Line ends, lengths and sizes on which the two tools once disagreed.
    Case("lone CR line ends", rows("year,DAX", 6, lambda i: "%d,%d" % (1991 + i, 10 + i), "\r")),
    Case("mixed line ends", b"year,DAX\r\n1,10\n2,11\r3,12\r\n4,13\n\r5,14"),
    Case("lone CR, bad row", b"t,DAX\r1,2\r2,3,4\r", error="{path}:3: row has 3 fields, the header "
                                                        "has 2"),
    Case("a field of 200,000 characters", lambda: rows(
        "note,DAX", 5, lambda i: "%s,%d" % ("x" * 200_000 + str(i), 10 + i))),
    Case("a record beyond 4 MiB", lambda: b"t,DAX\n1,2\n" + b"2," + b"3" * (4 << 20) + b"\n",
         error="{path}:3: a record longer than 4 MiB; is this a CSV file?"),
    Case("a header of 300,000 columns", lambda: wide_header(300_000, "Close"),
         ("--column", "Close")),
    Case("a header beyond 1 MiB with a duplicate", lambda: wide_header(300_000, "c7"),
         ("--column", "c9"), error="{path}:1: two columns are named 'c7' (columns 8 and 300000)"),
    Case("a 600-zero decimal", rows("t,DAX", 5, lambda i: "%d,%d.%s1" % (i, i, "0" * 600))),
    Case("subnormal prices", rows("t,DAX", 6, lambda i: "%d,%de-45" % (i, i + 1))),
    Case("a name with a line break", b'"Da\nte",Close\n1,2\n', ("--column", "Nope"),
         error="'{path}' has no price column 'Nope'; its price columns are 'Close' (the time "
               "column is 'Da\\nte')"),
    Case("quoted row too short", b't,p,c\n"1",2,3\n"2\nlines",3\n', ("--column", "c"),
         error="{path}:3: row has no 'c' field (2 fields, the header has 3)"),
    Case("NUL byte after quoted rows", b'year,DAX\n"1",10\n2,11\n3,12\n4,13\n5,1\x004\n6,15\n',
         error="{path}:6: the file holds a NUL byte"),
    Case("blank lines and a byte order mark", b"\xef\xbb\xbf\n\nt,DAX\n \n1,2\n\t\n2,3\n3,4\n4,5\n"),
    # Times: empty, huge, outside what a nanosecond clock holds, impossible, out of order.
    Case("no time in the first row", rows("Date,DAX", 5, lambda i: "%s,%d" % (
        DAYS[i] if i else "", i + 10)), error="{path}:2: the row has no time (''), where the "
                                              "others have dates"),
    Case("NaT in the last row", rows("Date,DAX", 5, lambda i: "%s,%d" % (
        DAYS[i] if i < 4 else "NaT", i + 10)), error="{path}:6: the row has no time ('NaT')"),
    Case("a time of 6,000 characters", rows("t,DAX", 5, lambda i: "%s,%d" % (
        "%d%s" % (i, "y" * 6000), i + 10))),
    Case("a time of 10 MB", lambda: b"t,DAX\n" + b"x" * 10_000_000 + b",1\n",
         error="{path}:2: a record longer than 4 MiB"),
    Case("dates of the year 1500", rows("Date,DAX", 6, lambda i: "1500-01-%02d,%d" % (i + 1, i))),
    Case("year 0", rows("Date,DAX", 3, lambda i: "%04d-01-01,%d" % (i, i)),
         error="{path}:2: time '0000-01-01' is not a valid date: there is no year 0"),
    Case("February 30", b"Date,DAX\n2023-02-28,1\n2023-02-30,2\n",
         error="{path}:3: time '2023-02-30' is not a valid date: February 2023 has 28 days"),
    Case("month 13", b"Datum;DAX\n12.12.2023;1\n13.13.2023;2\n",
         error="{path}:3: time '13.13.2023' is not a valid date: there is no month 13"),
    Case("times with zones", b"t,DAX\n2024-01-02T09:30+01:00,1\n2024-01-02T08:45Z,2\n"
                            b"2024-01-02 09:50:00.5+0100,3\n2024-01-02T09:00:00Z,4\n"),
    Case("numbers, then text", rows("t,DAX", 8, lambda i: "%s,%d" % (i if i != 5 else "6x", i))),
    Case("newest first", rows("Date,DAX", 6, lambda i: "%s,%d" % (DAYS[9 - i], i + 10)),
         notes=("runs newest first",)),
    Case("equal times side by side", b"t,DAX\n1,1\n2,2\n2,3\n3,4\n4,5\n"),
    Case("back and forth", b"Date,DAX\n2024-01-01,1\n2024-01-03,2\n2024-01-02,3\n",
         error="{path}:4: time '2024-01-02' comes before '2024-01-03' on line 3, in rows that "
               "run oldest first; the times go back and forth: sort the file by time"),
    Case("forth and back", b"t,DAX\n9,1\n8,2\n8,3\n9.5,4\n",
         error="{path}:5: time '9.5' comes after '8' on line 4, in rows that run newest first"),
    Case("day and month first", b"Date,DAX\n13/01/2024,1\n01/14/2024,2\n",
         error="{path}:3: date '01/14/2024' has its month first, but line 2's '13/01/2024' has "
               "its day first"),
    Case("day or month first", b"Date,DAX\n01/02/2024,1\n01/03/2024,2\n",
         notes=("could have the day or the month first; read as month/day/year",)),
    # Missing prices and other delimiters.
    Case("null and empty cells", b"t,DAX\n1,10\n2,null\n3,\n4,NaN\n5,-inf\n6,11\n7,12\n8,13\n",
         notes=("4 rows without a 'DAX' value (lines 3, 4, 5, 6): left out",)),
    Case("many rows left out", rows("t,DAX", 30, lambda i: "%d,%s" % (i, "" if i % 3 else i)),
         notes=("20 rows without a 'DAX' value (lines 3, 4, 6, 7, 9 and 15 more)",)),
    Case("semicolons, decimal commas", b"Datum;Kurs\n02.01.2024;1,5\n03.01.2024;2,25\n"
                                       b"04.01.2024;3\n05.01.2024;-4,125e1\n", ("--column", "Kurs")),
    Case("semicolons, decimal points", b"t;p\n1;1.5\n2;2.5\n3;3.5\n4;4.5\n", ("--column", "p")),
    Case("semicolons, both marks", b"t;p\n1;1,5\n2;2.5\n", ("--column", "p"),
         error="{path}:3: 'p' value '2.5' has a decimal point, but the values before it have a "
               "decimal comma"),
    Case("a comma price in a comma file", b't,DAX\n1,"1,5"\n', error="{path}:2: 'DAX' value '1,5' is "
                                                                    "not a number"),
    Case("tabs", b"Date\tClose\n1\t2\n",
         error="{path}:1: the header's names are separated by tabs; the demo reads fields "
               "separated by ',' or ';'"),
    Case("pipes", b"Date|Close\n1|2\n", error="{path}:1: the header's names are separated by '|'"),
]


def split_stderr(text: str, program: str):
    errors = [line[len(program + ": error: "):] for line in text.splitlines()
              if line.startswith(program + ": error: ")]
    notes = [line[len(program + ": note: "):] for line in text.splitlines()
             if line.startswith(program + ": note: ")]
    assert len(errors) + len(notes) == len(text.splitlines()), text
    return errors, notes


def run_chart(capsys, arguments):
    """The chart, in this process (one matplotlib for all the cases): exit status, stderr."""
    capsys.readouterr()
    try:
        status = chart.main([*arguments, "--demo", DEMO])
    except SystemExit as stop:
        status = stop.code
    return status, capsys.readouterr().err


def nearest_float32(text: str) -> np.float32:
    """The float32 nearest a decimal text, by exact arithmetic."""
    if text.lstrip("+-").lower() in ("nan", "inf", "infinity"):
        return np.float32(float(text))
    exact = Fraction(text)
    with np.errstate(over="ignore"):
        guess = np.float32(float(exact))
        candidates = [guess, np.nextafter(guess, np.float32(-np.inf)),
                      np.nextafter(guess, np.float32(np.inf))]
    return min(candidates, key=lambda c: (abs(Fraction(float(c)) - exact) if np.isfinite(c)
                                          else Fraction(10) ** 400,
                                          int(c.view(np.uint32)) & 1))


def quorvil_reference(series: np.ndarray, smooth: int, high_pass: int) -> np.ndarray:
    """What Quorvil() writes over series (NaN where it writes nothing), called directly."""
    library = ctypes.CDLL(os.environ.get("QUORVIL_LIBRARY") or chart.quorvil.library_path())
    series = np.ascontiguousarray(series, dtype=np.float32)
    result = np.full(series.size, np.nan, dtype=np.float32)
    pointer = ctypes.POINTER(ctypes.c_float)
    library.Quorvil(series.ctypes.data_as(pointer), ctypes.c_int32(smooth),
                    ctypes.c_int32(high_pass), ctypes.c_int32(series.size),
                    result.ctypes.data_as(pointer))
    return result


def same_bits(a: np.ndarray, b: np.ndarray) -> bool:
    a, b = np.asarray(a, dtype=np.float32), np.asarray(b, dtype=np.float32)
    both_nan = np.isnan(a) & np.isnan(b)
    return a.shape == b.shape and bool(((a.view(np.uint32) == b.view(np.uint32)) | both_nan).all())


def check_rows(demo_output: bytes, path: str, arguments, missing: str) -> None:
    """The chart's rows are the demo's, and both indicators are Quorvil's over the rows with a
    price in time order."""
    text = demo_output.decode("utf-8", errors="replace")
    csv.field_size_limit(sys.maxsize)
    delimiter = text.split("\n", 1)[0][-len("time key") - 1]
    table = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))[1:]
    column = dict(zip(arguments[::2], arguments[1::2])).get("--column", "DAX")
    bars = chart.read_prices(path, column, missing, demo=DEMO)
    order = list(range(len(table)))
    if bars.descending:
        order.reverse()
    table = [table[i] for i in order]
    if bars.kind == "text":
        assert [row[0] for row in table] == list(bars.text)
    else:  # the times as the demo read them, as dates or numbers
        keys = np.array([row[3] for row in table])
        expected = keys.astype("datetime64[us]" if bars.kind == "date" else np.float64)
        assert (expected == bars.times).all()
    mark = lambda t: t.replace(",", ".") if delimiter == ";" else t  # noqa: E731
    prices = np.array([nearest_float32(mark(row[1])) if row[1] else np.float32(np.nan)
                       for row in table], dtype=np.float32)
    assert same_bits(prices, bars.prices)
    given = np.array([row[1] != "" for row in table])
    series = prices[given]
    reference = np.full(len(table), np.nan, dtype=np.float32)
    reference[np.flatnonzero(given)] = quorvil_reference(series, 10, 40)
    printed = np.array([nearest_float32(mark(row[2])) if row[2] else np.float32(np.nan)
                        for row in table], dtype=np.float32)
    assert same_bits(printed, reference), "the demo's indicator is not Quorvil's"
    assert same_bits(chart.indicator_of(bars, 10, 40, missing), reference), \
        "the chart's indicator is not Quorvil's"


@pytest.fixture(autouse=True)
def matplotlib_home(tmp_path_factory, monkeypatch):
    monkeypatch.setenv("MPLCONFIGDIR", str(tmp_path_factory.mktemp("matplotlib")))


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_both_tools_read_alike(case, tmp_path, capsys):
    path = case.place(tmp_path)
    demo = subprocess.run([DEMO, *case.arguments, path], capture_output=True)
    demo_errors, demo_notes = split_stderr(demo.stderr.decode("utf-8", "replace"), "quorvil-demo")
    picture = tmp_path / "picture.png"
    if DEMO_ONLY:
        status = demo.returncode
        picture.write_bytes(b"\x89PNG" if status == 0 else b"")
        if status != 0:
            picture.unlink()
    else:
        status, chart_stderr = run_chart(capsys, [*case.arguments, path, "--output", str(picture)])
        chart_errors, chart_notes = split_stderr(chart_stderr, "chart.py")
        assert chart_errors == demo_errors and chart_notes == demo_notes
    if case.error is not None:
        assert demo.returncode == 1 and status == 1
        assert demo.stdout == b"" and not picture.exists()
        assert len(demo_errors) == 1 and not demo_notes
        assert case.error.format(path=path) in demo_errors[0]
        return
    assert demo.returncode == 0 and status == 0, demo_errors
    assert picture.read_bytes().startswith(b"\x89PNG")
    assert len(demo_notes) == len(case.notes), demo_notes
    for words, note in zip(case.notes, demo_notes):
        assert words in note
    if DEMO_ONLY:
        return
    missing = dict(zip(case.arguments[::2], case.arguments[1::2])).get("--missing", "skip")
    check_rows(subprocess.run([DEMO, "--time-key", *case.arguments, path],
                              capture_output=True, check=True).stdout, path, case.arguments,
               missing)


REDIRECTIONS = [("truncating", "wb"), ("appending", "ab"), ("read-write", "r+b")]


@pytest.mark.parametrize("mode", [m for _, m in REDIRECTIONS], ids=[n for n, _ in REDIRECTIONS])
def test_output_to_the_input_is_refused(tmp_path, mode):
    # `> in.csv`, `>> in.csv` and `1<> in.csv`: both tools refuse before writing a byte, and the
    # input keeps its rows (> has emptied it already, in the shell, before either tool starts).
    original = fixture("prices.csv").read_bytes()
    commands = [[DEMO, "--column", "Close"]]
    if not DEMO_ONLY:
        commands.append([sys.executable, str(REPOSITORY / "examples" / "chart.py"), "--demo",
                         DEMO, "--column", "Close", "--output", str(tmp_path / "p.png")])
    for command in commands:
        path = tmp_path / "in.csv"
        path.write_bytes(original)
        alias = tmp_path / "alias.csv"  # the same file by another name
        if alias.exists():
            alias.unlink()
        os.link(path, alias)
        with open(path, mode) as output:
            done = subprocess.run(command + [str(alias)], stdout=output, stderr=subprocess.PIPE)
        lines = done.stderr.decode().splitlines()
        assert done.returncode == 1 and len(lines) == 1, lines
        assert lines[0].endswith("error: the output is '%s' itself: standard output is "
                                 "redirected to the input file; write the output to another "
                                 "file" % alias)
        assert path.read_bytes() == (b"" if mode == "wb" else original)
        assert not (tmp_path / "p.png").exists()


@pytest.mark.skipif(DEMO_ONLY, reason="the chart needs the library in Python")
def test_a_picture_over_the_input_is_refused(tmp_path):
    # chart.py prices --output prices (and x.svg --output x.svg): the picture would replace the
    # data.
    for name in ("prices", "x.svg"):
        path = tmp_path / name
        path.write_bytes(fixture("prices.csv").read_bytes())
        done = subprocess.run([sys.executable, str(REPOSITORY / "examples" / "chart.py"),
                               "--demo", DEMO, "--column", "Close", str(path), "--output",
                               str(path)], capture_output=True, text=True)
        assert done.returncode == 1 and done.stdout == ""
        assert done.stderr == ("chart.py: error: --output '%s' is the input file '%s'; write the "
                               "picture to another file\n" % (path, path))
        assert path.read_bytes() == fixture("prices.csv").read_bytes()


def test_a_file_changing_while_read_is_refused(tmp_path):
    # The demo reads the file once, so what it prints is one version of it; a change during the
    # read (here: another program appending row after row) is refused with stdout empty.
    path = tmp_path / "growing.csv"
    path.write_bytes(b"t,DAX\n" + b"".join(b"%d,%d\n" % (i, i) for i in range(200_000)))
    writer = subprocess.Popen([sys.executable, "-c", (
        "import sys, time\n"
        "f = open(sys.argv[1], 'ab', buffering=0)\n"
        "end = time.time() + 20\n"
        "i = 10**6\n"
        "while time.time() < end:\n"
        "    f.write(b'%d,1\\n' % i); i += 1\n"), str(path)])
    try:
        outcomes = set()
        for _ in range(50):
            done = subprocess.run([DEMO, str(path)], capture_output=True)
            if done.returncode != 0:
                assert done.stdout == b""
                assert done.stderr.decode().endswith(
                    "error: '%s' changed while it was being read; nothing written\n" % path)
                outcomes.add("refused")
                break
    finally:
        writer.kill()
        writer.wait()
    assert outcomes == {"refused"}
