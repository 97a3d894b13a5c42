// The building blocks of the fast paths (exp.cpp, cos.cpp, short_paths.h): bit access, the
// error-free transformations of double-double arithmetic, and the rounding test.
//
// Every operation here is one IEEE 754 double operation rounded to nearest, ties to even (the
// library computes in no other mode: fp_environment.h), and every value the fast paths give
// these functions is zero or far from underflow and overflow, so that each transformation is
// exact as its comment states. The Gappa models of the fast paths (gappa/*.g) write each
// transformation as its exact result and check the condition it needs.
#ifndef QUORVIL_SRC_ELEMENTARY_DOUBLE_DOUBLE_H
#define QUORVIL_SRC_ELEMENTARY_DOUBLE_DOUBLE_H

#include <cstdint>
#include <cstring>

#include "elementary/elementary.h"

namespace quorvil::elementary {

inline std::uint64_t Bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double FromBits(std::uint64_t bits) {
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^e for a normal result.
inline double PowerOfTwo(int e) { return FromBits(static_cast<std::uint64_t>(1023 + e) << 52); }

// The integer nearest to y (ties to even), for |y| < 2^51: adding 1.5 * 2^52 leaves no fraction
// bits, and the subtraction is exact.
constexpr double Shifter = 0x1.8p52;
inline double RoundToInteger(double y) { return (y + Shifter) - Shifter; }

struct DoubleDouble {
    double hi;
    double lo;
};

// hi = RN(a + b) and hi + lo = a + b exactly, provided |a| >= |b| or a == 0 (Dekker).
inline DoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// hi = RN(a + b) and hi + lo = a + b exactly, for any a and b (Knuth).
inline DoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    return {s, (a - (s - bPart)) + (b - bPart)};
}

// a = hi + lo exactly, each part with at most 26 significant bits (Veltkamp, 2^27 + 1).
inline DoubleDouble Split(double a) {
    const double c = 0x1.0000002p27 * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// hi = RN(a b) and hi + lo = a b exactly (Dekker), without a fused multiply-add.
inline DoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = Split(a);
    const DoubleDouble bs = Split(b);
    const double e = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// The rounding test. Given zh = RN(zh + zl) with 2^-900 <= |zh| < 2^1000, and the exact value y
// with |zh + zl - y| <= error |y| for an error bound 2^-106 <= error <= 2^-60 (what a fast path
// proves), zh is the correctly rounded value of y when RN(zh + RN(zl f)) == zh, with
// f = RoundingTestFactor(error).
//
// Proof. Let zh > 0 (the test and the rounding are symmetric in sign), 2^E <= zh < 2^(E+1),
// U = 2^(E-52) the ulp of zh, and G the gap from zh down to the next double (U, or U/2 when zh is
// a power of two). RN(y) = zh when y lies strictly inside (zh - G/2, zh + U/2). Since
// zh + zl < 2^(E+1), the error is D = error |y| < error 2^53 U / (1 - error) < U/8.
//  - |zl| <= U/8: |y - zh| <= |zl| + D < U/4 <= G/2, whatever the test says.
//  - zl > U/8: w = RN(zl f) >= zl f (1 - 2^-53) (zl f is normal), and the test passing means
//    zh + w <= zh + U/2 (anything above rounds away from zh), so zl <= U / (2 f (1 - 2^-53)) and
//    y - zh <= zl + D < U/2 as long as D <= (U/2)(1 - 1/(f (1 - 2^-53))); and y > zh - D.
//  - zl < -U/8: likewise |zl| <= G / (2 f (1 - 2^-53)), and zh - y < G/2 as long as
//    D <= (G/2)(1 - 1/(f (1 - 2^-53))), which G >= U/2 makes the strictest condition.
// With D < error 2^53 U / (1 - error), the last one holds when
// f (1 - 2^-53) >= 1 / (1 - b) with b = 2^55 error / (1 - error) <= 2^-5 (1 + 2^-59); the right
// side is below 1 + 2^55 error (1 + 2^-3), the left one above 1 + 2^55 error (2 - 2^-50) - 2^-53,
// which is larger for every error >= 2^-106. The test is a multiplication, an addition and a
// comparison, each an exact statement about doubles.
constexpr double RoundingTestFactor(double error) { return 1.0 + 0x1p56 * error; }

inline bool RoundsToHi(DoubleDouble z, double factor) { return z.hi + z.lo * factor == z.hi; }

// A fast path's result and what the rounding test says of it.
inline elementary_paths::Evaluation Tested(DoubleDouble z, double factor) {
    return {z.hi, RoundsToHi(z, factor), 0.0};
}

}  // namespace quorvil::elementary

#endif  // QUORVIL_SRC_ELEMENTARY_DOUBLE_DOUBLE_H
