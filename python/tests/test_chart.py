"""examples/chart.py: the picture of the bundled data, and bad input ending in one error line."""

from __future__ import annotations

import importlib.util
import os
import shutil
import subprocess
import sys

import numpy as np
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


BAD_INPUT = [
    # (name, arguments with {tmp} for the scratch directory, files to create, words)
    ("missing file", ["{tmp}/nowhere.csv"], {}, "cannot open '{tmp}/nowhere.csv'"),
    ("a directory", ["{tmp}"], {}, "cannot open"),
    ("unknown column", ["--column", "NIKKEI"], {}, "has no price column 'NIKKEI'"),
    ("the time column", ["--column", "year"], {}, "has no price column 'year'"),
    ("empty file", ["{tmp}/empty.csv"], {"empty.csv": ""}, "is empty"),
    ("header only", ["{tmp}/header.csv"], {"header.csv": "year,DAX\n"}, "has no rows of data"),
    ("not a number", ["{tmp}/text.csv"], {"text.csv": "year,DAX\n1,10\n2,n/a\n3,12\n"},
     "text.csv:3: 'DAX' value 'n/a' is not a number"),
    ("missing value", ["{tmp}/gap.csv"], {"gap.csv": "year,DAX\n1,10\n2,\n3,12\n"},
     "gap.csv:3: 'DAX' value '' is not a number"),
    ("value beyond float32", ["{tmp}/huge.csv"], {"huge.csv": "year,DAX\n1,10\n2,1e39\n"},
     "beyond the float32 range"),
    ("period not an integer", ["--smooth", "ten"], {}, "'ten' is not an integer"),
    ("period a fraction", ["--high-pass", "40.5"], {}, "'40.5' is not an integer"),
    ("period too large", ["--smooth", "2147483648"], {}, "does not fit a 32-bit integer"),
    ("option without value", ["--column"], {}, "expected one argument"),
    ("unknown option", ["--colour", "red"], {}, "unrecognized arguments: --colour"),
    ("missing library", ["--library", "{tmp}/no-such-library.so"], {}, "no such file"),
]


@pytest.mark.parametrize("arguments, files, words", [case[1:] for case in BAD_INPUT],
                         ids=[case[0] for case in BAD_INPUT])
def test_bad_input_ends_with_one_error_line(tmp_path, arguments, files, words):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    output = tmp_path / "out.png"
    done = run_chart(*[a.format(tmp=tmp_path) for a in arguments], "--output", output,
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
    other = tmp_path / "other-quorvil.so"
    shutil.copy(quorvil.library_path(), other)
    output = tmp_path / "out.png"
    done = run_chart("--library", other, "--output", output, cwd=tmp_path, PYTHONPATH=str(site))
    assert done.returncode != 0
    assert done.stderr.splitlines() == [
        "chart.py: error: --library '%s' is not used: the quorvil package in %s loads the "
        "library it bundles, %s" % (other, bundled.parent, bundled)]
    assert not output.exists()
