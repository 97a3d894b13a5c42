"""`cmake --install` to a scratch prefix, then `import quorvil` from there, as a user would.

Needs the build tree (QUORVIL_BUILD_DIR, set by CTest along with QUORVIL_CMAKE).
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from support import (HEADER, PYTHON_DIR, BY_NAME, assert_bits, declarations, expected_result,
                     floats, series_of)

BUILD_DIR = os.environ.get("QUORVIL_BUILD_DIR")
pytestmark = pytest.mark.skipif(not BUILD_DIR, reason="QUORVIL_BUILD_DIR is not set")

SITE = Path("lib", "python3", "dist-packages")
CASE = BY_NAME["eustock_dax_10_40"]

PROBE = r"""
import json, sys, quorvil
series = [float(x) for x in sys.argv[1].split(",")]
result = quorvil.compute(series, int(sys.argv[2]), int(sys.argv[3]))
stream = quorvil.Stream(int(sys.argv[2]), int(sys.argv[3]))
streamed = [stream.update(x) for x in series]
print(json.dumps({"package": quorvil.__file__, "library": quorvil.library_path(),
                  "version": quorvil.__version__, "bits": result.view("uint32").tolist(),
                  "streamed": [float(x) for x in streamed]}))
"""


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("install") / "prefix"
    command = [os.environ.get("QUORVIL_CMAKE", "cmake"), "--install", BUILD_DIR,
               "--prefix", str(root)]
    if os.environ.get("QUORVIL_BUILD_CONFIG"):
        command += ["--config", os.environ["QUORVIL_BUILD_CONFIG"]]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return root


def import_from(site: Path, cwd: Path):
    """Runs the probe with nothing but the installed package on the path."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QUORVIL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    series = ",".join(repr(x) for x in series_of(CASE).tolist())
    done = subprocess.run([sys.executable, "-c", PROBE, series, str(CASE.smooth),
                           str(CASE.highpass)], cwd=str(cwd), env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_the_package_is_installed_with_its_record(prefix):
    package = prefix / SITE / "quorvil"
    installed = sorted(p.name for p in package.iterdir())
    # The checkout's modules, the version file, the header's numbers and the install record:
    # nothing else.
    modules = {p.name for p in (PYTHON_DIR / "quorvil").glob("*.py")}
    assert installed == sorted(modules | {"_installed.py", "_version.py", "_ext_header.py",
                                          "py.typed"})
    assert {"__init__.py", "_compute.py", "_library.py", "_native.py", "_stream.py"} <= modules
    assert (package / "_ext_header.py").read_text() == declarations.module_text(
        HEADER.read_text())
    record = {}
    exec((package / "_installed.py").read_text(), record)
    library_dir = (package / record["LIBRARY_DIR"]).resolve()
    assert library_dir.parent == prefix.resolve()  # <prefix>/lib or <prefix>/lib/<multiarch>
    assert any((library_dir / name).exists() for name in ("libquorvil.so.1", "quorvil.dll"))


def test_import_from_the_prefix_uses_the_installed_library(prefix, tmp_path):
    found = import_from(prefix / SITE, tmp_path)
    assert Path(found["package"]).resolve().is_relative_to(prefix.resolve())
    assert Path(found["library"]).resolve().is_relative_to(prefix.resolve())
    result = floats(found["bits"])
    assert_bits(expected_result(CASE)[3:], result[3:], "installed package")
    assert found["version"] == os.environ["QUORVIL_VERSION"]
    # The stream, from the companion library installed beside the first.
    streamed = np.array(found["streamed"], np.float32)
    assert_bits(expected_result(CASE)[3:], streamed[3:], "installed package, streamed")


def test_the_install_tree_can_be_moved(prefix, tmp_path):
    moved = tmp_path / "moved" / "elsewhere"
    shutil.copytree(prefix, moved, symlinks=True)
    found = import_from(moved / SITE, tmp_path)
    assert Path(found["library"]).resolve().is_relative_to(moved.resolve())
    assert_bits(expected_result(CASE)[3:], floats(found["bits"])[3:], "moved install")
