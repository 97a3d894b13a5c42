"""examples/chart.py: the picture of the bundled data, and bad input ending in one error line."""

from __future__ import annotations

import importlib.util
import os
from pathlib import Path
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quorvil
from support import (BY_NAME, REPOSITORY, assert_bits, expected_result, fake_checkout, package_in,
                     series_of)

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
    bars = chart.read_prices(str(DATA), "DAX")
    case = BY_NAME["eustock_dax_10_40"]
    assert bars.time_name == "year" and bars.name == "DAX" and bars.kind == "number"
    assert_bits(series_of(case).view(np.uint32), bars.prices, "prices")
    assert bars.times[0] == pytest.approx(1991.496154)
    indicator = chart.indicator_of(bars, 10, 40, "skip")
    assert_bits(expected_result(case)[3:], indicator[3:], "indicator")


PRICES = REPOSITORY / "tests" / "demo" / "prices.csv"  # quoted Date,Open,...,Volume header, CRLF
HEADER = '"Date","Open","High","Low","Close","Volume"\r\n'
ROW = "1991-07-%02d,1628.75,1628.75,1628.75,%s,20000000\r\n"

# Bad files are in the table of tests/demo/test_csv_rules.py, which runs each through the chart
# and the demo host; here, the chart's own options.
BAD_INPUT = [
    # (name, arguments with {tmp} for the scratch directory, files to create, words)
    ("smoothing period 0", ["--smooth", "0"], {}, "smoothing period 0 is below 1"),
    ("smoothing period -5", ["--smooth", "-5"], {}, "smoothing period -5 is below 1"),
    ("high-pass period 0", ["--high-pass", "0"], {}, "high-pass period 0 is below 1"),
    ("period not an integer", ["--smooth", "ten"], {}, "smoothing period 'ten' is not an integer"),
    ("period a fraction", ["--high-pass", "40.5"], {}, "'40.5' is not an integer"),
    ("period too large", ["--smooth", "2147483648"], {}, "does not fit a 32-bit integer"),
    ("option without value", ["--column"], {}, "expected one argument"),
    ("unknown option", ["--colour", "red"], {}, "unrecognized arguments: --colour"),
    ("unknown policy", ["--missing", "drop"], {}, "argument --missing: invalid choice: 'drop'"),
    ("missing library", ["--library", "{tmp}/no-such-library.so"], {}, "no such file"),
    ("missing demo host", ["--demo", "{tmp}/no-such-demo"], {},
     "--demo '{tmp}/no-such-demo': no such file"),
    ("from not a date", ["--column", "Close", "--from", "soon", PRICES], {},
     "--from 'soon' is not a date or time"),
    ("to not a number", ["--to", "1995-01-01"], {}, "--to '1995-01-01' is not a number"),
    ("from after to", ["--from", "1996", "--to", "1995"], {}, "--from 1996 is after --to 1995"),
    ("no bars in range", ["--from", "2001", "--to", "2002"], {},
     "no bars from 2001 to 2002 (the file runs from 1991.5 to 1998.65)"),
    ("a bad file", ["{tmp}/text.csv"], {"text.csv": "year,DAX\n1,10\n2,n/a\n3,12\n"},
     "text.csv:3: 'DAX' value 'n/a' is not a number"),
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
    bars = chart.read_prices(str(PRICES), "close")  # ignoring case
    assert bars.time_name == "Date" and bars.name == "Close" and bars.kind == "date"
    case = BY_NAME["eustock_dax_10_40"]
    assert_bits(series_of(case).view(np.uint32)[:261], bars.prices, "prices")
    assert str(bars.times.dtype) == "datetime64[us]"
    assert str(bars.times[0]) == "1991-07-01T00:00:00.000000" and bars.text is None
    first, last = chart.bar_range(bars, "1991-08-01", "1991-08-31")
    assert (first, last) == (23, 44)  # 1991-08-01 is the 24th weekday from 1991-07-01
    assert chart.bar_range(bars, None, None) == (0, 260)


def test_time_columns_that_are_neither_dates_nor_numbers(tmp_path):
    chart = load_chart_module()
    path = tmp_path / "odd.csv"
    path.write_text("When,P\nMon early,1\nMon late,2\nTue,3\nWed,4\n")
    bars = chart.read_prices(str(path), "P")
    assert bars.kind == "text" and list(bars.text) == ["Mon early", "Mon late", "Tue", "Wed"]
    assert chart.bar_range(bars, "1", "2") == (1, 2)  # bar numbers then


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


def test_times_that_stop_being_numbers_are_text(tmp_path):
    # Dates throughout give dates; a time column that stops being numbers after some rows is
    # text throughout, its rows kept as written.
    chart = load_chart_module()
    closes = ["1628.75", "1613.63", "1606.51", "1621.04", "1618.16", "1610.61", "1575.16",
              "1605.92", "1590.62", "1603.1", "1611.7"]
    days = ["1991-07-%02d" % (i + 1) for i in range(len(closes))]
    dated = tmp_path / "dated.csv"
    dated.write_text("Date,Close\n" + "".join("%s,%s\n" % row for row in zip(days, closes)))
    bars = chart.read_prices(str(dated), "Close")
    assert bars.kind == "date"
    assert [str(t)[:10] for t in bars.times] == days
    assert bars.prices.tolist() == [float(np.float32(c)) for c in closes]
    times = ["1", "2", "3", "4", "5", "6x", "7", "8", "9", "10", "11"]
    mixed = tmp_path / "mixed.csv"
    mixed.write_text("t,Close\n" + "".join("%s,%s\n" % row for row in zip(times, closes)))
    bars = chart.read_prices(str(mixed), "Close")
    assert bars.kind == "text" and list(bars.text) == times
    assert bars.prices.tolist() == [float(np.float32(c)) for c in closes]


def test_reading_the_demos_output_in_chunks(tmp_path):
    # The demo's output is read a chunk of lines at a time (small chunks here): the same bars,
    # whatever the chunks; an output with quotes (a time that holds the delimiter) goes through
    # the csv module.
    chart = load_chart_module()
    whole = chart.read_prices(str(PRICES), "Close")
    chart.OUTPUT_CHUNK = 100
    chunked = chart.read_prices(str(PRICES), "Close")
    assert_bits(whole.prices.view(np.uint32), chunked.prices, "prices")
    assert (whole.times == chunked.times).all() and len(chunked) == 261
    quoted = tmp_path / "quoted.csv"
    quoted.write_text('When,P\n"a, b",1\nc,2\n"d\ne",3\n')
    bars = chart.read_prices(str(quoted), "P")
    assert list(bars.text) == ["a, b", "c", "d\ne"] and bars.prices.tolist() == [1.0, 2.0, 3.0]


def test_a_text_that_double_rounding_would_miss():
    # 7.038531e-26 is the shortest text of the float 0x15ae43fd, but read as a double and then
    # rounded to a float it becomes 0x15ae43fe: the chart reads the demo's prices exactly.
    chart = load_chart_module()
    texts = np.array(["7.038531e-26", "-7.038531e-26", "1628.75", "", "1e-45", "inf"],
                     dtype=object)
    got = chart.exact_float32(texts).view(np.uint32)
    assert [hex(b) for b in got[[0, 1, 2, 4, 5]]] == [
        "0x15ae43fd", "0x95ae43fd", hex(np.float32(1628.75).view(np.uint32)), "0x1",
        "0x7f800000"]
    assert np.isnan(got.view(np.float32)[3])


# ----------------------------------------------------------------------------------------------
# The pictures, read back from the figure's artists.

def reference_indicator(bars, smooth=10, high_pass=40):
    """Quorvil over the bars with a price, in time order, put back on their bars."""
    where = np.flatnonzero(bars.present)
    result = np.full(len(bars), np.nan, dtype=np.float32)
    values = np.asarray(quorvil.compute(bars.prices[where], smooth, high_pass))
    result[where[3:]] = values[3:]
    return result


def figure_of(tmp_path, text, column="Close", start=None, end=None):
    chart = load_chart_module()
    path = tmp_path / "prices.csv"
    path.write_text(text)
    bars = chart.read_prices(str(path), column)
    first, last = chart.bar_range(bars, start, end)
    indicator = chart.indicator_of(bars, 10, 40, "skip")
    assert_bits(reference_indicator(bars).view(np.uint32), indicator, "indicator")
    figure = chart.draw(bars, indicator, first, last, path.name, 10, 40)
    return chart, bars, indicator, figure


def artist(figure, gid):
    found = [a for axes in figure.axes for a in axes.get_children() if a.get_gid() == gid]
    assert found, "no artist %s" % gid
    return found[0]


def has_artist(figure, gid):
    return any(a.get_gid() == gid for axes in figure.axes for a in axes.get_children())


def tick_labels(figure):
    return [t.get_text() for t in figure.axes[1].get_xticklabels()]


def daily_file(count, start="2024-01-02", prices=None):
    days = np.datetime64(start) + np.arange(count)
    values = prices if prices is not None else 100 + np.cumsum(
        np.random.default_rng(count).normal(0, 1, count)).round(2)
    return "Date,Close\n" + "".join("%s,%s\n" % (d, v) for d, v in zip(days, values))


def test_a_three_bar_file_says_what_is_missing(tmp_path):
    chart, bars, indicator, figure = figure_of(tmp_path, daily_file(3))
    note = artist(figure, "too-few-bars").get_text()
    assert "Only 3 bars with a price" in note and "at least 4 bars" in note
    assert "Chart a longer file" in note
    assert tick_labels(figure) == ["2024-01-02", "2024-01-03", "2024-01-04"]  # days, not hours
    line = artist(figure, "price")
    assert_bits(bars.prices.view(np.uint32), line.get_ydata(), "price line")
    assert np.isnan(indicator).all()


def test_a_file_shorter_than_the_settling_length_says_so(tmp_path):
    chart, bars, indicator, figure = figure_of(tmp_path, daily_file(500))
    settling = quorvil.settling_bars(10, 40)
    note = artist(figure, "settling-note").get_text()
    assert ("All 500 bars with a price are shaded" in note and "needs %d bars" % settling in note
            and "or use shorter periods" in note)
    shaded = artist(figure, "settling").get_xy()
    assert min(p[0] for p in shaded) == -0.5 and max(p[0] for p in shaded) == 499.5
    line = artist(figure, "indicator")
    assert_bits(indicator.view(np.uint32), line.get_ydata(), "indicator line")
    assert list(line.get_xdata()) == list(range(500))
    assert not has_artist(figure, "too-few-bars")


def test_a_long_file_draws_the_oscillator_as_a_band(tmp_path):
    # More bars than pixel columns: each column's lowest and highest indicator value, which
    # are the oscillator's own range there (not only its excursions beyond +-1).
    chart, bars, indicator, figure = figure_of(tmp_path, daily_file(12_000, "1980-01-01"))
    assert not has_artist(figure, "indicator") and not has_artist(figure, "settling-note")
    per = -(-len(bars) // chart.PIXEL_COLUMNS)
    vertices = artist(figure, "indicator-band").get_paths()[0].vertices
    by_x = {}
    for x, y in vertices:
        by_x.setdefault(float(x), set()).add(float(y))
    checked = inside = 0
    for start in range(per, len(bars), per):
        values = indicator[start:start + per].astype(np.float64)
        low, high = np.nanmin(values), np.nanmax(values)
        assert {low, high} <= by_x[float(start)], start
        checked += 1
        inside += -1.0 < low and high < 1.0  # no excursion beyond +-1 there, drawn all the same
    assert checked == len(by_x) - 2 and inside > 100
    labels = tick_labels(figure)
    assert labels[0] == "1980" and all(len(label) == 4 for label in labels)


def test_intraday_bars_leave_out_the_closed_hours(tmp_path):
    # Three trading days of minute bars: one bar per step of the axis, nights taking no room,
    # labels at each day's first bar.
    stamps = [d + pd.Timedelta(minutes=m) for d in pd.to_datetime(
        ["2024-01-02 09:30", "2024-01-03 09:30", "2024-01-04 09:30"]) for m in range(390)]
    prices = 100 + np.cumsum(np.random.default_rng(1).normal(0, 0.1, len(stamps))).round(2)
    text = "Date,Close\n" + "".join("%s,%s\n" % (t.strftime("%Y-%m-%d %H:%M"), p)
                                    for t, p in zip(stamps, prices))
    chart, bars, indicator, figure = figure_of(tmp_path, text)
    line = artist(figure, "indicator")
    assert list(line.get_xdata()) == list(range(len(stamps)))
    ticks = dict(zip(figure.axes[1].get_xticks(), tick_labels(figure)))
    for day, position in (("2024-01-02", 0), ("2024-01-03", 390), ("2024-01-04", 780)):
        assert ticks[position] == day + " 09:30"
    assert "12:00" in ticks.values()


def test_newest_first_and_missing_rows_are_drawn_oldest_first(tmp_path):
    # A newest-first file with rows without a price: drawn left to right from the oldest bar,
    # the indicator that of the rows with a price in time order, the lines running across the
    # rows left out.
    values = [str(v) for v in (100 + np.cumsum(np.random.default_rng(2).normal(0, 1, 900)))
              .round(2)]
    for i in (0, 17, 400, 401, 899):
        values[i] = ["", "null", "NaN", "", "null"][(0, 17, 400, 401, 899).index(i)]
    oldest_first = daily_file(900, "2001-01-01", values)
    lines = oldest_first.splitlines(True)
    chart, bars, indicator, figure = figure_of(tmp_path, lines[0] + "".join(reversed(lines[1:])))
    assert bars.descending and str(bars.times[0])[:10] == "2001-01-01"
    assert bars.present.sum() == 895
    line = artist(figure, "indicator")
    given = np.flatnonzero(bars.present)
    assert list(line.get_xdata()) == list(given)
    assert_bits(reference_indicator(bars)[given].view(np.uint32), line.get_ydata(), "indicator")
    assert tick_labels(figure)[0].startswith("2001")
    assert "newest first" in figure.texts[-1].get_text()


def test_dates_far_from_today_are_drawn_as_they_are(tmp_path):
    # 1500-01-01 is outside what a nanosecond clock holds; it is drawn as 1500, not 2084.
    chart, bars, indicator, figure = figure_of(tmp_path, daily_file(40, "1500-01-01"))
    assert str(bars.times[0]).startswith("1500-01-01")
    assert all(label.startswith("1500-") for label in tick_labels(figure))


def test_the_picture_says_it_in_an_svg(tmp_path):
    # The same words in the file the script writes.
    path = tmp_path / "short.csv"
    path.write_text(daily_file(2))
    done = run_chart("--column", "Close", path, "--output", "short.svg", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    svg = (tmp_path / "short.svg").read_text()
    start = svg.index('id="too-few-bars"')
    assert "Only 2 bars with a price" in svg[start:start + 400]


def test_the_library_the_demo_built_is_found(tmp_path):
    # scripts/demo.sh builds into build/demo only: in a checkout with nothing else built the
    # chart finds its library (and its demo host) there.
    system = subprocess.run([sys.executable, "-c", "import ctypes, sys; ctypes.CDLL(sys.argv[1])",
                             quorvil._library.library_file_names()[0]], capture_output=True)
    if system.returncode == 0:
        pytest.skip("the system's library search finds a Quorvil library")
    python = fake_checkout(tmp_path)
    (tmp_path / "examples").mkdir()
    shutil.copy(CHART, tmp_path / "examples" / "chart.py")
    (tmp_path / "build" / "demo" / "src").mkdir(parents=True)
    (tmp_path / "build" / "demo" / "examples").mkdir()
    library = tmp_path / "build" / "demo" / "src" / quorvil._library.library_file_names()[0]
    shutil.copy(quorvil.library_path(), library)
    for name in quorvil._library.library_file_names("quorvil_ext"):
        beside = Path(quorvil.library_path()).parent / name
        if beside.exists():
            shutil.copy(beside, library.parent / name)
    demo = Path(os.environ.get("QUORVIL_DEMO") or load_chart_module().find_demo(None))
    shutil.copy(demo, tmp_path / "build" / "demo" / "examples" / "quorvil-demo")
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVIL_LIBRARY", "QUORVIL_DEMO")}
    env.update(PYTHONPATH=str(python), MPLCONFIGDIR=str(MATPLOTLIB_HOME))
    done = subprocess.run([sys.executable, str(tmp_path / "examples" / "chart.py"), DATA,
                           "--output", "dax.png"], cwd=tmp_path, env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert png_size(tmp_path / "dax.png")[0] >= 1200
    for name in quorvil._library.library_file_names():
        (library.parent / name).unlink(missing_ok=True)
    failed = subprocess.run([sys.executable, str(tmp_path / "examples" / "chart.py"), DATA,
                             "--output", "dax.png"], cwd=tmp_path, env=env,
                            capture_output=True, text=True)
    assert failed.returncode == 1
    assert failed.stderr.startswith("chart.py: error: could not load the Quorvil library; looked "
                                    "in: ") and "the demo build: %s" % library in failed.stderr
