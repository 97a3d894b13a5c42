"""The numbers and the stream layout of quorvil_ext.h, read from the header itself.

The native layer (``_native.py``) takes the return codes, the missing-value policies, the saved
stream's size and the fields of ``struct QuorvilStream`` from here, so that each is written once,
in the header. A wheel or an installed package carries them as ``_ext_header.py``, which the
build writes with this module::

    python3 python/quorvil/_declarations.py include/quorvil_ext.h build/.../_ext_header.py

and a source checkout reads its header directly. This module imports nothing of the package, so
that the build can run it as a script.
"""

from __future__ import annotations

import re
import sys
from typing import Dict, List, Tuple

# A "#define QUORVIL_NAME value" whose value is an integer: 0, (-7), UINT64_C(0x5156...).
_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(QUORVIL_[A-Z0-9_]+)[ \t]+"
                     r"\(?[ \t]*(?:U?INT64_C\()?(-?[ \t]*(?:0[xX][0-9a-fA-F]+|[0-9]+))\)?"
                     r"[ \t]*\)?[ \t]*(?:/\*.*)?$", re.M)
_STREAM = re.compile(r"typedef[ \t]+struct[ \t]+QuorvilStream[ \t]*\{(.*?)\}[ \t]*QuorvilStream"
                     r"[ \t]*;", re.S)
_FIELD = re.compile(r"^[ \t]*((?:u?int(?:8|16|32|64)_t)|float|double)[ \t]+([A-Za-z_]\w*)"
                    r"(?:[ \t]*\[[ \t]*([0-9]+)[ \t]*\])?[ \t]*;", re.M)

#: (name, C type, number of elements) of every field of struct QuorvilStream, in order.
Field = Tuple[str, str, int]


def constants(header: str) -> Dict[str, int]:
    """Every ``QUORVIL_*`` macro of the header whose value is an integer literal."""
    found = {}
    for name, value in _DEFINE.findall(header):
        found[name] = int(value.replace(" ", "").replace("\t", ""), 0)
    return found


def stream_fields(header: str) -> List[Field]:
    """The fields of struct QuorvilStream as the header declares them."""
    body = _STREAM.search(header)
    if body is None:
        raise ValueError("the header declares no struct QuorvilStream")
    text = re.sub(r"/\*.*?\*/", "", body.group(1), flags=re.S)
    fields = [(name, kind, int(length) if length else 1)
              for kind, name, length in _FIELD.findall(text)]
    declared = [line for line in text.split(";") if line.strip()]
    if len(fields) != len(declared):
        raise ValueError("struct QuorvilStream has a field of a type this reader does not know")
    return fields


def module_text(header: str) -> str:
    """The source of ``_ext_header.py`` for this header."""
    lines = ["# Written by the build from include/quorvil_ext.h (quorvil/_declarations.py); not",
             "# kept in git.",
             "CONSTANTS = {"]
    lines += ["    %r: %d," % item for item in sorted(constants(header).items())]
    lines += ["}", "STREAM_FIELDS = ["]
    lines += ["    %r," % (field,) for field in stream_fields(header)]
    lines += ["]", ""]
    return "\n".join(lines)


def main(argv: List[str]) -> None:
    if len(argv) != 3:
        raise SystemExit("usage: _declarations.py QUORVIL_EXT_H OUTPUT")
    with open(argv[1], encoding="utf-8") as header:
        text = module_text(header.read())
    with open(argv[2], "w", encoding="utf-8") as output:
        output.write(text)


if __name__ == "__main__":
    main(sys.argv)
