"""A Python host of the Quorvil library through ctypes alone, without the quorvil package: the
declaration (load_quorvil below, the part to copy) and a check that it works, run by CTest.

    python3 quorvil_ctypes.py LIBRARY GOLDEN_FILE

LIBRARY is the path of libquorvil.so (or quorvil.dll); GOLDEN_FILE is tests/vectors/golden.txt.
The two worked examples (cases worked_impulse and worked_step: smoothing period 10, high-pass
period 40, 12 elements, result pre-filled with -1.0) are read from it, passed through the
declaration and compared bit for bit with the file's expected values; then count <= 3 is called
with NULL pointers and with a pre-filled array that must come back unchanged. Exit status 0 only
if every check passed.
"""
import ctypes
import struct
import sys

FloatPointer = ctypes.POINTER(ctypes.c_float)


def load_quorvil(path):
    """Quorvil from the library at path. CDLL is the C convention (cdecl on 32-bit Windows);
    WinDLL would be stdcall and corrupt the stack there. Declaring the argument types makes
    ctypes convert and check every argument (an int32 out of range raises; a Python list does
    not silently become a pointer)."""
    function = ctypes.CDLL(path).Quorvil
    function.argtypes = [FloatPointer, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                         FloatPointer]
    function.restype = None
    return function


def bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def from_bits(pattern):
    return struct.unpack("<f", struct.pack("<I", pattern))[0]


def read_golden(path):
    """The cases of the golden file (format: tests/vectors/README.md): '#' comments, note lines,
    hex values of which x*N stands for N copies."""
    tokens = []
    with open(path, encoding="ascii") as lines:
        for line in lines:
            words = line.split("#", 1)[0].split()
            if words and words[0] != "note":
                tokens.extend(words)
    cases, case, at = {}, None, 0
    while at < len(tokens):
        key = tokens[at]
        at += 1
        if key == "case":
            case = {"name": tokens[at]}
            at += 1
        elif key == "end":
            cases[case["name"]] = case
        elif key in ("memory", "expected"):
            length, values = int(tokens[at]), []
            at += 1
            while len(values) < length:
                value, _, copies = tokens[at].partition("*")
                values.extend([int(value, 16)] * int(copies or 1))
                at += 1
            if len(values) != length:
                raise ValueError(f"{case['name']}: {key} holds more values than announced")
            case[key] = values
        else:
            case[key] = int(tokens[at])
            at += 1
    return cases


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, ok, what):
        if not ok:
            print(f"FAIL: {what}")
            self.failures += 1


def run_worked(quorvil, case, check):
    """A worked example: separate series and result arrays, result pre-filled with -1.0."""
    name, count = case["name"], case["count"]
    at_series, at_result = case["series_offset"], case["result_offset"]
    check(case["smooth"] == 10 and case["highpass"] == 40 and count == 12
          and at_result >= at_series + count, f"{name} is not the worked example's call")
    Array = ctypes.c_float * count
    series = Array(*(from_bits(b) for b in case["memory"][at_series:at_series + count]))
    result = Array(*(from_bits(b) for b in case["memory"][at_result:at_result + count]))
    check(all(bits(r) == bits(-1.0) for r in result), f"{name}: the result is not pre-filled with -1.0")

    quorvil(series, case["smooth"], case["highpass"], count, result)

    got = [bits(r) for r in result]
    want = case["expected"][at_result:at_result + count]
    for i, (g, w) in enumerate(zip(got, want)):
        check(g == w, f"{name}: result[{i}] is {g:08x}, expected {w:08x}")
    check([bits(s) for s in series] == case["expected"][at_series:at_series + count],
          f"{name}: the series changed")
    check(got[:3] == [bits(-1.0)] * 3, f"{name}: the warm-up result[0..2] was written")
    print(f"{name}: {sum(g == w for g, w in zip(got, want))} of {count} elements bit for bit")


def run_short_counts(quorvil, check):
    """count <= 3: neither pointer is used, so NULL is safe and a pre-filled result stays."""
    series = (ctypes.c_float * 3)(1.0, 2.0, 4.0)
    for count in (-2**31, -1, 0, 1, 2, 3):
        quorvil(None, 10, 40, count, None)
        result = (ctypes.c_float * 3)(-1.0, -1.0, -1.0)
        quorvil(series, 10, 40, count, result)
        check([bits(r) for r in result] == [bits(-1.0)] * 3, f"count {count} wrote to the result")
    print("count <= 3: NULL pointers accepted, pre-filled results untouched")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: quorvil_ctypes.py LIBRARY GOLDEN_FILE")
    quorvil = load_quorvil(sys.argv[1])
    cases = read_golden(sys.argv[2])
    check = Checks()
    for name in ("worked_impulse", "worked_step"):
        if name in cases:
            run_worked(quorvil, cases[name], check)
        else:
            check(False, f"the golden file has no case {name}")
    run_short_counts(quorvil, check)
    print("ctypes: passed" if check.failures == 0 else f"ctypes: {check.failures} checks failed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
