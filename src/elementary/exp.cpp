// exp, correctly rounded (Ziv's strategy): a fast path in double-double with a proven error
// bound, the rounding test of double_double.h, and for the arguments it cannot decide the slow
// path of fixed_point.cpp. Small arguments take the short path (short_paths.h); the others the
// table-driven one below. Each line carries its part of the error bound; gappa/exp_general.g
// proves the total from the same operations (u = 2^-53).
#include <cmath>
#include <limits>

#include "elementary/double_double.h"
#include "elementary/elementary.h"
#include "elementary/fixed_point.h"
#include "elementary/short_paths.h"
#include "elementary/tables.h"

namespace quorvil {
namespace elementary {
namespace {

// |zh + zl - exp(x)| <= ExpGeneralError exp(x) for ShortArgument < |x| <= ElementaryDomain
// (gappa/exp_general.g).
constexpr double ExpGeneralError = 0x1p-70;
constexpr double ExpGeneralFactor = RoundingTestFactor(ExpGeneralError);

// x = k ln2/128 + r and exp(x) = 2^m 2^(j/128) exp(r), with k = 128 m + j.
DoubleDouble ExpGeneral(double x) {
    // |k| <= 831; r = x - k ln2/128 has |r| <= (1/2 + 2^-43) ln2/128 < 2^-8.52.
    const double kd = RoundToInteger(x * tables::ExpInverseStep);
    const int k = static_cast<int>(kd);
    // Exact: k ExpStep1 has at most 53 bits (ExpStep1 has 43), and x and k ExpStep1 are
    // multiples of 2^-60 whose difference is below 2^-8.5.
    const double t = x - kd * tables::ExpStep1;
    // rh + rl = t - RN(k ExpStep2) exactly, so |rh + rl - r| <= 831 2^-109 + u |k ExpStep2| < 2^-94
    // (ExpStep1 + ExpStep2 is within 2^-109 of ln2/128).
    const DoubleDouble r = TwoSum(t, -(kd * tables::ExpStep2));

    // exp(r) - 1 = r + r^2/2 + ... + r^6/720, truncated after r^6: e^|r| |r|^7/7! < 2^-71.6.
    const double h = r.hi;
    const DoubleDouble square = TwoProduct(h, h);  // h^2 exactly
    // h^3/6 + ... + h^6/720: |q| < 2^-28.1, error < 2^-79.5.
    const double q = (square.hi * h) *
                     (1.0 / 6.0 + h * (1.0 / 24.0 + h * (1.0 / 120.0 + h * (1.0 / 720.0))));
    const DoubleDouble e = FastTwoSum(h, 0.5 * square.hi);  // exact: h^2/2 < |h| for |h| < 1
    // r + r^2/2 = h + h^2/2 + rl + h rl + rl^2/2; rl^2/2 and the terms of q in rl, < 2^-79, are
    // left out with the reduction error. Roundings: < 2^-78.7.
    const double eLo = e.lo + (r.lo + (0.5 * square.lo + (h * r.lo + q)));

    // Times 2^(j/128) = Th + Tl, |Th + Tl - 2^(j/128)| <= 2^-105 (tables.h), Th in [1, 2).
    const int biased = k + 128 * 16;  // positive for |k| < 2048
    const int j = biased & 127;
    const int m = (biased >> 7) - 16;
    const double th = tables::ExpTable[j][0];
    const double tl = tables::ExpTable[j][1];
    const DoubleDouble p = TwoProduct(th, e.hi);                  // Th eh exactly
    const double lo = tl + (th * eLo + (tl * e.hi + p.lo));       // Tl el left out: < 2^-81;
                                                                  // roundings: < 2^-77.4
    const DoubleDouble y = FastTwoSum(th, p.hi);                  // exact: Th >= 1 > |p.hi|
    const DoubleDouble z = FastTwoSum(y.hi, y.lo + lo);           // the sum: < 2^-81
    // Total, relative to 2^(j/128) exp(r): < 2^-70.9 (the reduction and truncation errors
    // < 2^-72 times 2^(j/128) < 2, the roundings < 2^-77).
    const double scale = PowerOfTwo(m);  // exact, and so is the scaling: the result is normal
    return {z.hi * scale, z.lo * scale};
}

double ExpOutside(double x) {
    if (x != x) {
        return x + x;
    }
    if (x == -std::numeric_limits<double>::infinity()) {
        return 0.0;
    }
    if (x == std::numeric_limits<double>::infinity()) {
        return x;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Below this exp x rounds to 1: |exp x - 1| < 2^-54 + 2^-108 is under half the gap to either
// neighbour of 1. The slow path needs |x| >= 2^-106; the fast paths need no such limit.
constexpr double ExpTiny = 0x1p-54;

}  // namespace
}  // namespace elementary

namespace elementary_paths {

Evaluation ExpFast(double x) {
    using namespace elementary;
    return std::fabs(x) <= ShortArgument ? Tested(ExpShort(x), ExpShortFactor)
                                         : Tested(ExpGeneral(x), ExpGeneralFactor);
}

Evaluation ExpSlow(double x) {
    return std::fabs(x) < elementary::ExpTiny
               ? Evaluation{1.0, true, std::numeric_limits<double>::max()}
               : elementary::ExpSlowPath(x);
}

}  // namespace elementary_paths

double Exp(double x) {
    if (!(std::fabs(x) <= ElementaryDomain)) {
        return elementary::ExpOutside(x);
    }
    const elementary_paths::Evaluation fast = elementary_paths::ExpFast(x);
    return fast.certain ? fast.value : elementary_paths::ExpSlow(x).value;
}

}  // namespace quorvil
