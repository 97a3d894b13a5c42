"""Reader for the golden vectors in tests/vectors/golden.txt.

The file format is described in tests/vectors/README.md. Usage:

    from vectors import load
    for case in load("tests/vectors/golden.txt"):
        case.name, case.smooth, case.highpass, case.count
        case.series_offset, case.result_offset
        case.memory, case.expected      # lists of uint32 bit patterns, "*N" expanded

It also reads the two double-precision files next to it, tests/vectors/coefficients.txt and
tests/vectors/steps.txt (formats in the same README):

    from vectors import load_coefficients, load_steps
    for row in load_coefficients():
        row.period, row.highpass, row.smoothing     # (c1, c2, c3) as uint64 bit patterns
    for trace in load_steps():
        trace.name, trace.smooth, trace.highpass
        for s in trace.steps:
            s.x2, s.x1, s.x0                        # uint32 bit patterns of the float inputs
            s.hp, s.filt, s.mean_square, s.last_value   # uint64 bit patterns, state after the step

Only the Python standard library is used.
"""

import os
from dataclasses import dataclass, field

VECTORS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "vectors")
DEFAULT_PATH = os.path.join(VECTORS_DIR, "golden.txt")
COEFFICIENTS_PATH = os.path.join(VECTORS_DIR, "coefficients.txt")
STEPS_PATH = os.path.join(VECTORS_DIR, "steps.txt")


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


def is_nan_double_bits(bits):
    """True when the 64-bit pattern is a NaN (any sign, any payload)."""
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 and (bits & 0xFFFFFFFFFFFFF) != 0


def matches_double(expected_bits, actual_bits):
    """The same rule for the 64-bit values of coefficients.txt and steps.txt."""
    if is_nan_double_bits(expected_bits):
        return is_nan_double_bits(actual_bits)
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


def _tokenize(text):
    """Split a vector file into tokens, dropping comments; return (tokens, notes)."""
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
    return tokens, notes


def parse(text):
    """Parse the text of a golden file into a list of Case objects."""
    tokens, notes = _tokenize(text)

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


def _hex(token, digits, where):
    if len(token) != digits or token.lower() != token:
        raise ValueError("%s: bad value %r (want %d lower-case hex digits)" % (where, token, digits))
    return int(token, 16)


@dataclass
class CoefficientRow:
    period: int
    highpass: tuple     # (c1, c2, c3) of HighPassCoefficients(period), 64-bit patterns
    smoothing: tuple    # (c1, c2, c3) of SmoothingCoefficients(period), 64-bit patterns


def parse_coefficients(text):
    """Parse coefficients.txt: one `coefficients <period> <6 values>` record after another."""
    tokens, notes = _tokenize(text)
    if notes:
        raise ValueError("coefficients file: unexpected 'note'")
    rows = []
    seen = set()
    pos = 0
    while pos < len(tokens):
        if tokens[pos] != "coefficients" or pos + 8 > len(tokens):
            raise ValueError("coefficients file: bad record at %r" % tokens[pos])
        period = int(tokens[pos + 1])
        if not -2**31 <= period < 2**31 or period in seen:
            raise ValueError("coefficients file: bad or repeated period %d" % period)
        seen.add(period)
        where = "period %d" % period
        values = [_hex(t, 16, where) for t in tokens[pos + 2: pos + 8]]
        rows.append(CoefficientRow(period, tuple(values[:3]), tuple(values[3:])))
        pos += 8
    return rows


@dataclass
class Step:
    x2: int             # the three float inputs of the step, 32-bit patterns
    x1: int
    x0: int
    hp: int             # the state after the step, 64-bit patterns
    filt: int
    mean_square: int
    last_value: int     # also the step's return value


@dataclass
class Trace:
    name: str
    note: str = ""
    smooth: int = 0
    highpass: int = 0
    steps: list = field(default_factory=list)


def parse_steps(text):
    """Parse steps.txt into a list of Trace objects."""
    tokens, notes = _tokenize(text)
    traces = []
    seen = set()
    pos = 0
    trace = None
    while pos < len(tokens):
        key = tokens[pos]
        pos += 1
        where = trace.name if trace else "steps file"
        if key == "trace":
            if trace is not None:
                raise ValueError("%s: missing 'end'" % where)
            trace = Trace(name=tokens[pos])
            pos += 1
            if trace.name in seen:
                raise ValueError("duplicate trace name %r" % trace.name)
            seen.add(trace.name)
            declared = None
        elif trace is None:
            raise ValueError("unexpected %r outside a trace" % key)
        elif key == "note":
            text_of_note = notes[pos - 1]
            trace.note = (trace.note + "\n" + text_of_note) if trace.note else text_of_note
        elif key in ("smooth", "highpass"):
            setattr(trace, key, int(tokens[pos]))
            pos += 1
        elif key == "steps":
            declared = int(tokens[pos])
            pos += 1
        elif key == "step":
            if pos + 7 > len(tokens):
                raise ValueError("%s: file ends inside a step" % where)
            x = [_hex(t, 8, where) for t in tokens[pos: pos + 3]]
            d = [_hex(t, 16, where) for t in tokens[pos + 3: pos + 7]]
            pos += 7
            if trace.steps and (x[0], x[1]) != (trace.steps[-1].x1, trace.steps[-1].x0):
                raise ValueError("%s: step %d does not follow on from the one before" %
                                 (where, len(trace.steps)))
            trace.steps.append(Step(*x, *d))
        elif key == "end":
            if declared != len(trace.steps):
                raise ValueError("%s: 'steps %s' but %d step lines" %
                                 (where, declared, len(trace.steps)))
            traces.append(trace)
            trace = None
        else:
            raise ValueError("%s: unknown keyword %r" % (where, key))
    if trace is not None:
        raise ValueError("%s: missing 'end'" % trace.name)
    return traces


def load_coefficients(path=COEFFICIENTS_PATH):
    with open(path, "r", encoding="ascii") as f:
        return parse_coefficients(f.read())


def load_steps(path=STEPS_PATH):
    with open(path, "r", encoding="ascii") as f:
        return parse_steps(f.read())


if __name__ == "__main__":
    import sys
    for c in load(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_PATH):
        print("%-40s smooth=%d highpass=%d count=%d L=%d" %
              (c.name, c.smooth, c.highpass, c.count, len(c.memory)))
