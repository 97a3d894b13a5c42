"""How python/cmake/make_wheel.py tags a Linux wheel, from what objdump says the libraries need.

The build's own libraries show one answer (test_wheels checks it against their ELF headers).
Here a stand-in objdump reports chosen needs, so that every branch is taken, the manylinux2014
one too, and a wheel made with that tag is one that pip installs on this machine.
"""

from __future__ import annotations

import importlib.util
import json
import os
import stat
import subprocess
import sys
import venv
import zipfile
from pathlib import Path

import pytest

import quorvil
from support import PYTHON_DIR, REPOSITORY, declarations

MAKE_WHEEL = PYTHON_DIR / "cmake" / "make_wheel.py"


def load_make_wheel():
    found = importlib.util.spec_from_file_location("make_wheel", MAKE_WHEEL)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


make_wheel = load_make_wheel()

STAND_IN = r"""#!%s
import json, sys
flag, library = sys.argv[1], sys.argv[2]
needs = json.load(open(%r))[library.rsplit("/", 1)[-1]]
if flag == "-p":
    for name in needs["needed"]:
        print("  NEEDED               " + name)
else:
    for version, symbol in needs["symbols"]:
        print("0000000000000000      DF *UND*  0000000000000000 (%%s) %%s" %% (version, symbol))
"""


def stand_in_objdump(directory: Path, needs: dict) -> Path:
    """An objdump that reports needs[library file name] = {"needed": [...], "symbols": [...]}."""
    table = directory / "needs.json"
    table.write_text(json.dumps(needs))
    script = directory / "objdump"
    script.write_text(STAND_IN % (sys.executable, str(table)))
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return script


LIBC = ["libm.so.6", "libc.so.6"]
CASES = [
    # (id, architecture, needs of the first library, of the second, expected tag)
    ("glibc 2.2.5 only", "x86_64",
     {"needed": LIBC, "symbols": [["GLIBC_2.2.5", "cos"], ["GLIBC_2.2.5", "exp"]]},
     {"needed": [], "symbols": []},
     "manylinux_2_17_x86_64.manylinux2014_x86_64"),
    ("glibc 2.17 exactly", "aarch64",
     {"needed": LIBC + ["ld-linux-aarch64.so.1"], "symbols": [["GLIBC_2.17", "exp"]]},
     {"needed": LIBC, "symbols": [["GLIBC_2.17", "cos"]]},
     "manylinux_2_17_aarch64.manylinux2014_aarch64"),
    ("exp of glibc 2.29", "x86_64",
     {"needed": LIBC, "symbols": [["GLIBC_2.2.5", "cos"], ["GLIBC_2.29", "exp"]]},
     {"needed": [], "symbols": []}, "linux_x86_64"),
    ("the second library needs 2.18", "aarch64",
     {"needed": LIBC, "symbols": [["GLIBC_2.17", "exp"]]},
     {"needed": LIBC, "symbols": [["GLIBC_2.18", "__cxa_thread_atexit_impl"]]},
     "linux_aarch64"),
    ("a newer libstdc++", "x86_64",
     {"needed": LIBC + ["libstdc++.so.6"], "symbols": [["GLIBCXX_3.4.30", "_ZSt4cout"]]},
     {"needed": [], "symbols": []}, "linux_x86_64"),
    ("a library outside manylinux2014", "x86_64",
     {"needed": LIBC + ["libgomp.so.1"], "symbols": [["GLIBC_2.2.5", "cos"]]},
     {"needed": [], "symbols": []}, "linux_x86_64"),
    ("no manylinux2014 for the architecture", "riscv64",
     {"needed": LIBC, "symbols": [["GLIBC_2.27", "cos"]]},
     {"needed": [], "symbols": []}, "linux_riscv64"),
]


@pytest.mark.parametrize("arch, first, second, expected", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_the_tag_follows_the_needs(tmp_path, capsys, arch, first, second, expected):
    objdump = stand_in_objdump(tmp_path, {"libquorvil.so.1": first,
                                          "libquorvil_ext.so.1": second})
    libraries = [tmp_path / "libquorvil.so.1", tmp_path / "libquorvil_ext.so.1"]
    assert make_wheel.linux_tag(arch, str(objdump), libraries) == expected
    said = capsys.readouterr().out
    if expected.startswith("linux_"):
        assert "not manylinux2014" in said  # the build says what stood in the way
    else:
        assert "manylinux2014: the libraries need glibc" in said


@pytest.fixture(scope="module")
def libraries():
    core = Path(quorvil.library_path())
    companion = core.parent / quorvil._library.library_file_names("quorvil_ext")[0]
    if sys.platform != "linux" or not companion.exists():
        pytest.skip("needs the Linux libraries of this build")
    return core, companion


def test_a_manylinux_wheel_is_made_and_pip_takes_it(tmp_path, libraries):
    objdump = stand_in_objdump(tmp_path, {
        libraries[0].name: {"needed": LIBC, "symbols": [["GLIBC_2.2.5", "cos"]]},
        libraries[1].name: {"needed": [], "symbols": []}})
    version_file = tmp_path / "_version.py"
    version_file.write_text('__version__ = "1.2.3"\n')
    header_module = tmp_path / "_ext_header.py"
    header_module.write_text(declarations.module_text(
        (REPOSITORY / "include" / "quorvil_ext.h").read_text()))
    dist, stamp = tmp_path / "dist", tmp_path / "stamp"
    done = subprocess.run(
        [sys.executable, str(MAKE_WHEEL), "--source", str(PYTHON_DIR),
         "--version-file", str(version_file), "--header-module", str(header_module),
         "--license", str(REPOSITORY / "LICENSE"),
         "--readme", str(REPOSITORY / "README.md"), "--system", "Linux",
         "--processor", "x86_64", "--pointer-size", "8", "--objdump", str(objdump),
         "--library", str(libraries[0]), "libquorvil.so.1",
         "--library", str(libraries[1]), "libquorvil_ext.so.1",
         "--staging", str(tmp_path / "staging"), "--dist", str(dist), "--stamp", str(stamp)],
        capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    name = "quorvil-1.2.3-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"
    assert sorted(p.name for p in dist.iterdir()) == [name]
    assert stamp.read_text() == name + "\n"
    with zipfile.ZipFile(dist / name) as wheel:
        described = wheel.read("quorvil-1.2.3.dist-info/WHEEL").decode()
    assert sorted(line for line in described.splitlines() if line.startswith("Tag: ")) == [
        "Tag: py3-none-manylinux2014_x86_64", "Tag: py3-none-manylinux_2_17_x86_64"]

    if os.uname().machine != "x86_64":
        return
    environment = tmp_path / "venv"
    venv.create(environment, system_site_packages=True, with_pip=False)
    python = environment / "bin" / "python"
    # Debian's pip from the system site; --dry-run checks the tags against this machine.
    done = subprocess.run([str(python), "-m", "pip", "install", "--dry-run", "--no-index",
                           "--no-deps", "--disable-pip-version-check", str(dist / name)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Would install quorvil-1.2.3" in done.stdout
