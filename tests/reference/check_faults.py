#!/usr/bin/python3
"""Check that the vector files catch plausible faults of an implementation of the filter.

Run from the repository root:

    /usr/bin/python3 tests/reference/check_faults.py

First it reruns the reference (make_vectors.py) on the inputs of every record of
tests/vectors/coefficients.txt, steps.txt and golden.txt and checks that it reproduces them, so
the committed files are current. Then, for each fault model below, it patches the faulty
formula into the reference, reruns it on the same inputs, and counts the records whose values
change: coefficient rows, step traces, golden cases. A fault that changes nothing in
coefficients.txt or steps.txt is an escape, and the script then exits with status 1. The table
it prints shows which files see which fault; several faults change the doubles of
coefficients.txt and steps.txt but no float32 output in golden.txt.

The fault models are deliberately wrong variants of the formulas; they produce no expected
values. A fault listed as `equivalent` is a rewrite that gives the same doubles (division by 4
instead of multiplication by 0.25); it is there to show that the check does not flag it.
"""

import math
import os
import sys
from fractions import Fraction
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_vectors as ref  # noqa: E402
import vectors  # noqa: E402


def fma(a, b, c):
    """a * b + c with one rounding, as a fused multiply-add gives."""
    if not (math.isfinite(a) and math.isfinite(b) and math.isfinite(c)):
        return a * b + c
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        return a * b + c
    try:
        return float(exact)          # int / int: correctly rounded, subnormals included
    except OverflowError:
        return math.inf if exact > 0 else -math.inf


# ----------------------------------------------------------------------------------------------
# Fault models: each is a dict of replacements for the reference's functions and constants.

def coefficients_with(c1_of):
    def make(period):
        # The shared terms are the reference's; only c1 is formed the faulty way.
        c2, c3 = ref._shared_terms(period)
        return ref.TwoPoleCoefficients(c1_of(c2, c3), c2, c3)
    return make


def step_with(hp_of=None, filt_of=None, mean_square_of=None, normalise=None, hold=True,
              difference=None):
    """A Step that uses the given faulty parts and the usual formula for every other part."""
    def step(state, hpc, smc, x2, x1, x0):
        d = (difference or ref.second_difference)(x2, x1, x0)
        if hp_of:
            hp = hp_of(hpc, d, state)
        else:
            hp = (hpc.c1 * d + hpc.c2 * state.hp1) + hpc.c3 * state.hp2
        if filt_of:
            filt = filt_of(smc, hp, state)
        else:
            filt = (((((state.hp1 + hp) * smc.c1) * 0.5) + smc.c2 * state.filt1)
                    + smc.c3 * state.filt2)
        if mean_square_of:
            state.mean_square = mean_square_of(state.mean_square, filt)
        else:
            state.mean_square = (state.mean_square * ref.OLD_MEAN_WEIGHT
                                 + (filt * ref.NEWEST_SQUARE_WEIGHT) * filt)
        if state.mean_square != 0.0 or not hold:
            root = math.sqrt(state.mean_square)
            state.last_value = (normalise or ref.ieee_div)(filt, root)
        state.hp2, state.hp1 = state.hp1, hp
        state.filt2, state.filt1 = state.filt1, filt
        state.hp, state.filt = hp, filt
        return state.last_value
    return step


def reciprocal(filt, root):
    return filt * ref.ieee_div(1.0, root)


def double_difference(x2, x1, x0):
    return (float(x0) - 2.0 * float(x1)) + float(x2)


def regrouped_difference(x2, x1, x0):
    with np.errstate(over="ignore", invalid="ignore"):
        return float((x0 + x2) - (x1 + x1))


def flushed_difference(x2, x1, x0):
    def flush(x):
        return np.float32(0.0) if 0 < abs(float(x)) < 2.0 ** -126 else x
    return ref.second_difference(flush(x2), flush(x1), flush(x0))


def platform_exp(x):
    """exp from the platform's math library (through Python's math module), as the library used."""
    if math.isinf(x):
        return 0.0 if x < 0 else math.inf
    return math.exp(x)


def platform_cos(x):
    return math.nan if math.isinf(x) else math.cos(x)


FAULTS = [
    ("platform_exp_cos", "exp and cos from the platform's math library instead of correctly"
     " rounded (glibc's exp misrounds at some of the periods)", False,
     dict(ieee_exp=platform_exp, ieee_cos=platform_cos)),
    ("hp_c1_regrouped", "high-pass c1 = (1 + (c2 - c3)) * 0.25", False,
     dict(high_pass_coefficients=coefficients_with(lambda c2, c3: (1.0 + (c2 - c3)) * 0.25))),
    ("hp_c1_regrouped_2", "high-pass c1 = ((1 - c3) + c2) * 0.25", False,
     dict(high_pass_coefficients=coefficients_with(lambda c2, c3: ((1.0 - c3) + c2) * 0.25))),
    ("smooth_c1_regrouped", "smoothing c1 = 1 - (c2 + c3)", False,
     dict(smoothing_coefficients=coefficients_with(lambda c2, c3: 1.0 - (c2 + c3)))),
    ("smooth_c1_regrouped_2", "smoothing c1 = (1 - c3) - c2", False,
     dict(smoothing_coefficients=coefficients_with(lambda c2, c3: (1.0 - c3) - c2))),
    ("hp_c1_divided_equivalent", "high-pass c1 = ((1 + c2) - c3) / 4 (exact: equivalent)", True,
     dict(high_pass_coefficients=coefficients_with(lambda c2, c3: ((1.0 + c2) - c3) / 4.0))),
    ("decay_constant_decimal", "decay constant read as the decimal -4.44220826", False,
     dict(DECAY_CONSTANT=-4.44220826)),
    ("angle_constant_pi", "angle constant 1.414 * pi", False,
     dict(ANGLE_CONSTANT=1.414 * math.pi)),
    ("difference_in_double", "second difference formed in double", False,
     dict(step=step_with(difference=double_difference))),
    ("difference_regrouped", "second difference (x0 + x2) - (x1 + x1) in float", False,
     dict(step=step_with(difference=regrouped_difference))),
    ("inputs_flushed", "subnormal float inputs flushed to zero", False,
     dict(step=step_with(difference=flushed_difference))),
    ("hp_regrouped", "hp = c1 d + (c2 hp1 + c3 hp2)", False,
     dict(step=step_with(hp_of=lambda c, d, s: c.c1 * d + (c.c2 * s.hp1 + c.c3 * s.hp2)))),
    ("hp_fma", "hp with fused multiply-adds", False,
     dict(step=step_with(hp_of=lambda c, d, s: fma(c.c3, s.hp2, fma(c.c1, d, c.c2 * s.hp1))))),
    ("filt_regrouped", "filt = input term + (c2 filt1 + c3 filt2)", False,
     dict(step=step_with(filt_of=lambda c, hp, s: (((s.hp1 + hp) * c.c1) * 0.5)
                         + (c.c2 * s.filt1 + c.c3 * s.filt2)))),
    ("filt_fma", "filt with fused multiply-adds", False,
     dict(step=step_with(filt_of=lambda c, hp, s: fma(c.c3, s.filt2, fma(
         c.c2, s.filt1, ((s.hp1 + hp) * c.c1) * 0.5))))),
    ("filt_half_first", "filt input term ((hp1 + hp) * 0.5) * c1: differs in subnormals",
     False, dict(step=step_with(filt_of=lambda c, hp, s: ((((s.hp1 + hp) * 0.5) * c.c1)
                                                        + c.c2 * s.filt1) + c.c3 * s.filt2))),
    ("mean_square_regrouped", "meanSquare = ms 0.9758 + 0.0242 (filt filt)", False,
     dict(step=step_with(mean_square_of=lambda ms, f: ms * 0.9758 + 0.0242 * (f * f)))),
    ("mean_square_fma", "meanSquare = fma(filt 0.0242, filt, ms 0.9758)", False,
     dict(step=step_with(mean_square_of=lambda ms, f: fma(f * 0.0242, f, ms * 0.9758)))),
    ("mean_square_fma_2", "meanSquare = fma(ms, 0.9758, (filt 0.0242) filt)", False,
     dict(step=step_with(mean_square_of=lambda ms, f: fma(ms, 0.9758, (f * 0.0242) * f)))),
    ("reciprocal_sqrt", "lastValue = filt * (1 / sqrt(meanSquare))", False,
     dict(step=step_with(normalise=reciprocal))),
    ("no_hold", "no hold branch: filt / sqrt(meanSquare) also when meanSquare is 0", False,
     dict(step=step_with(hold=False))),
]


# ----------------------------------------------------------------------------------------------

def trace_series(trace):
    """The series of a trace: element 0 is never read, so any value will do there."""
    s = trace.steps
    return [0, s[0].x2, s[0].x1] + [step.x0 for step in s]


def rerun_trace(trace):
    rows = []

    def observe(i, state):
        rows.append((state.hp1, state.filt1, state.mean_square, state.last_value))
    series = trace_series(trace)
    n = len(series)
    ref.quorvil(series + [0] * n, trace.smooth, trace.highpass, n, 0, n, observe)
    return rows


def differs_trace(trace):
    rows = rerun_trace(trace)
    count = 0
    for step, row in zip(trace.steps, rows):
        want = (step.hp, step.filt, step.mean_square, step.last_value)
        count += sum(not vectors.matches_double(w, ref.canonical_double_bits(v))
                     for w, v in zip(want, row))
    return count


def differs_coefficients(row):
    h = ref.high_pass_coefficients(row.period)
    s = ref.smoothing_coefficients(row.period)
    got = [ref.canonical_double_bits(v) for v in (h.c1, h.c2, h.c3, s.c1, s.c2, s.c3)]
    return sum(not vectors.matches_double(w, g) for w, g in zip(row.highpass + row.smoothing, got))


def differs_case(case):
    after = ref.quorvil(case.memory, case.smooth, case.highpass, case.count,
                        case.series_offset, case.result_offset)
    return sum(not vectors.matches(e, a) for e, a in zip(case.expected, after))


def evaluate(index):
    """Counts of changed records under fault `index` (-1: the reference as it is)."""
    patch = FAULTS[index][3] if index >= 0 else {}
    saved = {attr: getattr(ref, attr) for attr in patch}
    try:
        for attr, value in patch.items():
            setattr(ref, attr, value)
        rows = vectors.load_coefficients()
        traces = vectors.load_steps()
        cases = vectors.load()
        return (sum(differs_coefficients(r) > 0 for r in rows), len(rows),
                [t.name for t in traces if differs_trace(t) > 0], len(traces),
                [c.name for c in cases if differs_case(c) > 0], len(cases))
    finally:
        for attr, value in saved.items():      # a pool worker runs several faults
            setattr(ref, attr, value)


def main():
    with Pool(min(8, os.cpu_count() or 1)) as pool:
        results = pool.map(evaluate, range(-1, len(FAULTS)))
    base, results = results[0], results[1:]
    if base[0] or base[2] or base[4]:
        print("The vector files are not current: the reference changes %d coefficient rows,"
              " traces %s, cases %s. Regenerate them." % (base[0], base[2], base[4]))
        return 1
    print("The reference reproduces all %d coefficient rows, %d traces and %d golden cases."
          % (base[1], base[3], base[5]))
    print()
    print("%-28s %12s %12s %12s  %s" % ("fault", "coefficients", "steps", "golden", ""))
    escapes = []
    for (name, what, equivalent, _), (nc, tc, ts, tt, cs, ct) in zip(FAULTS, results):
        caught = nc or ts or (equivalent and cs)   # the double-precision files must see it
        if equivalent:
            verdict = "equivalent, changes nothing" if not caught else "NOT EQUIVALENT"
            if caught:
                escapes.append(name)
        else:
            verdict = "" if caught else "ESCAPES coefficients.txt and steps.txt"
            if not caught:
                escapes.append(name)
            elif not cs:
                verdict = "not visible in golden.txt"
        print("%-28s %5d of %-4d %5d of %-4d %5d of %-4d  %s" %
              (name, nc, tc, len(ts), tt, len(cs), ct, verdict))
        print("    %s" % what)
    if escapes:
        print("\nUnexpected results: %s" % " ".join(escapes))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
