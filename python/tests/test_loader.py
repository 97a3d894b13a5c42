"""Where the package looks for the library, in which order, and what it says when it fails.

Each case lays out a copy of the package in a scratch directory, with the library (or a broken
file in its place) where the case needs it, and imports it in a fresh interpreter.
"""

from __future__ import annotations

import ctypes.util
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy.core._multiarray_umath as numpy_extension
import pytest

import quorvil
from support import fake_checkout, package_in

NAMES = quorvil._library.library_file_names()
VERSIONED = NAMES[0]

PROBE = r"""
import json, quorvil
try:
    path = quorvil.library_path()
    # Quorvil() of the library that was found, alone: the policy that needs no quorvil_ext.
    quorvil.compute([0.0, 0.0, 0.0, 1.0], 10, 40, missing="propagate")
    maps = [l.split()[-1] for l in open("/proc/self/maps") if "quorvil" in l and "/" in l]
    print(json.dumps({"path": path, "mapped": sorted(set(maps))}))
except quorvil.LibraryNotFoundError as error:
    print(json.dumps({"error": str(error), "searched": list(error.searched),
                      "os_error": isinstance(error, OSError)}))
"""


@pytest.fixture(scope="module")
def library():
    """The library under test (the one the suites load)."""
    path = Path(quorvil.library_path())
    if not path.is_absolute():
        pytest.skip("the library under test was found by name; set QUORVIL_LIBRARY")
    return path


def probe(pythonpath: Path, **environment):
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUORVIL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update({k: str(v) for k, v in environment.items()})
    env["PYTHONPATH"] = str(pythonpath)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    done = subprocess.run([sys.executable, "-c", PROBE], cwd=str(pythonpath), env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def place(library: Path, directory: Path, name: str = VERSIONED) -> Path:
    directory.mkdir(parents=True, exist_ok=True)
    shutil.copy(library, directory / name)
    return directory / name


def broken(directory: Path, name: str = VERSIONED) -> Path:
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_text("not a shared library\n")
    return directory / name


def test_environment_variable_wins_over_everything_but_a_bundled_library(tmp_path, library):
    python_dir = fake_checkout(tmp_path)
    (python_dir / "quorvil" / "_installed.py").write_text('LIBRARY_DIR = "../../lib"\n')
    place(library, tmp_path / "lib")
    place(library, tmp_path / "build" / "release" / "src")
    chosen = place(library, tmp_path / "elsewhere", "custom-quorvil-build.so")
    found = probe(python_dir, QUORVIL_LIBRARY=chosen, LD_LIBRARY_PATH=tmp_path / "lib")
    assert found["path"] == str(chosen)
    assert found["mapped"] == [str(chosen)]


def test_a_bundled_library_wins_over_the_environment_variable(tmp_path, library):
    # A wheel's package directory holds its own library; a QUORVIL_LIBRARY left over from
    # another setup does not replace it.
    package = package_in(tmp_path)
    bundled = place(library, package)
    other = place(library, tmp_path / "elsewhere", "custom-quorvil-build.so")
    found = probe(tmp_path, QUORVIL_LIBRARY=other)
    assert found["path"] == str(bundled)
    assert found["mapped"] == [str(bundled)]


def bundled_misses(package: Path):
    return ["bundled in the package: %s: no such file" % (package / name) for name in NAMES]


@pytest.mark.parametrize("make, words", [
    (lambda d, lib: d / "missing.so", "no such file"),
    (lambda d, lib: broken(d / "bad"), "could not be loaded"),
    (lambda d, lib: Path(numpy_extension.__file__), "has no function Quorvil"),
], ids=["missing", "not-a-library", "no-Quorvil-export"])
def test_a_wrong_environment_variable_is_reported_not_bypassed(tmp_path, library, make, words):
    python_dir = fake_checkout(tmp_path)
    place(library, tmp_path / "build" / "release" / "src")  # found, were the setting ignored
    target = make(tmp_path, library)
    failed = probe(python_dir, QUORVIL_LIBRARY=target)
    # The package directory first (nothing there), then the setting alone.
    assert failed["searched"][:-1] == bundled_misses(python_dir / "quorvil")
    assert failed["searched"][-1].startswith("QUORVIL_LIBRARY=%s: " % target)
    assert words in failed["searched"][-1]
    assert "QUORVIL_LIBRARY" in failed["error"].splitlines()[-1]  # the advice


def test_a_broken_bundled_library_is_reported_and_the_environment_variable_used(tmp_path,
                                                                                library):
    package = package_in(tmp_path)
    bad = broken(package)
    chosen = place(library, tmp_path / "elsewhere", "custom-quorvil-build.so")
    assert probe(tmp_path, QUORVIL_LIBRARY=chosen)["path"] == str(chosen)
    failed = probe(tmp_path, QUORVIL_LIBRARY=tmp_path / "missing.so")
    assert failed["searched"][0].startswith("bundled in the package: %s: could not be loaded"
                                            % bad)
    assert failed["searched"][-1] == "QUORVIL_LIBRARY=%s: no such file" % (tmp_path /
                                                                           "missing.so")


def test_beside_the_package(tmp_path, library):
    package = package_in(tmp_path)
    expected = place(library, package)
    assert probe(tmp_path)["path"] == str(expected)


def test_installed_library_directory(tmp_path, library):
    # The layout CMake's install makes: the package records where the library went.
    site = tmp_path / "lib" / "python3" / "dist-packages"
    package = package_in(site)
    (package / "_installed.py").write_text('LIBRARY_DIR = "../../../x86_64-linux-gnu"\n')
    expected = place(library, tmp_path / "lib" / "x86_64-linux-gnu")
    found = probe(site)
    assert found["path"] == str(expected)


def test_build_tree_of_a_checkout(tmp_path, library):
    python_dir = fake_checkout(tmp_path)
    expected = place(library, tmp_path / "build" / "release" / "src")
    place(library, tmp_path / "build" / "src")  # second in line
    assert probe(python_dir)["path"] == str(expected)


def test_build_tree_of_a_plain_cmake_build(tmp_path, library):
    python_dir = fake_checkout(tmp_path)
    expected = place(library, tmp_path / "build" / "src", NAMES[-1])  # unversioned name
    assert probe(python_dir)["path"] == str(expected)


def test_beside_the_package_comes_before_the_build_tree(tmp_path, library):
    python_dir = fake_checkout(tmp_path)
    place(library, tmp_path / "build" / "release" / "src")
    expected = place(library, python_dir / "quorvil")
    assert probe(python_dir)["path"] == str(expected)


def test_a_broken_file_is_reported_and_the_search_goes_on(tmp_path, library):
    python_dir = fake_checkout(tmp_path)
    bad = broken(python_dir / "quorvil")
    expected = place(library, tmp_path / "build" / "release" / "src")
    assert probe(python_dir)["path"] == str(expected)
    # And when nothing else loads, the broken file is named with the reason.
    os.remove(expected)
    failed = probe(python_dir)
    assert any(line.startswith("bundled in the package: %s: could not be loaded" % bad)
               for line in failed["searched"])


def test_system_library_search(tmp_path, library):
    package_in(tmp_path)
    system = tmp_path / "system-lib"
    expected = place(library, system)
    found = probe(tmp_path, LD_LIBRARY_PATH=system)
    assert found["path"] == VERSIONED
    assert found["mapped"] == [str(expected)]


@pytest.mark.skipif(ctypes.util.find_library("quorvil") is not None,
                    reason="a Quorvil library is installed on this system")
def test_nothing_found_names_every_place(tmp_path):
    python_dir = fake_checkout(tmp_path)
    (python_dir / "quorvil" / "_installed.py").write_text('LIBRARY_DIR = "../../lib"\n')
    failed = probe(python_dir)
    expected = []
    for label, directory in (("bundled in the package", python_dir / "quorvil"),
                             ("installed library directory", tmp_path / "lib"),
                             ("build tree", tmp_path / "build" / "release" / "src"),
                             ("build tree", tmp_path / "build" / "src")):
        expected += ["%s: %s: no such file" % (label, directory / name) for name in NAMES]
    assert failed["searched"][:len(expected)] == expected
    system = failed["searched"][len(expected):]
    assert [line.split(":")[0] for line in system] == ["system library search"] * len(NAMES)
    for name, line in zip(NAMES, system):
        assert line.startswith("system library search: %s: could not be loaded" % name)
    assert failed["os_error"]  # `except OSError` around loading catches it too
    message = failed["error"].splitlines()
    assert message[0] == "could not load the Quorvil library; looked in:"
    assert message[1:-1] == ["  - " + line for line in failed["searched"]]


EXT_PROBE = r"""
import json, quorvil
from quorvil import _library
try:
    handle = _library.extension()
    print(json.dumps({"core": quorvil.library_path(), "ext": handle._name}))
except quorvil.LibraryNotFoundError as error:
    print(json.dumps({"error": str(error), "searched": list(error.searched)}))
"""


def ext_probe(pythonpath: Path, **environment):
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUORVIL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update({k: str(v) for k, v in environment.items()})
    env["PYTHONPATH"] = str(pythonpath)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    done = subprocess.run([sys.executable, "-c", EXT_PROBE], cwd=str(pythonpath), env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def ext_library(library):
    """The companion library built beside the library under test."""
    for name in quorvil._library.library_file_names("quorvil_ext"):
        if (library.parent / name).exists():
            return library.parent / name
    pytest.skip("no quorvil_ext beside %s" % library)


def test_the_companion_library_comes_from_where_quorvil_was_found(tmp_path, library,
                                                                   ext_library):
    package = package_in(tmp_path)
    core = place(library, package)
    ext_name = quorvil._library.library_file_names("quorvil_ext")[0]
    expected = place(ext_library, package, ext_name)
    # Another copy in the build tree must not be mixed in.
    place(ext_library, tmp_path / "elsewhere", ext_name)
    found = ext_probe(tmp_path, LD_LIBRARY_PATH=tmp_path / "elsewhere")
    assert found == {"core": str(core), "ext": str(expected)}


def test_a_missing_companion_library_is_named_with_the_place_looked_in(tmp_path, library):
    package = package_in(tmp_path)
    core = place(library, package)
    failed = ext_probe(tmp_path)
    names = quorvil._library.library_file_names("quorvil_ext")
    assert failed["searched"] == ["beside %s: %s: no such file" % (core, package / name)
                                  for name in names]
    assert failed["error"].splitlines()[0] == \
        "could not load the companion library quorvil_ext; looked in:"
