"""Reader for the golden vectors in tests/vectors/golden.txt.

The file format is described in tests/vectors/README.md. Usage:

    from vectors import load
    for case in load("tests/vectors/golden.txt"):
        case.name, case.smooth, case.highpass, case.count
        case.series_offset, case.result_offset
        case.memory, case.expected      # lists of uint32 bit patterns, "*N" expanded

Only the Python standard library is used.
"""

import os
from dataclasses import dataclass, field

DEFAULT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            os.pardir, "vectors", "golden.txt")


@dataclass
class Case:
    name: str
    note: str = ""
    smooth: int = 0
    highpass: int = 0
    count: int = 0
    series_offset: int = 0
    result_offset: int = 0
    memory: list = field(default_factory=list)
    expected: list = field(default_factory=list)


def is_nan_bits(bits):
    """True when the 32-bit pattern is a NaN (any sign, any payload)."""
    return (bits & 0x7F800000) == 0x7F800000 and (bits & 0x007FFFFF) != 0


def matches(expected_bits, actual_bits):
    """The comparison rule of the golden file: NaN matches any NaN, all else bit for bit."""
    if is_nan_bits(expected_bits):
        return is_nan_bits(actual_bits)
    return expected_bits == actual_bits


def _values(tokens, pos, length, where):
    """Read `length` values (with "*N" runs expanded) starting at tokens[pos]."""
    out = []
    while len(out) < length:
        if pos >= len(tokens):
            raise ValueError("%s: file ends inside a value list" % where)
        token = tokens[pos]
        pos += 1
        text, star, run = token.partition("*")
        if len(text) != 8:
            raise ValueError("%s: bad value %r" % (where, token))
        bits = int(text, 16)
        n = int(run) if star else 1
        if n < 1:
            raise ValueError("%s: bad run length %r" % (where, token))
        out.extend([bits] * n)
    if len(out) != length:
        raise ValueError("%s: a run overshoots the declared length %d" % (where, length))
    return out, pos


def parse(text):
    """Parse the text of a golden file into a list of Case objects."""
    notes = {}      # token index of a "note" keyword -> its text
    tokens = []
    for line in text.splitlines():
        rest = line.split("#", 1)[0]
        while True:
            parts = rest.split(None, 1)
            if not parts:
                break
            tokens.append(parts[0])
            rest = parts[1] if len(parts) > 1 else ""
            if parts[0] == "note":
                # A note runs to the end of its line: keep its words out of the token stream.
                notes[len(tokens) - 1] = rest.strip()
                break

    cases = []
    seen = set()
    pos = 0
    case = None
    while pos < len(tokens):
        key = tokens[pos]
        pos += 1
        where = case.name if case else "golden file"
        if key == "case":
            if case is not None:
                raise ValueError("%s: missing 'end'" % where)
            case = Case(name=tokens[pos])
            pos += 1
            if case.name in seen:
                raise ValueError("duplicate case name %r" % case.name)
            seen.add(case.name)
        elif case is None:
            raise ValueError("unexpected %r outside a case" % key)
        elif key == "note":
            text_of_note = notes[pos - 1]
            case.note = (case.note + "\n" + text_of_note) if case.note else text_of_note
        elif key in ("smooth", "highpass", "count", "series_offset", "result_offset"):
            setattr(case, key, int(tokens[pos]))
            pos += 1
        elif key in ("memory", "expected"):
            length = int(tokens[pos])
            values, pos = _values(tokens, pos + 1, length, where)
            setattr(case, key, values)
        elif key == "end":
            if len(case.memory) != len(case.expected):
                raise ValueError("%s: memory and expected differ in length" % where)
            cases.append(case)
            case = None
        else:
            raise ValueError("%s: unknown keyword %r" % (where, key))
    if case is not None:
        raise ValueError("%s: missing 'end'" % case.name)
    return cases


def load(path=DEFAULT_PATH):
    """Read and parse a golden file (by default the repository's tests/vectors/golden.txt)."""
    with open(path, "r", encoding="ascii") as f:
        return parse(f.read())


if __name__ == "__main__":
    import sys
    for c in load(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PATH):
        print("%-40s smooth=%d highpass=%d count=%d L=%d" %
              (c.name, c.smooth, c.highpass, c.count, len(c.memory)))
