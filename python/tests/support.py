"""Shared by the suites: the golden cases (read with the reference's own reader) and bit checks."""

from __future__ import annotations

import importlib.util
import os
import shutil
import sys
from pathlib import Path
from typing import Dict, List, Sequence

import numpy as np

PYTHON_DIR = Path(__file__).resolve().parents[1]
REPOSITORY = PYTHON_DIR.parent

# The suites test the package of this checkout, whatever else is on sys.path; or, with
# QUORVIL_INSTALLED_PACKAGE set to a directory (a venv a wheel was installed into), the package
# installed there, which must then be the one imported.
INSTALLED_UNDER = os.environ.get("QUORVIL_INSTALLED_PACKAGE")
if INSTALLED_UNDER:
    import quorvil

    #: The directory of the package under test.
    PACKAGE_DIR = Path(quorvil.__file__).resolve().parent
    if not PACKAGE_DIR.is_relative_to(Path(INSTALLED_UNDER).resolve()):
        raise ImportError("QUORVIL_INSTALLED_PACKAGE=%s, but quorvil was imported from %s"
                          % (INSTALLED_UNDER, PACKAGE_DIR))
    if PACKAGE_DIR.is_relative_to(REPOSITORY):
        raise ImportError("quorvil was imported from the checkout (%s)" % PACKAGE_DIR)
else:
    if str(PYTHON_DIR) not in sys.path:
        sys.path.insert(0, str(PYTHON_DIR))
    PACKAGE_DIR = PYTHON_DIR / "quorvil"


# Child processes (the loader, install and chart suites) run in other directories.
if os.environ.get("QUORVIL_LIBRARY"):
    os.environ["QUORVIL_LIBRARY"] = os.path.abspath(os.environ["QUORVIL_LIBRARY"])


def _reference_reader():
    path = REPOSITORY / "tests" / "reference" / "vectors.py"
    found = importlib.util.spec_from_file_location("quorvil_reference_vectors", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


vectors = _reference_reader()
GOLDEN_FILE = os.environ.get("QUORVIL_GOLDEN_FILE", vectors.DEFAULT_PATH)
CASES: List = vectors.load(GOLDEN_FILE)
BY_NAME: Dict[str, object] = {case.name: case for case in CASES}

# A value the library can never write (its outputs are bounded by 6.4282436 in magnitude) and
# that is not a NaN, so that a stray write over it cannot hide behind the NaN rule.
GUARD_BITS = 0xC2F6E979  # -123.456f
GUARD = 16


def floats(bits: Sequence[int]) -> np.ndarray:
    """float32 array with the given bit patterns (NaN payloads kept)."""
    return np.array(bits, dtype=np.uint32).view(np.float32)


def series_of(case) -> np.ndarray:
    """The input series of a case, as a fresh float32 array."""
    return floats(case.memory[case.series_offset:case.series_offset + case.count])


def expected_result(case) -> np.ndarray:
    """The bits the result array holds after the call (prefill included)."""
    return np.array(case.expected[case.result_offset:case.result_offset + case.count],
                    dtype=np.uint32)


def computable(case) -> bool:
    """The package computes the case: its periods are 1 or more (the C function takes any)."""
    return case.smooth >= 1 and case.highpass >= 1


def is_separate(case) -> bool:
    """Series and result occupy disjoint parts of the case's buffer."""
    if case.count < 0:
        return False
    return (case.series_offset + case.count <= case.result_offset
            or case.result_offset + case.count <= case.series_offset)


def mismatches(expected_bits, actual: np.ndarray) -> List[int]:
    """Indices where actual breaks the golden rule (NaN matches any NaN, else equal bits)."""
    expected = np.asarray(expected_bits, dtype=np.uint32)
    got = np.ascontiguousarray(actual, dtype=np.float32).view(np.uint32)
    assert expected.shape == got.shape, (expected.shape, got.shape)
    expected_nan = np.isnan(expected.view(np.float32))
    got_nan = np.isnan(got.view(np.float32))
    ok = np.where(expected_nan, got_nan, expected == got)
    return [int(i) for i in np.flatnonzero(~ok)]


def assert_bits(expected_bits, actual: np.ndarray, what: str) -> None:
    bad = mismatches(expected_bits, actual)
    if bad:
        expected = np.asarray(expected_bits, dtype=np.uint32)
        got = np.ascontiguousarray(actual, dtype=np.float32).view(np.uint32)
        shown = ", ".join("[%d] expected %08x got %08x" % (i, expected[i], got[i])
                          for i in bad[:5])
        raise AssertionError("%s: %d element(s) differ: %s" % (what, len(bad), shown))


HEADER = REPOSITORY / "include" / "quorvil_ext.h"


def _checkout_declarations():
    """The checkout's quorvil/_declarations.py, read by path: the header reader the build
    runs, whichever package is under test (or none, as for the wheel checks)."""
    path = PYTHON_DIR / "quorvil" / "_declarations.py"
    found = importlib.util.spec_from_file_location("quorvil_checkout_declarations", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


declarations = _checkout_declarations()


def package_in(directory: Path, header_module: bool = True) -> Path:
    """A copy of the package under test without what a layout adds to it (a wheel's libraries
    and version file, an install's record), but with the numbers of quorvil_ext.h that every
    layout outside a checkout carries (unless ``header_module`` is false)."""
    target = directory / "quorvil"
    shutil.copytree(PACKAGE_DIR, target, ignore=shutil.ignore_patterns(
        "__pycache__", "_installed.py", "_version.py", "_ext_header.py", "*.so*", "*.dll",
        "*.dylib"))
    if header_module:
        (target / "_ext_header.py").write_text(declarations.module_text(HEADER.read_text()))
    return target


def fake_checkout(root: Path) -> Path:
    """A source tree: the marker files, the companion library's header (which the package
    reads in a checkout), python/quorvil; returns the python directory."""
    (root / "include").mkdir(parents=True)
    (root / "include" / "quorvil.h").write_text("")
    shutil.copy(HEADER, root / "include" / "quorvil_ext.h")
    (root / "CMakeLists.txt").write_text("")
    (root / "python").mkdir()
    package_in(root / "python", header_module=False)
    return root / "python"


_reference_function = None


def reference(series, smooth: int, high_pass: int) -> np.ndarray:
    """What the library's Quorvil() writes for a float32 series, elements 0 to 2 NaN: the C
    function called here through ctypes of its own, not through the package's native layer."""
    global _reference_function
    if _reference_function is None:
        import ctypes

        import quorvil
        function = ctypes.CDLL(quorvil.library_path()).Quorvil
        function.argtypes = (ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                             ctypes.c_void_p)
        function.restype = None
        _reference_function = function
    values = np.ascontiguousarray(series, dtype=np.float32)
    result = np.full(values.shape[0], np.nan, dtype=np.float32)
    _reference_function(values.ctypes.data, smooth, high_pass, values.shape[0],
                        result.ctypes.data)
    return result


def compacted_reference(series, smooth: int, high_pass: int, blank: int = 0) -> np.ndarray:
    """What the "skip" policy must give: Quorvil() over the series with its missing bars (NaN
    or infinite floats) removed, placed back at the bars' positions, NaN at the missing bars
    and, with ``blank``, at the first ``blank`` present bars too. Written here, apart from the
    package's own code."""
    values = np.ascontiguousarray(series, dtype=np.float32)
    present = np.flatnonzero(np.isfinite(values))
    result = np.full(values.shape[0], np.nan, dtype=np.float32)
    compacted = reference(values[present], smooth, high_pass)
    compacted[:blank] = np.nan
    result[present] = compacted
    return result


def has_missing(series) -> bool:
    return not np.isfinite(np.asarray(series, dtype=np.float32)).all()


def expected_for(case, missing: str) -> np.ndarray:
    """The bits compute() must give for a case's series under a policy ("skip" or
    "propagate"): the golden vectors wherever the policies agree (no missing bar, or
    "propagate"), the compacted reference otherwise. Elements 0 to 2 are NaN."""
    series = series_of(case)
    if missing == "skip" and has_missing(series):
        return compacted_reference(series, case.smooth, case.highpass).view(np.uint32)
    expected = expected_result(case).copy()
    expected[:3] = 0x7FC00000
    return expected
