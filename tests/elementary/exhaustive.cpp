// Checks Exp and Cos of the library against MPFR for every argument the coefficients can make,
// DecayConstant / P and AngleConstant / P for the int32 periods P with |P| in [FIRST, LAST]
// (both signs), bit for bit:
//   - Exp and Cos themselves (fast path, and slow path where the rounding test sends them);
//   - the fast path alone, wherever its rounding test says it is certain;
//   - the slow path alone, on every argument, and that its own error bound decides the rounding
//     (which makes it correctly rounded independently of MPFR).
//   - PoleValuesOf(P), the coefficients' own path (the period table, the short paths in one pass
//     beyond it), which must give the bits of Exp and Cos for both signs of P.
// It also records the argument whose exact value lies nearest a rounding boundary (measured
// with MPFR at 300 bits wherever the slow path reports a distance below 2^-20 ulp).
//
//   quorvil_elementary_exhaustive FIRST LAST      (1 <= FIRST <= LAST <= 2^31)
//
// Prints one line of counts, "exp ... cos ... even N periods N"
// (scripts/check-elementary-exhaustive.sh adds them up), and any disagreement on lines that start with "MISMATCH". Exit status 1 on any.
// Cos is even and the library computes it from |x|: for P < 0 the check is that Cos(-x) has
// the bits of Cos(x), which MPFR has already checked.
#include <mpfr.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "elementary/elementary.h"
#include "filter.h"

namespace {

using quorvil::elementary_paths::Evaluation;

std::uint64_t Bits(double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

struct Tally {
    std::uint64_t arguments = 0;
    std::uint64_t wrong = 0;           // the function itself
    std::uint64_t fastWrong = 0;       // the fast path, where it claimed certainty
    std::uint64_t fastUncertain = 0;   // arguments sent to the slow path
    std::uint64_t slowWrong = 0;
    std::uint64_t slowUncertain = 0;
    double nearest = 1.0;              // distance to a rounding boundary, ulps (MPFR at 300 bits)
    std::int64_t nearestPeriod = 0;
};

mpfr_t g_in, g_out, g_wide, g_wideOut;

double Reference(bool cosine, double x) {
    mpfr_set_d(g_in, x, MPFR_RNDN);
    if (cosine) {
        mpfr_cos(g_out, g_in, MPFR_RNDN);
    } else {
        mpfr_exp(g_out, g_in, MPFR_RNDN);
    }
    return mpfr_get_d(g_out, MPFR_RNDN);
}

// |f(x) - nearest boundary| in ulps of the rounded result, from a 300-bit evaluation.
double BoundaryDistance(bool cosine, double x, double rounded) {
    mpfr_set_d(g_in, x, MPFR_RNDN);
    if (cosine) {
        mpfr_cos(g_wide, g_in, MPFR_RNDN);
    } else {
        mpfr_exp(g_wide, g_in, MPFR_RNDN);
    }
    mpfr_abs(g_wide, g_wide, MPFR_RNDN);
    const double r = std::fabs(rounded);
    int exponent = 0;
    std::frexp(r, &exponent);
    const double ulp = std::ldexp(1.0, exponent - 53);
    // Boundaries at r - ulp/2 (or r - ulp/4 at a power of two) and r + ulp/2.
    mpfr_set_d(g_wideOut, r, MPFR_RNDN);
    mpfr_sub(g_wideOut, g_wide, g_wideOut, MPFR_RNDN);  // f - r, exact at 300 bits
    const double offset = mpfr_get_d(g_wideOut, MPFR_RNDN) / ulp;
    const bool power = std::frexp(r, &exponent) == 0.5;
    const double boundary = offset < 0 && power ? -0.25 : (offset < 0 ? -0.5 : 0.5);
    return std::fabs(boundary - offset) * (offset < 0 && power ? 2.0 : 1.0);
}

void Check(bool cosine, double x, std::int64_t period, Tally& t) {
    using namespace quorvil;
    const double expected = Reference(cosine, x);
    const double value = cosine ? Cos(x) : Exp(x);
    const Evaluation fast = cosine ? elementary_paths::CosFast(x) : elementary_paths::ExpFast(x);
    const Evaluation slow = cosine ? elementary_paths::CosSlow(x) : elementary_paths::ExpSlow(x);
    const char* name = cosine ? "cos" : "exp";
    ++t.arguments;
    if (Bits(value) != Bits(expected)) {
        ++t.wrong;
        std::printf("MISMATCH %s P=%" PRId64 " x=%a: %a, MPFR %a\n", name, period, x, value, expected);
    }
    if (!fast.certain) {
        ++t.fastUncertain;
    } else if (Bits(fast.value) != Bits(expected)) {
        ++t.fastWrong;
        std::printf("MISMATCH %s fast path P=%" PRId64 " x=%a: %a, MPFR %a\n", name, period, x,
                    fast.value, expected);
    }
    if (Bits(slow.value) != Bits(expected)) {
        ++t.slowWrong;
        std::printf("MISMATCH %s slow path P=%" PRId64 " x=%a: %a, MPFR %a\n", name, period, x,
                    slow.value, expected);
    }
    if (!slow.certain) {
        ++t.slowUncertain;
        std::printf("MISMATCH %s slow path uncertain P=%" PRId64 " x=%a\n", name, period, x);
    }
    if (slow.boundaryDistance < 0x1p-20) {
        const double d = BoundaryDistance(cosine, x, expected);
        if (d < t.nearest) {
            t.nearest = d;
            t.nearestPeriod = period;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIRST LAST (1 <= FIRST <= LAST <= 2147483648)\n", argv[0]);
        return 2;
    }
    const std::int64_t first = std::strtoll(argv[1], nullptr, 10);
    const std::int64_t last = std::strtoll(argv[2], nullptr, 10);
    if (first < 1 || last < first || last > (std::int64_t{1} << 31)) {
        std::fprintf(stderr, "%s: bad range %s %s\n", argv[0], argv[1], argv[2]);
        return 2;
    }
    mpfr_init2(g_in, 53);
    mpfr_init2(g_out, 53);
    mpfr_init2(g_wide, 300);
    mpfr_init2(g_wideOut, 300);
    Tally expTally, cosTally;
    std::uint64_t evenWrong = 0;
    std::uint64_t periodWrong = 0;
    for (std::int64_t m = first; m <= last; ++m) {
        const double p = static_cast<double>(m);
        const double decay = quorvil::DecayConstant / p;   // the argument for P = m, and minus
        const double angle = quorvil::AngleConstant / p;   // it for P = -m
        if (m < (std::int64_t{1} << 31)) {
            Check(false, decay, m, expTally);
        }
        Check(false, -decay, -m, expTally);
        Check(true, angle, m, cosTally);
        if (Bits(quorvil::Cos(-angle)) != Bits(quorvil::Cos(angle))) {
            ++evenWrong;
            std::printf("MISMATCH cos P=%" PRId64 ": Cos(-x) differs from Cos(x)\n", -m);
        }
        for (const std::int64_t period : {m, -m}) {
            if (period > INT32_MAX) {
                continue;
            }
            const double q = static_cast<double>(period);
            const quorvil::PoleValues values =
                quorvil::PoleValuesOf(static_cast<std::int32_t>(period));
            if (Bits(values.radius) != Bits(quorvil::Exp(quorvil::DecayConstant / q)) ||
                Bits(values.cosine) != Bits(quorvil::Cos(quorvil::AngleConstant / q))) {
                ++periodWrong;
                std::printf("MISMATCH PoleValuesOf P=%" PRId64 ": %a %a\n", period, values.radius,
                            values.cosine);
            }
        }
    }
    for (const Tally* t : {&expTally, &cosTally}) {
        std::printf("%s %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                    " %.6e %" PRId64 " ",
                    t == &expTally ? "exp" : "cos", t->arguments, t->wrong, t->fastWrong,
                    t->fastUncertain, t->slowWrong, t->slowUncertain, t->nearest, t->nearestPeriod);
    }
    std::printf("even %" PRIu64 " periods %" PRIu64 "\n", evenWrong, periodWrong);
    std::uint64_t failures = evenWrong + periodWrong;
    for (const Tally* t : {&expTally, &cosTally}) {
        failures += t->wrong + t->fastWrong + t->slowWrong + t->slowUncertain;
    }
    const bool ok = failures == 0;
    return ok ? 0 : 1;
}
