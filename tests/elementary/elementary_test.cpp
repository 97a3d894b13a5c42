// The library's own Exp and Cos against MPFR (round to nearest into 53 bits, correctly rounded
// by MPFR's guarantee), bit for bit: every argument of the coefficients for |P| <= 1,000,000, a
// million sampled int32 periods, a million doubles from the whole domain, each path on its own
// (the slow path in particular on the arguments the fast path cannot decide), and the special
// values the coefficients need at P = 0 and for NaN.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "elementary/elementary.h"
#include "elementary/short_paths.h"
#include "filter.h"
#include "period_sets.h"

namespace {

using quorvil::elementary_paths::Evaluation;

std::uint64_t Bits(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

bool Same(double expected, double actual) {
    return Bits(expected) == Bits(actual) || (std::isnan(expected) && std::isnan(actual));
}

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

class Mpfr {
public:
    explicit Mpfr(MpfrFunction f) : f_(f) {
        mpfr_init2(in_, 53);
        mpfr_init2(out_, 53);
    }
    ~Mpfr() {
        mpfr_clear(in_);
        mpfr_clear(out_);
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    double operator()(double x) {
        mpfr_set_d(in_, x, MPFR_RNDN);  // exact
        f_(out_, in_, MPFR_RNDN);
        return mpfr_get_d(out_, MPFR_RNDN);
    }

private:
    MpfrFunction f_;
    mpfr_t in_;
    mpfr_t out_;
};

struct Function {
    const char* name;
    double (*library)(double);
    Evaluation (*fast)(double);
    Evaluation (*slow)(double);
    MpfrFunction reference;
    double constant;  // the argument for period P is constant / P
};

const Function kFunctions[] = {
    {"Exp", quorvil::Exp, quorvil::elementary_paths::ExpFast, quorvil::elementary_paths::ExpSlow,
     mpfr_exp, quorvil::DecayConstant},
    {"Cos", quorvil::Cos, quorvil::elementary_paths::CosFast, quorvil::elementary_paths::CosSlow,
     mpfr_cos, quorvil::AngleConstant},
};

void PrintTo(const Function& f, std::ostream* os) { *os << f.name; }

// Counts disagreements and keeps the first few for the failure message.
class Mismatches {
public:
    void Check(const char* what, double x, double expected, double actual) {
        ++checked_;
        if (Same(expected, actual)) {
            return;
        }
        if (++count_ <= 10) {
            std::ostringstream line;
            line << std::hexfloat << "\n  " << what << "(" << x << ") = " << actual << ", MPFR "
                 << expected;
            first_ += line.str();
        }
    }
    long count() const { return count_; }
    long checked() const { return checked_; }
    const std::string& first() const { return first_; }

private:
    long count_ = 0;
    long checked_ = 0;
    std::string first_;
};

// f and its fast path at x against MPFR, the fast path only where its rounding test is certain.
void CheckWithFastPath(const Function& f, Mpfr& reference, double x, Mismatches& m,
                       Mismatches& fast) {
    const double expected = reference(x);
    m.Check(f.name, x, expected, f.library(x));
    const Evaluation e = f.fast(x);
    if (e.certain) {
        fast.Check("fast path", x, expected, e.value);
    }
}

#define EXPECT_NO_MISMATCHES(m) \
    EXPECT_EQ((m).count(), 0) << "of " << (m).checked() << " checked:" << (m).first()

class Elementary : public testing::TestWithParam<Function> {};

INSTANTIATE_TEST_SUITE_P(Functions, Elementary, testing::ValuesIn(kFunctions),
                         [](const testing::TestParamInfo<Function>& info) { return std::string(info.param.name); });

TEST_P(Elementary, EveryPeriodUpToAMillion) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    Mismatches m;
    for (std::int32_t i = 0; i < 2 * period_sets::RangeLimit; ++i) {
        const double x = f.constant / static_cast<double>(period_sets::RangePeriod(i));
        m.Check(f.name, x, reference(x), f.library(x));
    }
    EXPECT_NO_MISMATCHES(m);
}

TEST_P(Elementary, MillionSampledInt32Periods) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    Mismatches m;
    period_sets::Sample sample;
    for (std::int32_t i = 0; i < period_sets::SampleSize; ++i) {
        const double x = f.constant / static_cast<double>(sample.Next());
        m.Check(f.name, x, reference(x), f.library(x));
    }
    EXPECT_NO_MISMATCHES(m);
}

// A million doubles with |x| <= ElementaryDomain, half spread evenly in value and half evenly
// over the exponents from 2^-60 up (seeded): the functions are correctly rounded on the whole
// domain, not only at the coefficients' arguments. The fast path alone must be right wherever
// its rounding test says it is certain.
TEST_P(Elementary, MillionDoublesOfTheDomain) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    Mismatches m;
    Mismatches fast;
    period_sets::SplitMix64 random(20261222);
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t r = random.Next();
        double x = 0.0;
        if (i % 2 == 0) {
            x = (static_cast<double>(r >> 11) * 0x1p-53 * 2.0 - 1.0) * quorvil::ElementaryDomain;
        } else {
            const std::uint64_t exponent = 1023 - 60 + (r >> 58) % 63;  // 2^-60 .. 2^2
            std::uint64_t bits = (exponent << 52) | (r & ((std::uint64_t{1} << 52) - 1));
            bits |= (r & (std::uint64_t{1} << 57)) << 6;                  // sign
            std::memcpy(&x, &bits, sizeof x);
            if (!(std::fabs(x) <= quorvil::ElementaryDomain)) {
                continue;
            }
        }
        CheckWithFastPath(f, reference, x, m, fast);
    }
    EXPECT_NO_MISMATCHES(m);
    EXPECT_NO_MISMATCHES(fast);
    EXPECT_GT(fast.checked(), 900000) << "the fast path decides too few arguments for this check to mean much";
}

// The slow path on the arguments whose rounding the fast path cannot decide: every one among
// the periods |P| <= 1,000,000 and the sampled ones. Each must come out correctly rounded and be
// decided by the slow path's own error bound.
TEST_P(Elementary, SlowPathWhereTheFastPathCannotDecide) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    std::vector<double> hard;
    for (std::int32_t i = 0; i < 2 * period_sets::RangeLimit; ++i) {
        const double x = f.constant / static_cast<double>(period_sets::RangePeriod(i));
        if (!f.fast(x).certain) {
            hard.push_back(x);
        }
    }
    period_sets::Sample sample;
    for (std::int32_t i = 0; i < period_sets::SampleSize; ++i) {
        const double x = f.constant / static_cast<double>(sample.Next());
        if (!f.fast(x).certain) {
            hard.push_back(x);
        }
    }
    ASSERT_FALSE(hard.empty()) << "no argument reaches the slow path: nothing to check";
    Mismatches m;
    Mismatches viaLibrary;
    long uncertain = 0;
    for (double x : hard) {
        const Evaluation e = f.slow(x);
        const double expected = reference(x);
        m.Check("slow path", x, expected, e.value);
        viaLibrary.Check(f.name, x, expected, f.library(x));
        uncertain += e.certain ? 0 : 1;
    }
    EXPECT_NO_MISMATCHES(m);
    EXPECT_NO_MISMATCHES(viaLibrary);
    EXPECT_EQ(uncertain, 0) << "of " << hard.size() << " arguments the slow path could not decide";
    std::printf("%zu arguments reach the slow path\n", hard.size());
}

// The slow path alone, on arguments the fast path would have decided: every 20th period of the
// range and doubles of the whole domain.
TEST_P(Elementary, SlowPathOnItsOwn) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    Mismatches m;
    long uncertain = 0;
    const auto check = [&](double x) {
        const Evaluation e = f.slow(x);
        m.Check("slow path", x, reference(x), e.value);
        uncertain += e.certain ? 0 : 1;
    };
    for (std::int32_t i = 0; i < 2 * period_sets::RangeLimit; i += 20) {
        check(f.constant / static_cast<double>(period_sets::RangePeriod(i)));
    }
    period_sets::SplitMix64 random(7);
    for (int i = 0; i < 100000; ++i) {
        check((static_cast<double>(random.Next() >> 11) * 0x1p-53 * 2.0 - 1.0) *
              quorvil::ElementaryDomain);
    }
    EXPECT_NO_MISMATCHES(m);
    EXPECT_EQ(uncertain, 0);
}

// Arguments at the edges: the IEEE results the formulas need at P = 0 (exp(-inf) = +0,
// cos(+inf) = NaN) and for NaN, zeros and subnormals, the thresholds below which the result is
// 1, the end of the domain, and the double nearest pi/2, where cos is tinier than anywhere else
// in the domain (its relative accuracy is the hardest to keep).
TEST_P(Elementary, SpecialAndEdgeArguments) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    volatile double zeroPeriod = 0.0;  // P = 0 as the coefficients divide by it
    std::vector<double> arguments = {
        f.constant / zeroPeriod, -inf, inf, nan, -nan, 0.0, -0.0,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        0x1p-60, 0x1p-54, 0x1.fffffffffffffp-55, 0x1.0000000000001p-54,
        0x1p-27, 0x1.fffffffffffffp-28, 0x1.0000000000001p-27,
        quorvil::ElementaryDomain, 0x1.921fb54442d18p0, 0x1.921fb54442d19p0, 0x1.921fb54442d18p1,
        quorvil::DecayConstant, quorvil::AngleConstant};
    for (std::size_t i = 0, n = arguments.size(); i < n; ++i) {
        arguments.push_back(-arguments[i]);
    }
    Mismatches m;
    for (double x : arguments) {
        m.Check(f.name, x, reference(x), f.library(x));
    }
    EXPECT_NO_MISMATCHES(m);
    // The sign of exp's zero matters: c3 = (-a) * a is -0.0 at P = 0 only if a is +0.
    if (f.library == quorvil::Exp) {
        EXPECT_EQ(Bits(quorvil::Exp(-inf)), 0u);
        EXPECT_EQ(Bits(quorvil::Exp(quorvil::DecayConstant / zeroPeriod)), 0u);
    } else {
        EXPECT_TRUE(std::isnan(quorvil::Cos(quorvil::AngleConstant / zeroPeriod)));
    }
}

// Finite arguments beyond the domain never come from a period; the functions give NaN there
// rather than a wrong number.
TEST_P(Elementary, FiniteArgumentsBeyondTheDomainGiveNaN) {
    const Function& f = GetParam();
    for (double x : {0x1.2000000000001p2, 5.0, 1e300, std::numeric_limits<double>::max()}) {
        EXPECT_TRUE(std::isnan(f.library(x))) << std::hexfloat << x;
        EXPECT_TRUE(std::isnan(f.library(-x))) << std::hexfloat << -x;
    }
}

// Arguments on both sides of ShortArgument, where Exp and Cos change from the short path to the
// table-driven one: the 2000 doubles nearest it and nearest its negative, each function and its
// fast path (where certain) against MPFR.
TEST_P(Elementary, AroundTheShortPathBoundary) {
    const Function& f = GetParam();
    Mpfr reference(f.reference);
    Mismatches m;
    Mismatches fast;
    for (double sign : {1.0, -1.0}) {
        double x = sign * quorvil::elementary::ShortArgument;
        for (int i = 0; i < 1000; ++i) {
            x = std::nextafter(x, 0.0);
        }
        for (int i = 0; i < 2000; ++i, x = std::nextafter(x, sign * 1.0)) {
            CheckWithFastPath(f, reference, x, m, fast);
        }
    }
    EXPECT_NO_MISMATCHES(m);
    EXPECT_NO_MISMATCHES(fast);
    EXPECT_GT(fast.checked(), 3900) << "the fast path decides too few arguments here";
}

// PoleValuesOf against MPFR at exp(DecayConstant / P) and cos(AngleConstant / P), for the
// periods of a list, by bits (P = 0 gives exp(-inf) = +0, with its sign, and cos(+inf) = NaN).
class PoleValuesCheck {
public:
    PoleValuesCheck() : exp_(mpfr_exp), cos_(mpfr_cos) {}
    void Check(std::int32_t period) {
        const double p = static_cast<double>(period);
        const quorvil::PoleValues values = quorvil::PoleValuesOf(period);
        const double decay = quorvil::DecayConstant / p;
        const double angle = quorvil::AngleConstant / p;
        radius_.Check("PoleValuesOf(P).radius, exp", decay, exp_(decay), values.radius);
        cosine_.Check("PoleValuesOf(P).cosine, cos", angle, cos_(angle), values.cosine);
    }
    const Mismatches& radius() const { return radius_; }
    const Mismatches& cosine() const { return cosine_; }

private:
    Mpfr exp_;
    Mpfr cos_;
    Mismatches radius_;
    Mismatches cosine_;
};

// Every period of the table (1 to TabledPeriods) and past both of its ends, every negative period
// down to where the short paths take over (|P| >= 828), and the extremes of int32.
TEST(PoleValues, EveryTabledPeriodAndTheBoundaries) {
    PoleValuesCheck check;
    const std::int32_t last = quorvil::elementary_paths::TabledPeriods;
    for (std::int32_t period = -(last + 100); period <= last + 100; ++period) {
        check.Check(period);
    }
    for (std::int32_t period : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}) {
        check.Check(period);
    }
    EXPECT_NO_MISMATCHES(check.radius());
    EXPECT_NO_MISMATCHES(check.cosine());
    EXPECT_EQ(Bits(quorvil::PoleValuesOf(0).radius), 0u);
    EXPECT_TRUE(std::isnan(quorvil::PoleValuesOf(0).cosine));
    // The short paths cover every period beyond the table and the negative ones from -828 down.
    EXPECT_LE(quorvil::AngleConstant / 828.0, quorvil::elementary::ShortArgument);
    EXPECT_GT(quorvil::AngleConstant / 827.0, quorvil::elementary::ShortArgument);
}

// Both period sets through PoleValuesOf: above all the periods beyond the table, where the two
// short paths run in one pass.
TEST(PoleValues, EveryPeriodUpToAMillionAndTheSample) {
    PoleValuesCheck check;
    for (std::int32_t i = 0; i < 2 * period_sets::RangeLimit; ++i) {
        check.Check(period_sets::RangePeriod(i));
    }
    period_sets::Sample sample;
    for (std::int32_t i = 0; i < period_sets::SampleSize; ++i) {
        check.Check(sample.Next());
    }
    EXPECT_NO_MISMATCHES(check.radius());
    EXPECT_NO_MISMATCHES(check.cosine());
}

}  // namespace
