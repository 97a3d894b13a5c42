"""examples/chart.py: the picture of the bundled data, and bad input ending in one error line."""

from __future__ import annotations

import importlib.util
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import BY_NAME, REPOSITORY, assert_bits, expected_result, package_in, series_of

CHART = REPOSITORY / "examples" / "chart.py"
DATA = REPOSITORY / "data" / "eustockmarkets.csv"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MATPLOTLIB_HOME = None  # set for the module by the fixture below


@pytest.fixture(scope="module", autouse=True)
def matplotlib_home(tmp_path_factory):
    # A configuration directory of its own, so that a home without one (as on a CI machine)
    # does not make matplotlib warn on stderr.
    global MATPLOTLIB_HOME
    MATPLOTLIB_HOME = tmp_path_factory.mktemp("matplotlib")


def run_chart(*arguments, cwd, **environment):
    env = dict(os.environ, MPLCONFIGDIR=str(MATPLOTLIB_HOME), **environment)
    return subprocess.run([sys.executable, str(CHART), *map(str, arguments)], cwd=cwd,
                          env=env, capture_output=True, text=True)


def load_chart_module():
    found = importlib.util.spec_from_file_location("quorvil_chart_example", CHART)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == PNG_SIGNATURE, "not a PNG"
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def test_default_chart_of_the_bundled_data(tmp_path):
    output = tmp_path / "pictures" / "dax.png"  # a directory that does not exist yet
    done = run_chart("--output", output, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "wrote %s" % output
    assert done.stderr == ""
    width, height = png_size(output)
    assert width >= 1200 and height >= 700


def test_default_output_name_and_every_option(tmp_path):
    small = tmp_path / "small.csv"
    small.write_text("".join(DATA.read_text().splitlines(True)[:60]))
    done = run_chart("--column", "FTSE", "--smooth", "5", "--high-pass", "20",
                     "--library", quorvil.library_path(), small, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert png_size(tmp_path / "quorvil-ftse.png")[0] > 0


def test_the_chart_plots_the_golden_indicator():
    # What the script draws is what the library computes for the file: the golden DAX case,
    # made by the reference from the same file.
    chart = load_chart_module()
    prices, time_name = chart.read_prices(str(DATA), "DAX")
    case = BY_NAME["eustock_dax_10_40"]
    assert time_name == "year" and prices.name == "DAX"
    assert_bits(series_of(case).view(np.uint32), prices.to_numpy(np.float32), "prices")
    assert prices.index[0] == pytest.approx(1991.496154)
    indicator = quorvil.compute(prices, 10, 40)
    assert indicator.index.equals(prices.index)
    assert_bits(expected_result(case)[3:], indicator.to_numpy()[3:], "indicator")


PRICES = REPOSITORY / "tests" / "demo" / "prices.csv"  # quoted Date,Open,...,Volume header, CRLF
HEADER = '"Date","Open","High","Low","Close","Volume"\r\n'
ROW = "1991-07-%02d,1628.75,1628.75,1628.75,%s,20000000\r\n"

BAD_INPUT = [
    # (name, arguments with {tmp} for the scratch directory, files to create, words)
    ("missing file", ["{tmp}/nowhere.csv"], {}, "cannot open '{tmp}/nowhere.csv'"),
    ("a directory", ["{tmp}"], {}, "'{tmp}' is a directory, not a CSV file"),
    ("unknown column", ["--column", "NIKKEI"], {},
     "has no price column 'NIKKEI'; its price columns are 'DAX', 'SMI', 'CAC', 'FTSE' "
     "(the time column is 'year')"),
    ("unknown column of a price file", ["--column", "Adj Close", PRICES], {},
     "its price columns are 'Open', 'High', 'Low', 'Close', 'Volume'"),
    ("the time column", ["--column", "year"], {}, "'year' is the time column"),
    ("ambiguous column", ["--column", "close", "{tmp}/a.csv"],
     {"a.csv": "Date,Close,CLOSE\n1,2,3\n"}, "'close' is ambiguous: 'Close' and 'CLOSE'"),
    ("duplicate columns", ["--column", "Volume", "{tmp}/d.csv"],
     {"d.csv": "Date,Close,Volume,Close\n1,2,3,4\n"},
     "d.csv:1: two columns are named 'Close' (columns 2 and 4)"),
    ("empty file", ["{tmp}/empty.csv"], {"empty.csv": ""}, "is empty"),
    ("header only", ["{tmp}/header.csv"], {"header.csv": "year,DAX\n"}, "has no rows of data"),
    ("not a number", ["{tmp}/text.csv"], {"text.csv": "year,DAX\n1,10\n2,n/a\n3,12\n"},
     "text.csv:3: 'DAX' value 'n/a' is not a number"),
    ("missing value", ["{tmp}/gap.csv"], {"gap.csv": "year,DAX\n1,10\n2,\n3,12\n"},
     "gap.csv:3: 'DAX' value '' is not a number"),
    ("value beyond float32", ["--column", "Close", "{tmp}/huge.csv"],
     {"huge.csv": HEADER + ROW % (1, "1613.63") + "\r\n" + ROW % (2, "1e39")},
     "huge.csv:4: 'Close' value '1e39' is beyond the 32-bit float range"),
    ("just beyond float32", ["{tmp}/edge.csv"], {"edge.csv": "t,DAX\n1,3.4028236e38\n"},
     "edge.csv:2: 'DAX' value '3.4028236e38' is beyond the 32-bit float range"),
    ("NUL byte", ["{tmp}/nul.csv"], {"nul.csv": "year,DAX\n1,10\n2,1\x0012\n"},
     "nul.csv:3: the file holds a NUL byte"),
    ("row too long", ["{tmp}/long.csv"], {"long.csv": "t,DAX\n1,2\n2,3,4\n"},
     "long.csv:3: row has 3 fields, the header has 2"),
    ("row too short", ["--column", "c", "{tmp}/short.csv"],
     {"short.csv": "t,p,c\n1,2,3\n\n2,3\n"},
     "short.csv:4: row has no 'c' field (2 fields, the header has 3)"),
    ("quoted row too short", ["--column", "c", "{tmp}/q.csv"],
     {"q.csv": 't,p,c\n"1",2,3\n"2\nlines",3\n'},
     "q.csv:3: row has no 'c' field (2 fields, the header has 3)"),
    ("unclosed quote", ["{tmp}/open.csv"], {"open.csv": 't,DAX\n1,"2\n'}, "open.csv:"),
    ("UTF-16", ["{tmp}/wide.csv"], {"wide.csv": "t,p\n1,2\n".encode("utf-16")},
     "is UTF-16 text"),
    ("one column", ["{tmp}/one.csv"], {"one.csv": "DAX\n1\n"},
     "the header names one column ('DAX')"),
    ("smoothing period 0", ["--smooth", "0"], {}, "smoothing period 0 is below 1"),
    ("smoothing period -5", ["--smooth", "-5"], {}, "smoothing period -5 is below 1"),
    ("high-pass period 0", ["--high-pass", "0"], {}, "high-pass period 0 is below 1"),
    ("period not an integer", ["--smooth", "ten"], {}, "smoothing period 'ten' is not an integer"),
    ("period a fraction", ["--high-pass", "40.5"], {}, "'40.5' is not an integer"),
    ("period too large", ["--smooth", "2147483648"], {}, "does not fit a 32-bit integer"),
    ("option without value", ["--column"], {}, "expected one argument"),
    ("unknown option", ["--colour", "red"], {}, "unrecognized arguments: --colour"),
    ("missing library", ["--library", "{tmp}/no-such-library.so"], {}, "no such file"),
    ("from not a date", ["--column", "Close", "--from", "soon", PRICES], {},
     "--from 'soon' is not a date or time"),
    ("to not a number", ["--to", "1995-01-01"], {}, "--to '1995-01-01' is not a number"),
    ("from after to", ["--from", "1996", "--to", "1995"], {}, "--from 1996 is after --to 1995"),
    ("no bars in range", ["--from", "2001", "--to", "2002"], {},
     "no bars from 2001 to 2002 (the file runs from 1991.5 to 1998.65)"),
]


@pytest.mark.parametrize("arguments, files, words", [case[1:] for case in BAD_INPUT],
                         ids=[case[0] for case in BAD_INPUT])
def test_bad_input_ends_with_one_error_line(tmp_path, arguments, files, words):
    for name, text in files.items():
        if isinstance(text, bytes):
            (tmp_path / name).write_bytes(text)
        else:
            (tmp_path / name).write_bytes(text.encode())
    output = tmp_path / "out.png"
    done = run_chart(*[str(a).format(tmp=tmp_path) for a in arguments], "--output", output,
                     cwd=tmp_path)
    assert done.returncode != 0
    assert "Traceback" not in done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert lines[0].startswith("chart.py: error: ")
    assert words.format(tmp=tmp_path) in lines[0]
    assert done.stdout == ""
    assert not output.exists()


def test_a_library_the_package_would_not_use_is_an_error(tmp_path):
    # A package with a bundled library (a wheel's layout) always loads that one: --library
    # naming another file must not pass silently.
    site = tmp_path / "site"
    bundled = package_in(site) / quorvil._library.library_file_names()[0]
    shutil.copy(quorvil.library_path(), bundled)
    companion = quorvil._library.library_file_names("quorvil_ext")[0]  # a wheel holds both
    shutil.copy(os.path.join(os.path.dirname(quorvil.library_path()), companion),
                bundled.parent / companion)
    other = tmp_path / "other-quorvil.so"
    shutil.copy(quorvil.library_path(), other)
    output = tmp_path / "out.png"
    done = run_chart("--library", other, "--output", output, cwd=tmp_path, PYTHONPATH=str(site))
    assert done.returncode != 0
    assert done.stderr.splitlines() == [
        "chart.py: error: --library '%s' is not used: the quorvil package in %s loads the "
        "library it bundles, %s" % (other, bundled.parent, bundled)]
    assert not output.exists()


OUTPUTS = [
    # (--output relative to the scratch directory, the format the file must have)
    ("plain.png", PNG_SIGNATURE),
    ("no-extension", PNG_SIGNATURE),  # written as PNG, at exactly that name
    ("vector.svg", b"<?xml"),
    ("print.PDF", b"%PDF"),
    ("new/dir/deep.png", PNG_SIGNATURE),
]


@pytest.mark.parametrize("name, signature", OUTPUTS, ids=[case[0] for case in OUTPUTS])
def test_output_is_the_path_it_names(tmp_path, name, signature):
    small = tmp_path / "small.csv"
    small.write_text("".join(DATA.read_text().splitlines(True)[:200]))
    done = run_chart("--output", name, small, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "wrote %s\n" % name
    assert (tmp_path / name).read_bytes().startswith(signature)
    leftovers = [p.name for p in (tmp_path / name).parent.iterdir() if p.name.startswith(".")]
    assert leftovers == []


BAD_OUTPUTS = [
    ("directory", "{tmp}/pictures", "--output '{tmp}/pictures' is a directory"),
    ("unknown format", "{tmp}/x.foo", "unknown picture format '.foo'; the name may end in"),
    ("unwritable place", "/proc/quorvil.png", "cannot write '/proc/quorvil.png'"),
]


@pytest.mark.parametrize("output, words", [case[1:] for case in BAD_OUTPUTS],
                         ids=[case[0] for case in BAD_OUTPUTS])
def test_bad_output_ends_with_one_error_line(tmp_path, output, words):
    (tmp_path / "pictures").mkdir()
    before = sorted(p.name for p in tmp_path.rglob("*"))
    done = run_chart("--output", output.format(tmp=tmp_path), cwd=tmp_path)
    assert done.returncode != 0 and done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("chart.py: error: "), done.stderr
    assert words.format(tmp=tmp_path) in lines[0]
    assert sorted(p.name for p in tmp_path.rglob("*")) == before


def test_a_price_file_with_a_quoted_header_and_dates():
    # tests/demo/prices.csv: Close holds the first 261 DAX closes of the bundled data, so the
    # chart must read exactly the golden case's first 261 floats, and compute its outputs.
    chart = load_chart_module()
    prices, time_name = chart.read_prices(str(PRICES), "close")  # ignoring case
    assert time_name == "Date" and prices.name == "Close"
    case = BY_NAME["eustock_dax_10_40"]
    assert_bits(series_of(case).view(np.uint32)[:261], prices.to_numpy(np.float32), "prices")
    assert str(prices.index.dtype) == "datetime64[ns]"
    assert str(prices.index[0].date()) == "1991-07-01" and prices.index[1].day == 2
    first, last = chart.bar_range(prices.index, "1991-08-01", "1991-08-31")
    assert (first, last) == (23, 44)  # 1991-08-01 is the 24th weekday from 1991-07-01
    assert chart.bar_range(prices.index, None, None) == (0, 260)


def test_time_columns_that_are_neither_dates_nor_numbers(tmp_path):
    chart = load_chart_module()
    path = tmp_path / "odd.csv"
    path.write_text("When,P\nMon early,1\nMon late,2\nTue,3\nWed,4\n")
    prices, _ = chart.read_prices(str(path), "P")
    assert list(prices.index) == ["Mon early", "Mon late", "Tue", "Wed"]
    assert chart.bar_range(prices.index, "1", "2") == (1, 2)  # bar numbers then


def test_decimation_keeps_each_columns_extremes():
    # What is drawn for a long range: per column of bars its lowest and highest value, checked
    # against a plain loop; NaN bars ignored unless a column holds nothing else.
    chart = load_chart_module()
    rng = np.random.default_rng(5)
    values = rng.normal(size=10_007)
    values[100:300] = np.nan
    x = np.arange(values.size)
    xe, low, high = chart.envelope(x, values, 50)
    per = -(-values.size // 50)
    assert per == 201 and xe.size == 50
    for column in range(xe.size):
        bars = values[column * per:(column + 1) * per]
        assert xe[column] == column * per
        assert low[column] == np.nanmin(bars) and high[column] == np.nanmax(bars)
    few = np.arange(90.0)
    assert chart.envelope(few, few, 50)[1] is few  # few enough bars: drawn as they are


def test_a_range_of_a_long_price_file_is_drawn(tmp_path):
    # Twenty years of minute-stamped bars, drawn whole and for one month: both pictures.
    stamps = pd.date_range("2001-01-02 09:30", periods=60_000, freq="7min")
    closes = 1000.0 * np.exp(np.cumsum(np.random.default_rng(3).normal(0, 0.001, stamps.size)))
    path = tmp_path / "minutes.csv"
    pd.DataFrame({"Date": stamps.strftime("%Y-%m-%d %H:%M"), "Close": closes.round(2)}).to_csv(
        path, index=False, quoting=1)
    whole = run_chart("--column", "Close", path, "--output", "whole.png", cwd=tmp_path)
    month = run_chart("--column", "Close", "--from", "2001-03-01", "--to", "2001-03-31 23:59",
                      path, "--output", "month.png", cwd=tmp_path)
    for done, name in ((whole, "whole.png"), (month, "month.png")):
        assert done.returncode == 0, done.stderr
        assert png_size(tmp_path / name)[0] >= 1200


def test_reading_in_chunks(tmp_path):
    # The file is read a chunk of rows at a time: small chunks here. Dates throughout give dates;
    # a time column that stops being numbers after the first chunk is read again as text.
    chart = load_chart_module()
    chart.CHUNK_ROWS = 4
    closes = ["1628.75", "1613.63", "1606.51", "1621.04", "1618.16", "1610.61", "1575.16",
              "1605.92", "1590.62", "1603.1", "1611.7"]
    days = ["1991-07-%02d" % (i + 1) for i in range(len(closes))]
    dated = tmp_path / "dated.csv"
    dated.write_text("Date,Close\n" + "".join("%s,%s\n" % row for row in zip(days, closes)))
    prices, _ = chart.read_prices(str(dated), "Close")
    assert list(prices.index.strftime("%Y-%m-%d")) == days
    assert prices.tolist() == [float(c) for c in closes]
    times = ["1", "2", "3", "4", "5", "6x", "7", "8", "9", "10", "11"]
    mixed = tmp_path / "mixed.csv"
    mixed.write_text("t,Close\n" + "".join("%s,%s\n" % row for row in zip(times, closes)))
    prices, _ = chart.read_prices(str(mixed), "Close")
    assert list(prices.index) == times
    assert prices.tolist() == [float(c) for c in closes]


def test_a_nul_byte_after_quoted_rows(tmp_path):
    # Rows are checked a chunk of bytes at a time, record by record from the first quote on: a
    # NUL byte chunks after the first quote is still found (small chunks here).
    chart = load_chart_module()
    chart.CHUNK = 16
    path = tmp_path / "late.csv"
    path.write_bytes(b'year,DAX\n"1",10\n2,11\n3,12\n4,13\n5,1\x004\n6,15\n')
    with pytest.raises(chart.ChartError, match="late.csv:6: the file holds a NUL byte"):
        chart.read_prices(str(path), "DAX")
