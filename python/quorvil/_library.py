"""Finding and loading the native Quorvil library with ctypes.

Places are tried in this order; the first library that loads and exports ``Quorvil`` wins:

1. the package directory itself, where a wheel bundles the library of its platform (a wheel is
   complete in itself, so its own library always wins);
2. the file named by the ``QUORVIL_LIBRARY`` environment variable, when it is set (then it is
   the only place tried after the package directory, so that a wrong setting is reported rather
   than silently bypassed);
3. the library directory that CMake's install recorded in ``_installed.py`` (the installed
   layout);
4. the build tree, when the package is used from a source checkout: ``build/release/src`` (the
   ``release`` preset) and ``build/src`` (a plain ``cmake -B build``);
5. the system's library search (``LD_LIBRARY_PATH``, the ld.so cache, ``PATH`` on Windows, ...).

When nothing loads, :class:`LibraryNotFoundError` lists every place tried and why it failed.

The companion library ``quorvil_ext`` (many series at once, streams) is always taken from the
same place as the ``quorvil`` library that was loaded, so that the two are one build; see
:func:`extension`.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import re
import sys
import threading
from pathlib import Path
from typing import Iterator, List, NamedTuple, Optional, Tuple

ENVIRONMENT_VARIABLE = "QUORVIL_LIBRARY"

_PACKAGE_DIR = Path(__file__).resolve().parent

# Build directories looked at in a source checkout, relative to its top.
_BUILD_TREE_DIRS = (Path("build", "release", "src"), Path("build", "src"))


class LibraryNotFoundError(OSError):
    """The native library could not be loaded from any of the places searched.

    ``searched`` holds one line per place tried, with the reason it was rejected.
    """

    __module__ = "quorvil"  # where users import it from

    def __init__(self, searched: List[str], library: str = "Quorvil library") -> None:
        self.searched: Tuple[str, ...] = tuple(searched)
        lines = ["could not load the %s; looked in:" % library]
        lines += ["  - " + entry for entry in self.searched]
        lines.append(
            "Install a wheel (pip install dist/quorvil-<version>-py3-none-<platform>.whl), set "
            "%s to the library's path, build it with 'cmake --workflow --preset release', or "
            "install the package with CMake's install next to the library."
            % ENVIRONMENT_VARIABLE)
        super().__init__("\n".join(lines))


class _Loaded(NamedTuple):
    path: str
    handle: ctypes.CDLL


def library_file_names(stem: str = "quorvil") -> Tuple[str, ...]:
    """File names the library ``stem`` has on this platform, the versioned name first."""
    if sys.platform == "win32" or sys.platform == "cygwin":
        return ("%s.dll" % stem,)
    if sys.platform == "darwin":
        return ("lib%s.1.dylib" % stem, "lib%s.dylib" % stem)
    return ("lib%s.so.1" % stem, "lib%s.so" % stem)


def _installed_library_dir() -> Optional[Path]:
    """The library directory recorded by CMake's install, or None outside an install."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    directory = Path(_installed.LIBRARY_DIR)
    return directory if directory.is_absolute() else _PACKAGE_DIR / directory


def source_checkout() -> Optional[Path]:
    """The top of the source checkout that holds this package, if it is in one."""
    top = _PACKAGE_DIR.parent.parent
    if (top / "include" / "quorvil.h").is_file() and (top / "CMakeLists.txt").is_file():
        return top
    return None


def _files_in(directory: Path, label: str) -> Iterator[Tuple[str, str]]:
    for name in library_file_names():
        path = os.path.normpath(str(directory / name))
        yield path, "%s %s" % (label, path)


def _bundled() -> Iterator[Tuple[str, str]]:
    """The library a wheel puts into the package directory."""
    return _files_in(_PACKAGE_DIR, "bundled in the package:")


#: quorvil.__version__ where no build tree of the checkout has been configured.
UNKNOWN_VERSION = "0+unknown"


def checkout_version() -> str:
    """The version in a source checkout: the one CMake wrote into its build tree, looked for in
    the build directories the library is looked for in (``build/release``, then ``build``)."""
    top = source_checkout()
    if top is None:
        return UNKNOWN_VERSION
    for build_dir in _BUILD_TREE_DIRS:
        version_file = top / build_dir.parent / "python" / "quorvil" / "_version.py"
        try:
            found = re.search(r'^__version__ = "([^"]+)"$', version_file.read_text(), re.M)
        except OSError:
            continue
        if found:
            return found.group(1)
    return UNKNOWN_VERSION


def _candidates() -> Iterator[Tuple[str, str]]:
    """(what to pass to dlopen, how to describe it) for every place after the package directory
    and QUORVIL_LIBRARY, in search order."""
    installed = _installed_library_dir()
    if installed is not None:
        yield from _files_in(installed, "installed library directory:")
    top = source_checkout()
    if top is not None:
        for build_dir in _BUILD_TREE_DIRS:
            yield from _files_in(top / build_dir, "build tree:")
    names = library_file_names()
    for name in names:
        yield name, "system library search: %s" % name
    # Asked last: on Linux it runs ldconfig, and it only adds something where the plain names
    # above are not what the system knows the library by.
    found = ctypes.util.find_library("quorvil")
    if found and found not in names:
        yield found, "system library search: %s" % found


def _open(target: str) -> _Loaded:
    """Loads one library and checks that it exports Quorvil; raises OSError or AttributeError.
    The functions' signatures are declared by the package's native layer (_native.py)."""
    # CDLL, not PyDLL: ctypes releases the GIL around every call of a CDLL function, so calls
    # from several threads run in parallel. CDLL is also the caller-cleans (cdecl) convention
    # that the library uses on 32-bit Windows.
    handle = ctypes.CDLL(target)
    handle.Quorvil  # AttributeError when it is some other library
    return _Loaded(target, handle)


def _try(candidates: Iterator[Tuple[str, str]], searched: List[str]) -> Optional[_Loaded]:
    """The first candidate that loads; every one that does not is added to searched."""
    for target, label in candidates:
        if os.path.isabs(target) and not os.path.exists(target):
            searched.append(label + ": no such file")
            continue
        try:
            return _open(target)
        except (OSError, AttributeError) as error:
            searched.append("%s: %s" % (label, _reason(error)))
    return None


def _load() -> _Loaded:
    searched: List[str] = []
    loaded = _try(_bundled(), searched)
    if loaded is not None:
        return loaded

    override = os.environ.get(ENVIRONMENT_VARIABLE)
    if override:
        where = "%s=%s" % (ENVIRONMENT_VARIABLE, override)
        if not os.path.exists(override):
            raise LibraryNotFoundError(searched + [where + ": no such file"])
        try:
            return _open(os.path.abspath(override))
        except (OSError, AttributeError) as error:
            raise LibraryNotFoundError(searched + ["%s: %s" % (where, _reason(error))]) from None

    loaded = _try(_candidates(), searched)
    if loaded is not None:
        return loaded
    raise LibraryNotFoundError(searched)


def _reason(error: Exception) -> str:
    if isinstance(error, AttributeError):
        return "loaded, but it has no function Quorvil"
    return "could not be loaded (%s)" % error


_lock = threading.Lock()
_loaded: Optional[_Loaded] = None


def core() -> ctypes.CDLL:
    """The native library ``quorvil``, loaded on first use."""
    global _loaded
    if _loaded is None:
        with _lock:
            if _loaded is None:
                _loaded = _load()
    return _loaded.handle


def library_path() -> str:
    """Where the native library was loaded from, loading it if that has not happened yet.

    A path for a library found in a directory, or the bare file name for one found by the
    system's library search. Raises :class:`LibraryNotFoundError` when it cannot be loaded.
    """
    core()
    assert _loaded is not None
    return _loaded.path


_extension: Optional[ctypes.CDLL] = None


def extension() -> ctypes.CDLL:
    """The companion library ``quorvil_ext``, loading it (and ``quorvil``) on first use.

    It is looked for only where the ``quorvil`` library was found: in the same directory, or by
    the system's library search when that is how ``quorvil`` was found. Raises
    :class:`LibraryNotFoundError` when it is not there.
    """
    global _extension
    if _extension is None:
        core()
        assert _loaded is not None
        with _lock:
            if _extension is None:
                _extension = _load_extension(_loaded.path)
    return _extension


def _load_extension(core_path: str) -> ctypes.CDLL:
    directory = os.path.dirname(core_path)
    searched: List[str] = []
    for name in library_file_names("quorvil_ext"):
        if directory:
            target = os.path.join(directory, name)
            label = "beside %s: %s" % (core_path, target)
            if not os.path.exists(target):
                searched.append(label + ": no such file")
                continue
        else:
            target = name
            label = "system library search: %s" % name
        try:
            return ctypes.CDLL(target)
        except OSError as error:
            searched.append("%s: %s" % (label, _reason(error)))
    raise LibraryNotFoundError(searched, "companion library quorvil_ext")
