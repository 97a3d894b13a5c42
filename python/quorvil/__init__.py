"""Quorvil for Python: the indicator of the native Quorvil library over numpy and pandas data.

The package calls the native libraries through ctypes (``quorvil`` and its companion
``quorvil_ext``), so results are the library's own, bit for bit::

    >>> import quorvil
    >>> quorvil.compute(prices, 10, 40)                  # smoothing 10, high-pass 40
    >>> quorvil.compute(frame["DAX"], 10, 40)             # a pandas Series keeps its index
    >>> quorvil.compute(closes, 10, 40)                   # a DataFrame: every column, on threads
    >>> quorvil.grid(frame["DAX"], [5, 10, 20], [20, 40, 80])   # every pair of periods

A missing bar (NaN, an infinity, None, pandas NA, a masked element) is left out of its series by
default, the same as computing without those bars; ``missing="propagate"`` makes it a value, as
in the C function, and ``missing="raise"`` names it.

The library is loaded on the first call: the one a wheel bundles in the package directory,
else the file named by ``QUORVIL_LIBRARY`` when that environment variable is set, else the one
beside the package (CMake's installed layout), else the one in the build tree of a source
checkout, else one found by the system's library search; see :func:`library_path`.

Every call starts from a zero state; ``settling_bars(10, 40)`` says after how many bars the output
no longer depends on where the series started, and ``compute(..., settle=True)`` blanks the
outputs before it.

Calls release the GIL, so threads computing separate series run in parallel; many series (a
DataFrame, a 2-D array, a grid of periods) are spread over threads by the package itself. For a
dask DataFrame of many symbols, see :mod:`quorvil.dask`.
"""

from ._compute import WARM_UP, compute
from ._grid import grid
from ._library import ENVIRONMENT_VARIABLE, LibraryNotFoundError, library_path
from ._settling import settling_bars
from ._stream import Stream

try:
    from ._version import __version__  # written by CMake: in a wheel and an installed package
except ImportError:
    from ._library import checkout_version

    __version__ = checkout_version()
    del checkout_version

__all__ = ["compute", "grid", "settling_bars", "library_path", "LibraryNotFoundError",
           "ENVIRONMENT_VARIABLE", "WARM_UP", "Stream"]
