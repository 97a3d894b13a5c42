// The slow paths (fixed_point.h): Taylor series in 256-bit fixed point, then an exact rounding.
//
// Arithmetic. A Fixed holds 8 limbs of 32 bits, most significant first: limb 0 is the integer
// part, limb i weighs 2^(-32 i); values stay below 2^32. One unit is 2^-224. Add and Sub are
// exact; Mul leaves out the partial products below 2^-256 and truncates (error < 7.2 units);
// the constants of tables.h are rounded to nearest (error <= 1/2 unit); arguments convert
// exactly (ulp(x) >= 2^-106 on the domain). The error of each step is written beside it, in
// units; each path ends with a bound that RoundFixed compares with the distance to the nearest
// rounding boundary.
#include "elementary/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "elementary/double_double.h"
#include "elementary/tables.h"

namespace quorvil::elementary {
namespace {

using elementary_paths::Evaluation;
using tables::Fixed;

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

// sum over n of c^n / n!, n <= 22, for 0 <= c < 2^-7: truncation c^23/23! < 2^-247; each of
// the 22 steps adds the error of Mul (7.2 units) and of 1/n! (1/2 unit), shrunk by c < 2^-7 in
// the steps after it: below 7.8 units in all.
Fixed ExpSeries(const Fixed& c) {
    Fixed p = tables::InverseFactorial[22];
    for (int n = 21; n >= 0; --n) {
        p = Add(Mul(p, c), tables::InverseFactorial[n]);
    }
    return p;
}

// sum over i of (-1)^i u^i / (2i + first)!, i <= 10, for 0 <= u < 2^-15 (first = 0: cos s,
// first = 1: sin s / s, with u = s^2): truncation < 2^-233; the steps' errors, below 8 units.
Fixed AlternatingSeries(const Fixed& u, int first) {
    Fixed p = tables::InverseFactorial[20 + first];
    for (int i = 9; i >= 0; --i) {
        p = Sub(tables::InverseFactorial[2 * i + first], Mul(p, u));
    }
    return p;
}

}  // namespace

Evaluation ExpSlowPath(double x) {
    const Fixed ax = FromDouble(x);  // exact
    // k from the fast path's estimate, corrected so that r = x - k ln2/128 lies in [0, ln2/128):
    // k L is exact apart from k times the error of L, <= 832/2 units.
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
    // exp(r): 7.8 units from the series, plus 418 carried from r (exp' <= 1.003 there); times
    // 2^(j/128) (< 2, itself within 1/2 unit) and truncated: <= 2 * 426 + 0.5 + 7.2 < 1024 units.
    // Relative (the product is at least 1): < 2^-214.
    const int biased = k + 128 * 16;  // positive for |k| < 2048
    const Fixed y = Mul(tables::ExpTableFixed[biased & 127], ExpSeries(r));
    return RoundFixed(y, (biased >> 7) - 16, 1024);
}

Evaluation CosSlowPath(double x) {
    const Fixed ax = FromDouble(x);  // |x| exactly
    // r = |x| - k pi/2, k in 0..3: k times the error of pi/2, <= 1.5 units.
    const auto k = static_cast<std::uint32_t>(RoundToInteger(std::fabs(x) * tables::TwoOverPi));
    const Fixed halfPis = MulSmall(tables::HalfPiFixed, k);
    const bool rNegative = Less(ax, halfPis);
    const Fixed r = rNegative ? Sub(halfPis, ax) : Sub(ax, halfPis);

    // |r| = a + s with a = j/128 (exact) and |s| <= 2^-8.
    Fixed halfStep{};
    halfStep[1] = 0x01000000u;  // 2^-8, half of 1/128
    const std::uint32_t j =
        std::min(Add(r, halfStep)[1] >> 25, static_cast<std::uint32_t>(tables::SinCosRows - 1));
    Fixed a{};
    a[1] = j << 25;  // j/128
    const bool sNegative = Less(r, a);
    const Fixed s = sNegative ? Sub(a, r) : Sub(r, a);  // exact
    const Fixed u = Mul(s, s);                          // 7.3 units
    const Fixed cosS = AlternatingSeries(u, 0);         // 11.3 units with the error of u
    const Fixed sinS = Mul(s, AlternatingSeries(u, 1)); // 8.8 units
    const Fixed& sinA = tables::SinCosTableFixed[j][0];
    const Fixed& cosA = tables::SinCosTableFixed[j][1];
    // S cos s +- C sin s (odd k) or C cos s -+ S sin s (even k), the table values within 1/2
    // unit, each product truncated: < 19 + 16.5 < 64 units. Relative, with |cos x| >= 2^-54 for
    // every double x in the domain: < 2^-164.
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

}  // namespace quorvil::elementary
