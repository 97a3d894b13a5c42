// Correctly rounded exp and cos on |x| <= 4.5 (elementary.h), in two phases (Ziv's strategy):
//
//   fast path  double-double evaluation with a proven relative error bound eps, then a rounding
//              test: if the true value cannot lie on the other side of a rounding boundary, the
//              double nearest the computed value is the correctly rounded result. Otherwise:
//   slow path  fixed-point arithmetic on 256-bit integers (8 limbs of 32 bits, 224 fraction
//              bits) with an absolute error below 2^-214, rounded exactly with integer
//              operations. It is relatively accurate to 2^-164 (cos) and 2^-214 (exp), far
//              closer than any argument of the coefficients comes to a rounding boundary (the
//              exhaustive check over all 2^32 periods measures that: docs/elementary.md).
//
// Notation: u = 2^-53 (unit roundoff); RN = round to nearest; every double operation below is
// one IEEE 754 operation rounded to nearest (the library runs in that mode), error <= u |result|.
// All intermediate values are normal or zero (they are at least 2^-500 in magnitude), so the
// error-free transformations are exact:
//   FastTwoSum(a, b), |a| >= |b| or a == 0:  s = RN(a + b), t = b - (s - a);  s + t = a + b.
//   TwoSum(a, b):                             the same without the condition (6 operations).
//   TwoProduct(a, b) (Dekker, Veltkamp split by 2^27 + 1): p = RN(a b), e;  p + e = a b.
//
// The rounding test (RoundsToHi). Given zh > 0 and zl with zh = RN(zh + zl), and a bound
// |zh + zl - f| <= E for the exact value f: the neighbours of zh lie one ulp above and one ulp
// below, or half an ulp below when zh is a power of two, so f rounds to zh whenever
// zl + E < ulp/2 and zl - E > -(gap below)/2. Both sums are computed in double: rounding is
// monotonic and ulp/2 is a double, so fl(zl + E) < ulp/2 implies zl + E < ulp/2 (and likewise
// below). E is fl(zh * Bound): with Bound at least twice the proven eps this exceeds
// eps |f| <= eps |zh + zl| / (1 - eps), whatever the rounding of the product.
//
// ---------------------------------------------------------------------------------------------
// exp, fast path. x = k ln2/128 + r, exp(x) = 2^m * 2^(j/128) * exp(r), k = 128 m + j.
//   k = RN(x * 128/ln2) rounded to an integer (shifter trick), |k| <= 831; then
//   |x - k ln2/128| <= (1/2 + 2^-43) ln2/128, so |r| <= 0.0027076 < 2^-8.52.
//   t = x - k L1: exact (both are multiples of min(ulp(x), 2^-50), since L1 has 43 bits, and
//   |t| < 2^-8.5 is below 2^53 such units).  (rh, rl) = TwoSum(t, -RN(k L2)): exact. So
//   rh + rl = r + d with |d| <= 831 2^-109 + u 831 |L2| < 2^-94 (L1 + L2 = ln2/128 + t,
//   |t| < 2^-109, as the table generator checks).
//   exp(r) - 1 = r + r^2/2 + ... + r^6/720 + R7, |R7| <= e^|r| |r|^7 / 7! < 2^-71.6, computed as
//     eh + el = FastTwoSum(rh, sh/2) + [rl + sl/2 + rh rl + q]   with (sh, sl) = TwoProduct(rh, rh),
//     q = rh^3 (1/6 + rh (1/24 + rh (1/120 + rh/720))).
//   Errors (absolute): q has relative error <= 6u and |q| < 2^-28.1: 2^-78.5; q from rh instead
//   of r: |rl| r^2/2 < 2^-79.5; rl^2/2 dropped and RN(rh rl): < 2^-122; the four additions of the
//   small terms, each <= u 2^-28: 2^-79; d: 2^-94. Total with R7: |eh + el - (exp(r) - 1)| < 2^-71.3.
//   y = T (1 + e) with T = Th + Tl (|T - 2^(j/128)| <= 2^-106 T, Th in [1, 2)):
//     (ph, pl) = TwoProduct(Th, eh);  lo = Tl + (Th el + (Tl eh + pl));
//     (yh, yl) = FastTwoSum(Th, ph);  (zh, zl) = FastTwoSum(yh, yl + lo).
//   Dropped Tl el: < 2^-80; the four roundings in lo and in yl + lo, each <= u 2^-26: 2^-77.
//   Relative to y >= 0.997: |zh + zl - exp(x) 2^-m| / exp(x) 2^-m < 2^-71.3 + 2^-76.5 < 2^-71.
//   Scaling by 2^m is exact. Bound = 2^-69.
//
// cos, fast path. cos is even: X = |x| in [2^-27, 4.5] (below 2^-27, cos x rounds to 1).
//   k = RN(X * 2/pi) rounded to an integer, k in 0..3; r = X - k pi/2, |r| <= (1/2 + 2^-51) pi/2.
//   pi/2 = C1 + C2 + C3 + t, |t| < 2^-159, each Ci of at most 51 bits so that k Ci is exact.
//   X - k C1 exact (multiples of 2^-53, |X - k C1| < 1); (a, b) = TwoSum(X - k C1, -k C2) exact;
//   c = RN(b - k C3); (rh, rl) = FastTwoSum(a, c): valid, since for k >= 1 no double X lies
//   nearer than 2^-53.9 to k pi/2 in this range (fl(pi/2) and fl(pi) are the nearest) while
//   |c| < 2^-99. Error: |rh + rl - r| <= 3 |t| + u |c| < 2^-99 |r|.
//   cos X = cos r, -sin r, -cos r, sin r for k = 0, 1, 2, 3; with g = |r| = gh + gl (gh = |rh|):
//   j = round(128 gh) in 0..101, a = j/128, s = gh - a + gl = sh + gl, |s| <= 2^-8 (1 + 2^-50);
//   sh exact (multiples of ulp(gh) >= 2^-60 when j >= 1, |sh| <= 2^-8).
//   With (S, C) = (sin a, cos a) as double-doubles (error <= 2^-106):
//     sin(a + s) = S + C s + S (cos s - 1) + C (sin s - s)      P = S, Q = C, sigma = +1
//     cos(a + s) = C - S s + C (cos s - 1) - S (sin s - s)      P = C, Q = S, sigma = -1
//   R = P + sigma Q s + P cm + sigma Q sm, computed as
//     z = RN(sh^2), cm = z (-1/2 + z (1/24 + z (-1/720 + z/40320))) - sh gl,
//     sm = (sh z) (-1/6 + z (1/120 - z/5040)),
//     (mh, ml) = TwoProduct(Qh, sh), lo = Pl + sigma (ml + (Qh gl + Ql sh) + Qh sm) + Ph cm,
//     (yh, yl) = TwoSum(Ph, sigma mh), (zh, zl) = FastTwoSum(yh, yl + lo).
//   Size of R: cos(a + s) >= 0.70. sin(a + s) >= (a - |s|) 0.99 >= a/2.02 >= |s| for j >= 1
//   (a >= 2^-7 >= 2 |s|), and Ph <= a; for j = 0, P = 0 and Q = 1 exactly, so R = sh + gl + sm.
//   Errors relative to R: cm: truncation s^10/10! < 2^-101, rounding <= 4u |s^2/2| < 2^-68
//   absolute, the dropped s^3 gl/6 < 2^-78, times Ph/R <= 2.02: 2^-67; Pl cm dropped:
//   u Ph 2^-17: 2^-69; sm: truncation s^9/9! < 2^-90 |s|, rounding 6u s^2/6 |s|: 2^-69; the
//   dropped s^2 gl/2 and Ql gl: 2^-70; the roundings in lo and yl + lo, <= 5u |lo| with
//   |lo| <= 2^-17 R (cos) or 2^-16 R (sin): 2^-67.7; reduction and tables: 2^-98.
//   Total < 2^-65.6. Bound = 2^-64.
//
// ---------------------------------------------------------------------------------------------
// Slow paths, fixed point with 224 fraction bits; one unit is 2^-224. Additions and subtractions
// are exact; Mul leaves out the partial products below 2^-256 and truncates (error < 7.2
// units); constants are rounded to nearest (error <= 1/2 unit). Arguments convert exactly
// (ulp(x) >= 2^-106 on the domain).
//   exp: k as above, corrected so that r = x - k ln2/128 lies in [0, ln2/128): error of k L
//   <= 832/2 units. exp(r) by Horner over 1/n!, n <= 22 (truncation r^23/23! < 2^-247): error
//   <= 7.8 units from the steps plus 418 carried from r (exp' <= 1.003); times T (< 2) and
//   truncated: <= 2 * 426 + 0.5 + 7.2 < 1024 units. Relative (result >= 1 before scaling):
//   < 2^-214.
//   cos: r = X - k pi/2 (error <= 1.5 units), j = round(128 |r|), s = |r| - j/128 exactly,
//   u = s^2 (7.3 units), cos s and sin s / s by alternating Horner over 1/n!, n <= 21
//   (truncation < 2^-233; 11.3 and 8.9 units with the error of u), sin s = s (sin s / s)
//   (8.8), then S cos s +- C sin s or C cos s -+ S sin s: < 19 + 16.5 < 64 units. Relative,
//   with |cos x| >= 2^-54 for every double in the domain: < 2^-164.
//   RoundFixed rounds the result to 53 bits exactly (ties to even) and reports whether the
//   error bound keeps the interval of the true value clear of the rounding boundary.
#include "elementary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "elementary_tables.h"

namespace quorvil {
namespace {

using elementary_paths::Evaluation;
using elementary_tables::Fixed;
namespace tables = elementary_tables;

// ---------------------------------------------------------------------------------------------
// Bits and double-double

std::uint64_t Bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double FromBits(std::uint64_t bits) {
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^e for a normal result.
double PowerOfTwo(int e) { return FromBits(static_cast<std::uint64_t>(1023 + e) << 52); }

// The integer nearest to y (ties to even), for |y| < 2^51: adding 1.5 * 2^52 leaves no fraction
// bits.
constexpr double Shifter = 0x1.8p52;
double RoundToInteger(double y) { return (y + Shifter) - Shifter; }

struct DoubleDouble {
    double hi;
    double lo;
};

DoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

DoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    return {s, (a - (s - bPart)) + (b - bPart)};
}

DoubleDouble Split(double a) {
    const double c = 0x1.0000002p27 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

DoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = Split(a);
    const DoubleDouble bs = Split(b);
    const double e = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// True when every f with |zh + zl - f| <= zh * bound rounds to zh (zh > 0, zh = RN(zh + zl)).
bool RoundsToHi(double zh, double zl, double bound) {
    const std::uint64_t bits = Bits(zh);
    const std::uint64_t exponent = bits >> 52;
    const double halfUlp = FromBits((exponent - 53) << 52);
    const bool powerOfTwo = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
    const double halfGapBelow = powerOfTwo ? FromBits((exponent - 54) << 52) : halfUlp;
    const double error = zh * bound;
    return zl + error < halfUlp && zl - error > -halfGapBelow;
}

// Rows of the sin/cos tables. In round to nearest the reductions keep |r| <= pi/4 (1 + 2^-50),
// so j = round(128 |r|) <= 101 is a row. Only in another floating-point state, which the
// library's own guard never lets it see, could a reduction be off by a quadrant; the indices are
// clamped so that even then no read leaves the tables.
constexpr int SinCosRows = static_cast<int>(sizeof tables::SinCosTable / sizeof tables::SinCosTable[0]);

constexpr double ExpBound = 0x1p-69;
constexpr double CosBound = 0x1p-64;

// Below these, exp x and cos x round to 1: |exp x - 1| < 2^-54 + 2^-108 is under half the gap
// to either neighbour of 1, and 1 - cos x <= x^2/2 < 2^-55.
constexpr double ExpTiny = 0x1p-54;
constexpr double CosTiny = 0x1p-27;

// ---------------------------------------------------------------------------------------------
// Fast paths

Evaluation ExpFastPath(double x) {
    const double kd = RoundToInteger(x * tables::ExpInverseStep);
    const int k = static_cast<int>(kd);
    const double t = x - kd * tables::ExpStep1;
    const DoubleDouble r = TwoSum(t, -(kd * tables::ExpStep2));

    const double h = r.hi;
    const DoubleDouble square = TwoProduct(h, h);
    const double q = (square.hi * h) *
                     (1.0 / 6.0 + h * (1.0 / 24.0 + h * (1.0 / 120.0 + h * (1.0 / 720.0))));
    const DoubleDouble e = FastTwoSum(h, 0.5 * square.hi);
    const double eLo = e.lo + (r.lo + (0.5 * square.lo + (h * r.lo + q)));

    const int biased = k + 128 * 16;  // positive for |k| < 2048
    const int j = biased & 127;
    const int m = (biased >> 7) - 16;
    const double th = tables::ExpTable[j][0];
    const double tl = tables::ExpTable[j][1];
    const DoubleDouble p = TwoProduct(th, e.hi);
    const double lo = tl + (th * eLo + (tl * e.hi + p.lo));
    const DoubleDouble y = FastTwoSum(th, p.hi);
    const DoubleDouble z = FastTwoSum(y.hi, y.lo + lo);

    const double scale = PowerOfTwo(m);
    const double zh = z.hi * scale;
    const double zl = z.lo * scale;
    return {zh, RoundsToHi(zh, zl, ExpBound), 0.0};
}

Evaluation CosFastPath(double x) {
    const double ax = std::fabs(x);
    const double kd = RoundToInteger(ax * tables::TwoOverPi);
    const int k = static_cast<int>(kd);
    const double t = ax - kd * tables::HalfPi1;
    const DoubleDouble ab = TwoSum(t, -(kd * tables::HalfPi2));
    const DoubleDouble r = FastTwoSum(ab.hi, ab.lo - kd * tables::HalfPi3);
    const bool rNegative = r.hi < 0.0;
    const double gh = rNegative ? -r.hi : r.hi;
    const double gl = rNegative ? -r.lo : r.lo;

    const double jd = RoundToInteger(gh * 128.0);
    const int j = std::min(std::max(static_cast<int>(jd), 0), SinCosRows - 1);
    const double sh = gh - jd * 0x1p-7;
    const double z = sh * sh;
    const double cm =
        z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0)))) - sh * gl;
    const double sm = (sh * z) * (-1.0 / 6.0 + z * (1.0 / 120.0 - z * (1.0 / 5040.0)));

    // Odd k: sin(a + s); even k: cos(a + s).
    const bool odd = (k & 1) != 0;
    const double* row = tables::SinCosTable[j];
    const double ph = odd ? row[0] : row[2];
    const double pl = odd ? row[1] : row[3];
    const double qh = odd ? row[2] : row[0];
    const double ql = odd ? row[3] : row[1];
    const double sigma = odd ? 1.0 : -1.0;
    const DoubleDouble m = TwoProduct(qh, sh);
    const double lo = (pl + sigma * ((m.lo + (qh * gl + ql * sh)) + qh * sm)) + ph * cm;
    const DoubleDouble y = TwoSum(ph, sigma * m.hi);
    const DoubleDouble magnitude = FastTwoSum(y.hi, y.lo + lo);

    const bool certain = RoundsToHi(magnitude.hi, magnitude.lo, CosBound);
    const bool negative = k == 2 || (k == 1 && !rNegative) || (k == 3 && rNegative);
    return {negative ? -magnitude.hi : magnitude.hi, certain, 0.0};
}

// ---------------------------------------------------------------------------------------------
// Fixed point: limb 0 is the integer part, limb i weighs 2^(-32 i); values below 2^32.

constexpr int Limbs = 8;

Fixed Add(const Fixed& a, const Fixed& b) {
    Fixed sum{};
    std::uint64_t carry = 0;
    for (int i = Limbs - 1; i >= 0; --i) {
        const std::uint64_t t = std::uint64_t{a[i]} + b[i] + carry;
        sum[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return sum;
}

// a - b for a >= b.
Fixed Sub(const Fixed& a, const Fixed& b) {
    Fixed difference{};
    std::uint64_t borrow = 0;
    for (int i = Limbs - 1; i >= 0; --i) {
        const std::uint64_t t = std::uint64_t{a[i]} - b[i] - borrow;
        difference[i] = static_cast<std::uint32_t>(t);
        borrow = (t >> 32) & 1u;
    }
    return difference;
}

bool Less(const Fixed& a, const Fixed& b) {
    for (int i = 0; i < Limbs; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

Fixed MulSmall(const Fixed& a, std::uint32_t k) {
    Fixed product{};
    std::uint64_t carry = 0;
    for (int i = Limbs - 1; i >= 0; --i) {
        const std::uint64_t t = std::uint64_t{a[i]} * k + carry;
        product[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    return product;
}

// The product truncated to 224 fraction bits (the factors' product must be below 2^32); error
// below 7.2 units: the partial products left out add up to less than 6.2, the truncation 1.
Fixed Mul(const Fixed& a, const Fixed& b) {
    // full[n] weighs 2^(32 - 32 n): a[i] b[j] lands in full[i + j + 1] and carries into full[i + j].
    // Partial products with i + j > Limbs lie wholly below 2^-256 and are left out.
    std::uint32_t full[2 * Limbs] = {};
    for (int i = Limbs - 1; i >= 0; --i) {
        if (a[i] == 0) {
            continue;
        }
        std::uint64_t carry = 0;
        for (int j = (i <= 1 ? Limbs - 1 : Limbs - i); j >= 0; --j) {
            const std::uint64_t t = std::uint64_t{a[i]} * b[j] + full[i + j + 1] + carry;
            full[i + j + 1] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        full[i] = static_cast<std::uint32_t>(carry);
    }
    Fixed product{};
    for (int i = 0; i < Limbs; ++i) {
        product[i] = full[i + 1];
    }
    return product;
}

// value * 2^shift units (shift >= 0), for a result below 2^256 units.
Fixed Placed(std::uint64_t value, int shift) {
    Fixed placed{};
    for (int q = 0; q < Limbs; ++q) {
        const int offset = shift - 32 * q;  // where bit 0 of value falls, from bit 0 of limb 7 - q
        std::uint64_t part = 0;
        if (offset >= 0) {
            if (offset < 32) {
                part = value << offset;
            }
        } else if (offset > -64) {
            part = value >> -offset;
        }
        placed[Limbs - 1 - q] = static_cast<std::uint32_t>(part);
    }
    return placed;
}

// |x| exactly, for 2^-106 <= |x| < 2^32.
Fixed FromDouble(double x) {
    const std::uint64_t bits = Bits(x) & ~(std::uint64_t{1} << 63);
    const int exponent = static_cast<int>(bits >> 52) - 1075;
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    return Placed(mantissa, exponent + 32 * (Limbs - 1));
}

Fixed ShiftLeft(const Fixed& a, int bits) {
    const int limbShift = bits / 32;
    const int bitShift = bits % 32;
    Fixed shifted{};
    for (int i = 0; i + limbShift < Limbs; ++i) {
        const int source = i + limbShift;
        std::uint32_t word = a[source] << bitShift;
        if (bitShift != 0 && source + 1 < Limbs) {
            word |= a[source + 1] >> (32 - bitShift);
        }
        shifted[i] = word;
    }
    return shifted;
}

// RN(v * 2^scale) for v > 0 known to within errorUnits units; certain when no rounding boundary
// lies within that distance of v.
Evaluation RoundFixed(const Fixed& v, int scale, std::uint32_t errorUnits) {
    int first = 0;
    while (first < Limbs && v[first] == 0) {
        ++first;
    }
    if (first == Limbs) {
        return {0.0, false, 0.0};
    }
    int zeros = 32 * first;
    for (std::uint32_t word = v[first]; (word & 0x80000000u) == 0; word <<= 1) {
        ++zeros;
    }
    // Normalised: the leading 1 at the top of limb 0; the 53 bits kept are limb 0 and the top 21
    // bits of limb 1, the rounding bit is bit 10 of limb 1.
    const Fixed w = ShiftLeft(v, zeros);
    const std::uint64_t kept = (std::uint64_t{w[0]} << 21) | (w[1] >> 11);
    Fixed rest = w;
    rest[0] = 0;
    rest[1] &= 0x7FFu;
    Fixed half{};
    half[1] = 0x400u;
    const bool belowHalf = Less(rest, half);
    const Fixed distance = belowHalf ? Sub(half, rest) : Sub(rest, half);
    const bool certain = Less(Placed(errorUnits, zeros), distance);
    const bool tie = !belowHalf && !Less(half, rest);
    const bool up = !belowHalf && (!tie || (kept & 1u) != 0);
    std::uint64_t mantissa = kept + (up ? 1u : 0u);
    int exponent = 31 - zeros + scale;  // the kept leading bit weighs 2^exponent
    if ((mantissa >> 53) != 0) {
        mantissa >>= 1;
        ++exponent;
    }
    const double value = FromBits((static_cast<std::uint64_t>(exponent + 1023) << 52) |
                                  (mantissa & ((std::uint64_t{1} << 52) - 1)));
    // The distance in ulps: an ulp is bit 11 of limb 1, so limb i weighs 2^(21 - 32 i) ulps.
    double ulps = 0.0;
    for (int i = 1; i < Limbs; ++i) {
        ulps += static_cast<double>(distance[i]) * PowerOfTwo(21 - 32 * i);
    }
    return {value, certain, ulps};
}

// sum over n of c^n / n!, n <= 22, for 0 <= c < 2^-7.
Fixed ExpSeries(const Fixed& c) {
    Fixed p = tables::InverseFactorial[22];
    for (int n = 21; n >= 0; --n) {
        p = Add(Mul(p, c), tables::InverseFactorial[n]);
    }
    return p;
}

// sum over i of (-1)^i u^i / (2i + first)!, i <= 10, for 0 <= u < 2^-15.
Fixed AlternatingSeries(const Fixed& u, int first) {
    Fixed p = tables::InverseFactorial[20 + first];
    for (int i = 9; i >= 0; --i) {
        p = Sub(tables::InverseFactorial[2 * i + first], Mul(p, u));
    }
    return p;
}

Evaluation ExpSlowPath(double x) {
    const Fixed ax = FromDouble(x);
    const double kd = RoundToInteger(x * tables::ExpInverseStep);
    int k = 0;
    Fixed r{};
    if (x >= 0.0) {
        auto count = static_cast<std::uint32_t>(kd);
        Fixed steps = MulSmall(tables::ExpStepFixed, count);
        if (Less(ax, steps)) {
            --count;
            steps = MulSmall(tables::ExpStepFixed, count);
        }
        r = Sub(ax, steps);
        k = static_cast<int>(count);
    } else {
        auto count = static_cast<std::uint32_t>(-kd);
        Fixed steps = MulSmall(tables::ExpStepFixed, count);
        if (Less(steps, ax)) {
            ++count;
            steps = MulSmall(tables::ExpStepFixed, count);
        }
        r = Sub(steps, ax);
        k = -static_cast<int>(count);
    }
    const int biased = k + 128 * 16;
    const Fixed y = Mul(tables::ExpTableFixed[biased & 127], ExpSeries(r));
    return RoundFixed(y, (biased >> 7) - 16, 1024);
}

Evaluation CosSlowPath(double x) {
    const Fixed ax = FromDouble(x);
    const auto k = static_cast<std::uint32_t>(RoundToInteger(std::fabs(x) * tables::TwoOverPi));
    const Fixed halfPis = MulSmall(tables::HalfPiFixed, k);
    const bool rNegative = Less(ax, halfPis);
    const Fixed r = rNegative ? Sub(halfPis, ax) : Sub(ax, halfPis);

    Fixed halfStep{};
    halfStep[1] = 0x01000000u;  // 2^-8, half of 1/128
    const std::uint32_t j =
        std::min(Add(r, halfStep)[1] >> 25, static_cast<std::uint32_t>(SinCosRows - 1));
    Fixed a{};
    a[1] = j << 25;  // j/128
    const bool sNegative = Less(r, a);
    const Fixed s = sNegative ? Sub(a, r) : Sub(r, a);
    const Fixed u = Mul(s, s);
    const Fixed cosS = AlternatingSeries(u, 0);
    const Fixed sinS = Mul(s, AlternatingSeries(u, 1));
    const Fixed& sinA = tables::SinCosTableFixed[j][0];
    const Fixed& cosA = tables::SinCosTableFixed[j][1];
    Fixed magnitude{};
    if ((k & 1u) != 0) {
        const Fixed p = Mul(sinA, cosS);
        const Fixed q = Mul(cosA, sinS);
        magnitude = sNegative ? Sub(p, q) : Add(p, q);  // sin(a -+ |s|)
    } else {
        const Fixed p = Mul(cosA, cosS);
        const Fixed q = Mul(sinA, sinS);
        magnitude = sNegative ? Add(p, q) : Sub(p, q);  // cos(a -+ |s|)
    }
    Evaluation e = RoundFixed(magnitude, 0, 64);
    const bool negative = k == 2 || (k == 1 && !rNegative) || (k == 3 && rNegative);
    if (negative) {
        e.value = -e.value;
    }
    return e;
}

// ---------------------------------------------------------------------------------------------
// Outside the domain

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

double CosOutside(double x) {
    return x != x ? x + x : std::numeric_limits<double>::quiet_NaN();
}

constexpr double Huge = std::numeric_limits<double>::max();

}  // namespace

namespace elementary_paths {

Evaluation ExpFast(double x) {
    return std::fabs(x) < ExpTiny ? Evaluation{1.0, true, 0.0} : ExpFastPath(x);
}

Evaluation CosFast(double x) {
    return std::fabs(x) < CosTiny ? Evaluation{1.0, true, 0.0} : CosFastPath(x);
}

Evaluation ExpSlow(double x) {
    return std::fabs(x) < ExpTiny ? Evaluation{1.0, true, Huge} : ExpSlowPath(x);
}

Evaluation CosSlow(double x) {
    return std::fabs(x) < CosTiny ? Evaluation{1.0, true, Huge} : CosSlowPath(x);
}

}  // namespace elementary_paths

double Exp(double x) {
    const double ax = std::fabs(x);
    if (!(ax <= ElementaryDomain)) {
        return ExpOutside(x);
    }
    if (ax < ExpTiny) {
        return 1.0;
    }
    const Evaluation fast = ExpFastPath(x);
    return fast.certain ? fast.value : ExpSlowPath(x).value;
}

double Cos(double x) {
    const double ax = std::fabs(x);
    if (!(ax <= ElementaryDomain)) {
        return CosOutside(x);
    }
    if (ax < CosTiny) {
        return 1.0;
    }
    const Evaluation fast = CosFastPath(x);
    return fast.certain ? fast.value : CosSlowPath(x).value;
}

}  // namespace quorvil
