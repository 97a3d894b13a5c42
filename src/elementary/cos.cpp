// cos, correctly rounded, in the same way as exp (exp.cpp): small arguments take the short path
// (short_paths.h), the others the table-driven one below, whose total error
// gappa/cos_general.g proves from the same operations; the rounding test of double_double.h
// sends what it cannot decide to the slow path of fixed_point.cpp (u = 2^-53).
#include <algorithm>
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

// |zh + zl - cos(x)| <= CosGeneralError |cos(x)| for ShortArgument < |x| <= ElementaryDomain
// (gappa/cos_reduction.g, then gappa/cos_general_*.g for each kind of k and j).
constexpr double CosGeneralError = 0x1p-65;
constexpr double CosGeneralFactor = RoundingTestFactor(CosGeneralError);

// X = |x| = k pi/2 + r: cos X is cos r, -sin r, -cos r or sin r for k = 0, 1, 2, 3. With
// g = |r| = a + s, a = j/128 and |s| <= 2^-8, and the table's S = sin a and C = cos a:
//   sin(a + s) = S + C s + S (cos s - 1) + C (sin s - s)      P = S, Q = C, sigma = +1
//   cos(a + s) = C - S s + C (cos s - 1) - S (sin s - s)      P = C, Q = S, sigma = -1
// computed as R = P + sigma Q s + P cm + sigma Q sm with cm ~ cos s - 1 and sm ~ sin s - s.
// R is never small against its terms: cos(a + s) >= 0.70, and sin(a + s) >= a/2.02 >= |s| for
// j >= 1; for j = 0, P = 0 and Q = 1 exactly, so R = sh + gl + sm.
DoubleDouble CosGeneral(double ax) {
    // k in 0..3; pi/2 = C1 + C2 + C3 + t with |t| < 2^-159, each Ci of at most 51 bits so that
    // k Ci is exact.
    const double kd = RoundToInteger(ax * tables::TwoOverPi);
    const int k = static_cast<int>(kd);
    const double t = ax - kd * tables::HalfPi1;                 // exact: multiples of 2^-53, < 1
    const DoubleDouble ab = TwoSum(t, -(kd * tables::HalfPi2));  // exact
    // FastTwoSum is exact: for k >= 1 no double X of the domain lies nearer than 2^-53.9 to
    // k pi/2 (fl(pi/2) and fl(pi) are the nearest), while |ab.lo - k C3| < 2^-99. So
    // |rh + rl - r| <= 3 |t| + u |k C3| < 2^-99 |r|.
    const DoubleDouble r = FastTwoSum(ab.hi, ab.lo - kd * tables::HalfPi3);
    const bool rNegative = r.hi < 0.0;
    const double gh = rNegative ? -r.hi : r.hi;
    const double gl = rNegative ? -r.lo : r.lo;

    // a = j/128, s = g - a = sh + gl with |s| <= 2^-8 (1 + 2^-50); sh is exact (a multiple of
    // ulp(gh) >= 2^-60 when j >= 1, below 2^-8). In round to nearest |r| <= pi/4 (1 + 2^-50), so
    // j <= 101 is a row of the table; only in another floating-point state, which the library's
    // guard never lets it see, could the reduction be off by a quadrant, and the clamp keeps even
    // that inside the table.
    const double jd = RoundToInteger(gh * 128.0);
    const int j = std::min(std::max(static_cast<int>(jd), 0), tables::SinCosRows - 1);
    const double sh = gh - jd * 0x1p-7;
    const double z = sh * sh;
    // cos s - 1 = -s^2/2 + ... + s^8/8!, truncation s^10/10! < 2^-101; -s^2/2 =
    // -sh^2/2 - sh gl - gl^2/2, the last left out (< 2^-115). Roundings < 4u s^2/2 < 2^-68;
    // times P/R <= 2.02: < 2^-67 of R.
    const double cm =
        z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0)))) - sh * gl;
    // sin s - s = -s^3/6 + ... - s^7/7!, truncation s^9/9! < 2^-90 |s|; computed from sh, the
    // terms in gl (< 2^-70 |s|) left out. Roundings < 6u |s^3/6|: < 2^-69 of R.
    const double sm = (sh * z) * (-1.0 / 6.0 + z * (1.0 / 120.0 - z * (1.0 / 5040.0)));

    // Odd k: sin(a + s); even k: cos(a + s).
    const bool odd = (k & 1) != 0;
    const double* row = tables::SinCosTable[j];
    const double ph = odd ? row[0] : row[2];
    const double pl = odd ? row[1] : row[3];
    const double qh = odd ? row[2] : row[0];
    const double ql = odd ? row[3] : row[1];
    const double sigma = odd ? 1.0 : -1.0;
    const DoubleDouble m = TwoProduct(qh, sh);  // Qh sh exactly
    // Left out: Pl cm (< u Ph 2^-17: 2^-69 of R) and Ql gl (< 2^-70); the roundings of lo and
    // of yl + lo, <= 5u |lo| with |lo| <= 2^-16 R: < 2^-67.7 of R.
    const double lo = (pl + sigma * ((m.lo + (qh * gl + ql * sh)) + qh * sm)) + ph * cm;
    const DoubleDouble y = TwoSum(ph, sigma * m.hi);          // exact
    const DoubleDouble magnitude = FastTwoSum(y.hi, y.lo + lo);
    // Total, relative to R: < 2^-65.6 (reduction and tables < 2^-98).
    const bool negative = k == 2 || (k == 1 && !rNegative) || (k == 3 && rNegative);
    return negative ? DoubleDouble{-magnitude.hi, -magnitude.lo} : magnitude;
}

double CosOutside(double x) {
    return x != x ? x + x : std::numeric_limits<double>::quiet_NaN();
}

// Below this cos x rounds to 1: 1 - cos x <= x^2/2 < 2^-55. The slow path needs |x| >= 2^-106;
// the fast paths need no such limit.
constexpr double CosTiny = 0x1p-27;

}  // namespace
}  // namespace elementary

namespace elementary_paths {

Evaluation CosFast(double x) {
    using namespace elementary;
    const double ax = std::fabs(x);
    return ax <= ShortArgument ? Tested(CosShort(ax), CosShortFactor)
                               : Tested(CosGeneral(ax), CosGeneralFactor);
}

Evaluation CosSlow(double x) {
    return std::fabs(x) < elementary::CosTiny
               ? Evaluation{1.0, true, std::numeric_limits<double>::max()}
               : elementary::CosSlowPath(x);
}

}  // namespace elementary_paths

double Cos(double x) {
    if (!(std::fabs(x) <= ElementaryDomain)) {
        return elementary::CosOutside(x);
    }
    const elementary_paths::Evaluation fast = elementary_paths::CosFast(x);
    return fast.certain ? fast.value : elementary_paths::CosSlow(x).value;
}

}  // namespace quorvil
