// The fast paths of exp and cos for small arguments, |x| <= ShortArgument, where no argument
// reduction and no table is needed: a Taylor polynomial with its first terms in double-double.
// Every period beyond the period table (|P| > 1024) gives arguments this small, so these are
// what the coefficients of such periods cost (periods.cpp); Exp and Cos use them too (exp.cpp,
// cos.cpp).
//
// Each returns zh + zl with zh = RN(zh + zl) and a relative error below the bound beside it,
// which gappa/exp_short.g and gappa/cos_short.g prove for every double x of the interval from
// the operations below, line for line (CTest runs them: elementary.gappa.*). The bounds on the
// right of each line are the reasoning in short; u = 2^-53.
#ifndef QUORVIL_SRC_ELEMENTARY_SHORT_PATHS_H
#define QUORVIL_SRC_ELEMENTARY_SHORT_PATHS_H

#include "elementary/double_double.h"

namespace quorvil::elementary {

// 2^-7.54; beyond |P| = 827 both coefficient arguments are below it.
inline constexpr double ShortArgument = 0x1.6p-8;

// Rounds |x| <= 2^-7 to a multiple of 2^-33 (x + 1.5 2^19 lies in [2^19, 2^20), whose doubles
// are the multiples of 2^-33): the result has at most 26 significant bits, so its square is
// exact.
inline constexpr double SquareSplitter = 0x1.8p19;

// |zh + zl - exp(x)| <= ExpShortError exp(x) for |x| <= ShortArgument (gappa/exp_short.g).
inline constexpr double ExpShortError = 0x1p-74;

inline DoubleDouble ExpShort(double x) {
    const double xh = (x + SquareSplitter) - SquareSplitter;  // exact; |x - xh| <= 2^-34
    const double xl = x - xh;                                  // |xl| <= 2^-34, error <= 2^-88
    const double half = (0.5 * xh) * xh;                       // xh^2/2 exactly, <= 2^-16
    const DoubleDouble one = FastTwoSum(1.0, x);               // 1 + x exactly (|x| < 1)
    const DoubleDouble sum = FastTwoSum(one.hi, half);         // one.hi + xh^2/2 exactly
    // x^3/6 + ... + x^7/5040, the Taylor terms after x^2/2: |q| < 2^-25, error < 2^-76.5.
    const double q =
        ((x * x) * x) *
        (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0 + x * (1.0 / 5040.0)))));
    // x^2/2 = xh^2/2 + xh xl + xl^2/2; |low| < 2^-20, the three roundings < 2^-78 together.
    const double low = (one.lo + sum.lo) + ((xh * xl + 0.5 * (xl * xl)) + q);
    // Truncation after x^7: |x|^8/8! e^|x| < 2^-75.6. Total, relative: < 2^-74.8.
    return FastTwoSum(sum.hi, low);
}

// |zh + zl - cos(x)| <= CosShortError cos(x) for 0 <= x <= ShortArgument (gappa/cos_short.g).
inline constexpr double CosShortError = 0x1p-74;

// x >= 0 (cos is even: the callers pass |x|).
inline DoubleDouble CosShort(double x) {
    const double xh = (x + SquareSplitter) - SquareSplitter;  // exact; |x - xh| <= 2^-34
    const double xl = x - xh;                                  // |xl| <= 2^-34, error <= 2^-88
    const double half = (0.5 * xh) * xh;                       // xh^2/2 exactly, <= 2^-16
    const DoubleDouble one = FastTwoSum(1.0, -half);           // 1 - xh^2/2 exactly
    // x^4/24 - x^6/720: |q| < 2^-34.8, error < 2^-85.8.
    const double s = x * x;
    const double q = (s * s) * (1.0 / 24.0 + s * (-1.0 / 720.0));
    // x^2/2 = xh^2/2 + xh xl + xl^2/2; |low| < 2^-34, the roundings < 2^-85 together.
    const double low = one.lo + (q - (xh * xl + 0.5 * (xl * xl)));
    // Truncation after x^6: x^8/8! < 2^-75.6. Total, relative: < 2^-75.6.
    return FastTwoSum(one.hi, low);
}

inline constexpr double ExpShortFactor = RoundingTestFactor(ExpShortError);
inline constexpr double CosShortFactor = RoundingTestFactor(CosShortError);

}  // namespace quorvil::elementary

#endif  // QUORVIL_SRC_ELEMENTARY_SHORT_PATHS_H
