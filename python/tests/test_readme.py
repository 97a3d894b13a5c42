"""The README's Python section as a new user reads it: its install line names a wheel the way
the build names them, and its three lines of use run and give the golden bits."""

from __future__ import annotations

import re

import numpy as np

import quorvil
from support import BY_NAME, REPOSITORY, assert_bits, expected_result

SECTION = re.search(r"^## For Python users\n(.*?)^## ",
                    (REPOSITORY / "README.md").read_text(), re.M | re.S).group(1)
BLOCKS = re.findall(r"^```(\w*)\n(.*?)^```$", SECTION, re.M | re.S)


def test_the_section_opens_with_the_pip_install_of_a_wheel():
    kind, first = BLOCKS[0]
    assert kind == "sh"
    command = first.split("#")[0].split()
    assert command[:2] == ["pip", "install"] and len(command) == 3, first
    assert re.fullmatch(r"dist/quorvil-[0-9.]+-py3-none-[a-z0-9_.]+\.whl", command[2]), first


def test_the_three_lines_of_use_give_the_golden_bits(monkeypatch):
    kind, code = BLOCKS[1]
    assert kind == "python" and len(code.splitlines()) == 3, code
    monkeypatch.chdir(REPOSITORY)  # the README's paths are relative to the checkout's top
    scope: dict = {}
    exec(compile(code, "README.md", "exec"), scope)
    assert scope["quorvil"] is quorvil  # the package under test, not another one
    indicator = scope["indicator"]
    dax = BY_NAME["eustock_dax_10_40"]
    assert isinstance(indicator, np.ndarray) and indicator.shape == (dax.count,)
    assert np.isnan(indicator[:3]).all()
    assert_bits(expected_result(dax)[3:], indicator[3:], "the README's example")


def test_the_many_series_example_runs_on_the_bundled_data(monkeypatch):
    # The block of "Many series at once", after the block of "Compute" that imports pandas.
    blocks = [code for kind, code in BLOCKS if kind == "python"]
    compute_block = next(code for code in blocks if "pd.read_csv" in code and "[\"DAX\"]" in code)
    tables_block = next(code for code in blocks if "quorvil.grid" in code)
    monkeypatch.chdir(REPOSITORY)
    scope: dict = {}
    exec(compile(compute_block + tables_block, "README.md", "exec"), scope)
    closes = scope["closes"]
    assert list(closes.columns) == ["DAX", "SMI", "CAC", "FTSE"]
    assert scope["indicator"].shape == closes.shape
    assert scope["sweep"].shape == (len(closes), 9)
    dax = BY_NAME["eustock_dax_10_40"]
    assert_bits(expected_result(dax)[3:], scope["indicator"]["DAX"].to_numpy()[3:], "DAX")
    assert_bits(expected_result(dax)[3:], scope["sweep"][(10, 40)].to_numpy()[3:], "grid")
