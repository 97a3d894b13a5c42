// The library's own exp and cos, correctly rounded: each returns the double nearest to the exact
// value (round to nearest). Computed in plain double and 32/64-bit integer arithmetic only (no
// fused multiply-add, no long double, no x87, no math library), so every platform and processor
// gets the same bits. The implementation (src/elementary/): exp.cpp and cos.cpp, their fast paths
// and short_paths.h with each error bound beside the line it bounds and proven by the Gappa
// scripts in gappa/, fixed_point.cpp for the rare arguments the fast paths cannot decide,
// tables.h written by make_tables.py.
//
// Domain: |x| <= ElementaryDomain, which holds every argument the coefficients make
// (DecayConstant / P and AngleConstant / P for every int32 P other than 0, |x| <= 4.4423), and
// the IEEE 754 special values: Exp(-inf) = +0, Exp(+inf) = +inf, Cos(+-inf) = NaN, NaN -> NaN.
// A finite argument outside the domain gives NaN; the library never passes one.
#ifndef QUORVIL_SRC_ELEMENTARY_ELEMENTARY_H
#define QUORVIL_SRC_ELEMENTARY_ELEMENTARY_H

#include <cfloat>
#include <cstdint>

// The same requirement as the filter's (filter.h): the error analysis assumes that every double
// operation rounds to double once.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Quorvil needs double evaluated in its own precision (FLT_EVAL_METHOD == 0); on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

namespace quorvil {

inline constexpr double ElementaryDomain = 4.5;

double Exp(double x);
double Cos(double x);

// What the coefficients of a period are made from (filter.cpp): radius = Exp(DecayConstant / P)
// and cosine = Cos(AngleConstant / P), bit for bit, for every int32 P (P = 0 included). Periods
// 1 to TabledPeriods come from a table of the correctly rounded values; beyond it both are
// evaluated in one pass.
struct PoleValues {
    double radius;
    double cosine;
};
PoleValues PoleValuesOf(std::int32_t period);

// The two paths of each function, for the tests, the exhaustive check and the benchmark.
// Arguments: finite, |x| <= ElementaryDomain.
namespace elementary_paths {

// PoleValuesOf looks up the periods 1 to TabledPeriods.
inline constexpr std::int32_t TabledPeriods = 1024;

struct Evaluation {
    double value;  // the rounded result
    // Fast path: true when the rounding test proved value correctly rounded (otherwise the
    // public function takes the slow path). Slow path: true when the slow path's own error bound
    // decides the rounding, which makes value correctly rounded.
    bool certain;
    // Slow path only: distance of the unrounded result from the nearest rounding boundary (the
    // midpoint between two doubles), in units in the last place of value.
    double boundaryDistance;
};

Evaluation ExpFast(double x);
Evaluation CosFast(double x);
Evaluation ExpSlow(double x);
Evaluation CosSlow(double x);

}  // namespace elementary_paths

}  // namespace quorvil

#endif  // QUORVIL_SRC_ELEMENTARY_ELEMENTARY_H
