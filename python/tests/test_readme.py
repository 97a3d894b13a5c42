"""The README's Python section and the Python guide as a new user reads them: the install steps
in a working order (the same in both), a wheel named the way the build names them, the three
lines of use giving the golden bits, and the guide's DataFrame example running on the bundled
data. (tests/docs runs every block of both; these check what the blocks compute.)"""

from __future__ import annotations

import re

import numpy as np

import quorvil
from support import BY_NAME, REPOSITORY, assert_bits, expected_result

SECTION = re.search(r"^## For Python users\n(.*?)^## ",
                    (REPOSITORY / "README.md").read_text(), re.M | re.S).group(1)
BLOCKS = re.findall(r"^```(\w*)\n(.*?)^```$", SECTION, re.M | re.S)
GUIDE_BLOCKS = re.findall(r"^```(\w*)\n(.*?)^```$",
                          (REPOSITORY / "docs" / "python.md").read_text(), re.M | re.S)


def words_of_commands(code: str) -> list:
    return [line.split("#")[0].split() for line in code.splitlines()]


def test_the_section_opens_with_the_install_steps_in_a_working_order():
    # What a new user on Debian 12 types: what the wheel needs, the wheel of this machine, a
    # venv (Debian's pip installs nowhere else), then pip install of the wheel built.
    kind, first = BLOCKS[0]
    assert kind == "sh"
    commands = words_of_commands(first)
    assert commands[0] == ["bash", "scripts/install-deps.sh", "wheel"], first
    assert commands[1] == ["bash", "scripts/build-wheels.sh", "--native"], first
    assert commands[2][:3] == ["/usr/bin/python3", "-m", "venv"], first
    venv = commands[2][-1]
    assert commands[3][:2] == ["%s/bin/pip" % venv, "install"] and len(commands[3]) == 3, first
    assert re.fullmatch(r"dist/quorvil-[0-9.]+-py3-none-[a-z0-9_.]+\.whl", commands[3][2]), first
    assert len(commands) == 4


def test_the_guide_gives_the_same_install_steps():
    install = next(code for kind, code in GUIDE_BLOCKS if kind == "sh" and "build-wheels" in code)
    assert words_of_commands(install) == words_of_commands(BLOCKS[0][1]), install


def test_the_grid_example_reads_the_bundled_data(monkeypatch):
    # The guide's DataFrame example runs on data/eustockmarkets.csv as written: each column is
    # that column computed alone.
    block = next(code for kind, code in GUIDE_BLOCKS
                 if kind == "python" and "quorvil.grid" in code)
    monkeypatch.chdir(REPOSITORY)
    scope: dict = {}
    exec(compile(block, "docs/python.md", "exec"), scope)
    assert scope["quorvil"] is quorvil  # the package under test, not another one
    closes, indicator = scope["closes"], scope["indicator"]
    assert list(closes.columns) == ["DAX", "SMI", "CAC", "FTSE"]
    for name in closes.columns:
        alone = quorvil.compute(closes[name].to_numpy(), 10, 40)
        assert_bits(np.asarray(alone).view(np.uint32), indicator[name].to_numpy(), name)
    assert_bits(np.asarray(scope["sweep"][(10, 40)]).view(np.uint32),
                indicator["DAX"].to_numpy(), "the sweep's (10, 40)")
    dax = BY_NAME["eustock_dax_10_40"]
    assert_bits(expected_result(dax)[3:], indicator["DAX"].to_numpy()[3:], "DAX, golden")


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

