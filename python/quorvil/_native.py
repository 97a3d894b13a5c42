"""The package's one native layer: every function of the two libraries it calls, with its ctypes
signature, the return codes and policies of quorvil_ext.h, and struct QuorvilStream.

The libraries are found by ``_library`` and loaded once; the signatures are declared here, once,
when a function is first asked for, and nowhere else. The numbers and the stream's fields come
from ``include/quorvil_ext.h`` itself (see ``_declarations``): from ``_ext_header.py``, which the
build writes into wheels and installed packages, or, in a source checkout, from the checkout's
header.

ctypes releases the GIL around every call of a ``CDLL`` function, so calls from several threads
run in parallel; the few calls that do less native work than releasing and retaking the GIL
costs go through ``PYFUNCTYPE`` prototypes, which keep it.
"""

from __future__ import annotations

import ctypes
import threading
from typing import Any, Dict, List, Mapping, Optional, Tuple

from . import _declarations, _library

_VOID_P = ctypes.c_void_p
_FLOAT_P = ctypes.POINTER(ctypes.c_float)
_I32, _I64 = ctypes.c_int32, ctypes.c_int64
_INT = ctypes.c_int

# name: (result type, argument types). Pointers are addresses (c_void_p) unless a fast way
# needs them as ``ctypes.c_float.from_buffer()`` objects, which cost a fraction of what asking a
# numpy array for its address (``array.ctypes.data``) costs.
_CORE = {
    "Quorvil": (None, (_VOID_P, _I32, _I32, _I32, _VOID_P)),
}
_EXTENSION = {
    "QuorvilErrorText": (ctypes.c_char_p, (_INT,)),
    "QuorvilKernelName": (ctypes.c_char_p, ()),
    "QuorvilKernelLanes": (_I32, ()),
    "QuorvilSeries": (_INT, (_VOID_P, _I32, _I32, _I32, _VOID_P, _I32)),
    "QuorvilTable": (_INT, (_VOID_P, _I64, _I64, _I32, _I32, _VOID_P, _VOID_P, _I32, _VOID_P,
                            _I64, _I64, _I64, _I32, _I32)),
    "QuorvilSettlingBars": (_I64, (_I32, _I32, _I32)),
    "QuorvilStreamInit": (_INT, (_VOID_P, _I32, _I32)),
    "QuorvilStreamUpdate": (_INT, (_VOID_P, _VOID_P, _I32, _VOID_P)),
    "QuorvilStreamAppend": (_INT, (_VOID_P, _VOID_P, _I32, _VOID_P, _I32)),
    "QuorvilStreamPeek": (_INT, (_VOID_P, ctypes.c_float, _I32, _VOID_P)),
    "QuorvilStreamSave": (_INT, (_VOID_P, _VOID_P)),
    "QuorvilStreamLoad": (_INT, (_VOID_P, _VOID_P, _I64)),
}
# The same functions once more under other signatures (a separate function object each).
_BUFFER_ARGUMENTS = {
    "Quorvil": (None, (_FLOAT_P, _I32, _I32, _I32, _FLOAT_P)),
    "QuorvilSeries": (_INT, (_FLOAT_P, _I32, _I32, _I32, _FLOAT_P, _I32)),
}

_lock = threading.Lock()
_resolved: Dict[Tuple[str, str], Any] = {}


def _resolve(kind: str, name: str) -> Any:
    key = (kind, name)
    found = _resolved.get(key)
    if found is not None:
        return found
    is_core = name in _CORE
    library = _library.core() if is_core else _library.extension()
    with _lock:
        found = _resolved.get(key)
        if found is None:
            try:
                function = library[name]  # item lookup: a new function object every time
            except AttributeError:
                raise _library.LibraryNotFoundError(
                    ["%s: loaded, but it has no function %s (a library older than the package)"
                     % (library._name, name)],
                    "Quorvil library" if is_core else "companion library quorvil_ext") from None
            if kind == "held":
                # A prototype that keeps the GIL; argument conversion is left to the caller,
                # which passes ctypes objects made once.
                restype = (_CORE.get(name) or _EXTENSION[name])[0]
                address = ctypes.cast(function, ctypes.c_void_p).value
                found = ctypes.PYFUNCTYPE(restype)(address)
            else:
                restype, argtypes = (_BUFFER_ARGUMENTS if kind == "buffer" else
                                     _CORE if is_core else _EXTENSION)[name]
                function.restype = restype
                function.argtypes = argtypes
                found = function
            _resolved[key] = found
    return found


def function(name: str) -> Any:
    """The native function ``name`` with its declared signature (pointers as addresses)."""
    return _resolve("plain", name)


def buffer_function(name: str) -> Any:
    """``Quorvil`` or ``QuorvilSeries`` taking ``ctypes.c_float.from_buffer()`` objects for its
    two arrays."""
    return _resolve("buffer", name)


def gil_holding_function(name: str) -> Any:
    """The native function ``name`` keeping the GIL through the call, its arguments passed as
    ctypes objects."""
    return _resolve("held", name)


_ADDRESS_OF = ctypes.addressof
_BYTES_OF = ctypes.c_char.from_buffer


def address(array: Any) -> int:
    """The address of element 0 (or (0, 0)) of a numpy array, whatever the signs of its
    strides: through the buffer it exports where it is a contiguous, writable one (which costs
    a fraction of asking for ``.ctypes.data``), else through ``.ctypes.data``."""
    flags = array.flags
    if flags.writeable and (flags.c_contiguous or flags.f_contiguous):
        try:  # a Fortran-ordered array's transpose is C-ordered, from the same element 0
            return _ADDRESS_OF(_BYTES_OF(array if flags.c_contiguous else array.T))
        except (TypeError, ValueError):  # an empty array, or one exporting no simple buffer
            pass
    return array.ctypes.data


# --- the header's numbers and the stream's layout -------------------------------------------

_header: Optional[Tuple[Dict[str, int], List[_declarations.Field]]] = None


def _read_header() -> Tuple[Dict[str, int], List[_declarations.Field]]:
    global _header
    if _header is None:
        try:
            from . import _ext_header  # type: ignore[attr-defined]  # a wheel's, an install's
            found = (dict(_ext_header.CONSTANTS), list(_ext_header.STREAM_FIELDS))
        except ImportError:
            top = _library.source_checkout()
            if top is None:
                raise ImportError("the quorvil package has neither its _ext_header.py (written "
                                  "by the build) nor a source checkout's include/quorvil_ext.h"
                                  ) from None
            text = (top / "include" / "quorvil_ext.h").read_text(encoding="utf-8")
            found = (_declarations.constants(text), _declarations.stream_fields(text))
        _header = found
    return _header


def constants() -> Mapping[str, int]:
    """Every integer ``QUORVIL_*`` macro of quorvil_ext.h, by name."""
    return _read_header()[0]


def constant(name: str) -> int:
    """One of them, by its name without the ``QUORVIL_`` prefix (``"ERROR_OVERLAP"``)."""
    try:
        return constants()["QUORVIL_" + name]
    except KeyError:
        raise ImportError("quorvil_ext.h defines no QUORVIL_%s: the header the package read is "
                          "older than the package" % name) from None


_CTYPES = {"uint8_t": ctypes.c_uint8, "int8_t": ctypes.c_int8, "uint16_t": ctypes.c_uint16,
           "int16_t": ctypes.c_int16, "uint32_t": ctypes.c_uint32, "int32_t": ctypes.c_int32,
           "uint64_t": ctypes.c_uint64, "int64_t": ctypes.c_int64, "float": ctypes.c_float,
           "double": ctypes.c_double}
_stream_type: Optional[type] = None


def stream_type() -> type:
    """``struct QuorvilStream`` as a ctypes Structure, built from the header's fields."""
    global _stream_type
    if _stream_type is None:
        fields = []
        for name, kind, length in _read_header()[1]:
            fields.append((name, _CTYPES[kind] * length if length > 1 else _CTYPES[kind]))
        _stream_type = type("QuorvilStream", (ctypes.Structure,), {"_fields_": fields})
    return _stream_type


# --- return codes -----------------------------------------------------------------------------

def error_text(code: int) -> str:
    """QuorvilErrorText(code)."""
    text = function("QuorvilErrorText")(code)
    return text.decode("ascii", "replace") if text else "unknown error code"


def failure(name: str, code: int) -> RuntimeError:
    """The error for a call the library refused: a fault of the package, not of the caller,
    whose arguments were checked before the call."""
    return RuntimeError("%s failed with code %d: %s" % (name, code, error_text(code)))


#: The missing-value policies by their Python names, and the header's name of each.
_POLICIES = {"skip": "MISSING_SKIP", "propagate": "MISSING_PROPAGATE", "raise": "MISSING_REJECT"}


_codes: Dict[str, int] = {}


def policy(name: str) -> int:
    """The policy argument of the native calls for "skip", "propagate" or "raise"."""
    code = _codes.get(name)
    if code is None:
        code = _codes[name] = constant(_POLICIES[name])
    return code


_lanes: List[int] = []


def kernel_lanes() -> int:
    """Series side by side in the table kernel that runs on this processor (it does not
    change while the process runs)."""
    if not _lanes:
        _lanes.append(int(function("QuorvilKernelLanes")()))
    return _lanes[0]
