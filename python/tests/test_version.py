"""quorvil.__version__ is the CMake project version, in every layout the package comes in.

CTest passes the project version as QUORVIL_VERSION, and the build tree as QUORVIL_BUILD_DIR;
the wheel stage passes QUORVIL_VERSION and QUORVIL_INSTALLED_PACKAGE.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import quorvil
from support import INSTALLED_UNDER, PACKAGE_DIR, fake_checkout, package_in

EXPECTED = os.environ.get("QUORVIL_VERSION")
BUILD_DIR = os.environ.get("QUORVIL_BUILD_DIR")


def version_of(pythonpath: Path) -> str:
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QUORVIL_LIBRARY")}
    env["PYTHONPATH"] = str(pythonpath)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    done = subprocess.run([sys.executable, "-c", "import quorvil; print(quorvil.__version__)"],
                          cwd=str(pythonpath), env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def write_version(path: Path, version: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text('# Written by CMake\n__version__ = "%s"\n' % version)


@pytest.mark.skipif(not (INSTALLED_UNDER and EXPECTED),
                    reason="needs an installed wheel (QUORVIL_INSTALLED_PACKAGE, QUORVIL_VERSION)")
def test_an_installed_wheel_has_the_project_version_and_uses_its_own_library():
    assert quorvil.__version__ == EXPECTED
    assert (PACKAGE_DIR / "_version.py").is_file()
    assert "QUORVIL_LIBRARY" not in os.environ
    assert Path(quorvil.library_path()).parent == PACKAGE_DIR


@pytest.mark.skipif(not (BUILD_DIR and EXPECTED),
                    reason="needs a build tree (QUORVIL_BUILD_DIR, QUORVIL_VERSION)")
def test_the_build_writes_the_project_version():
    # The file the wheel and the install take the version from.
    written = Path(BUILD_DIR) / "python" / "quorvil" / "_version.py"
    scope: dict = {}
    exec(written.read_text(), scope)
    assert scope["__version__"] == EXPECTED


def test_the_package_s_own_version_file_comes_first(tmp_path):
    # A wheel's or an install's layout; a build tree of a checkout around it does not matter.
    python_dir = fake_checkout(tmp_path)
    write_version(python_dir / "quorvil" / "_version.py", "7.1.2")
    write_version(tmp_path / "build" / "release" / "python" / "quorvil" / "_version.py", "0.1")
    assert version_of(python_dir) == "7.1.2"


def test_a_checkout_reads_its_build_tree(tmp_path):
    python_dir = fake_checkout(tmp_path)
    assert version_of(python_dir) == "0+unknown"  # not configured yet
    write_version(tmp_path / "build" / "python" / "quorvil" / "_version.py", "2.0.0")
    assert version_of(python_dir) == "2.0.0"
    # The release preset's tree comes first, as for the library.
    write_version(tmp_path / "build" / "release" / "python" / "quorvil" / "_version.py",
                  "2.1.0")
    assert version_of(python_dir) == "2.1.0"


def test_outside_a_checkout_without_a_version_file(tmp_path):
    package_in(tmp_path)
    assert version_of(tmp_path) == "0+unknown"
