// The filter core at double precision, against the reference's coefficient table and step
// traces: faults that rounding to float can hide in the outputs (a regrouped c1, a
// multiplication by 1/sqrt in place of the division, a last-bit difference in a state value)
// show here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bits.h"
#include "filter.h"
#include "vector_file.h"

namespace {

using quorvil::FilterState;
using quorvil::TwoPoleCoefficients;

using quorvil_test::Bits;

double DoubleOf(const std::string& hex) { return quorvil_test::DoubleFromBits(std::stoull(hex, nullptr, 16)); }

float FloatOf(const std::string& hex) {
    return quorvil_test::FloatFromBits(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
}

// Equal bit patterns, or both NaN: which NaN comes out is the platform's.
::testing::AssertionResult SameDouble(const char* expectedText, const char* actualText, double expected,
                                      double actual) {
    if ((std::isnan(expected) && std::isnan(actual)) || Bits(expected) == Bits(actual)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actualText << " is " << std::hexfloat << actual << " (" << std::hex << Bits(actual)
           << "), " << expectedText << " is " << std::hexfloat << expected << " (" << std::hex
           << Bits(expected) << ")";
}

TEST(Coefficients, MatchTheReferenceBitForBit) {
    const auto lines = quorvil_test::ReadRecords(QUORVIL_VECTOR_DIR "/coefficients.txt");
    ASSERT_GE(lines.size(), 20u) << "coefficients.txt missing or truncated";
    for (const auto& t : lines) {
        ASSERT_EQ(t.size(), 8u);
        ASSERT_EQ(t[0], "coefficients");
        const auto period = static_cast<std::int32_t>(std::stol(t[1]));
        SCOPED_TRACE("period " + t[1]);
        const TwoPoleCoefficients hp = quorvil::HighPassCoefficients(period);
        const TwoPoleCoefficients sm = quorvil::SmoothingCoefficients(period);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[2]), hp.c1);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[3]), hp.c2);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[4]), hp.c3);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[5]), sm.c1);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[6]), sm.c2);
        EXPECT_PRED_FORMAT2(SameDouble, DoubleOf(t[7]), sm.c3);
    }
}

TEST(Coefficients, ConstantsHaveTheirDefiningBits) {
    // Products of the decimal factors, each rounded once; the near decimal -4.44220826 would be
    // one unit in the last place larger in magnitude.
    EXPECT_EQ(Bits(quorvil::DecayConstant), 0xC011C4D23DFAE25Eull);
    EXPECT_EQ(Bits(quorvil::AngleConstant), 0x4011C4D339C69862ull);
}

struct Trace {
    std::string name;
    std::int32_t smooth = 0;
    std::int32_t highPass = 0;
    std::vector<std::vector<std::string>> steps;
};

std::vector<Trace> ReadTraces() {
    std::vector<Trace> traces;
    Trace current;
    for (const auto& t : quorvil_test::ReadRecords(QUORVIL_VECTOR_DIR "/steps.txt")) {
        if (t[0] == "trace") {
            current = Trace{};
            current.name = t.at(1);
        } else if (t[0] == "smooth") {
            current.smooth = static_cast<std::int32_t>(std::stol(t.at(1)));
        } else if (t[0] == "highpass") {
            current.highPass = static_cast<std::int32_t>(std::stol(t.at(1)));
        } else if (t[0] == "step") {
            current.steps.push_back(t);
        } else if (t[0] == "end") {
            traces.push_back(current);
        }
    }
    return traces;
}

TEST(Step, FollowsTheReferenceTracesStateByState) {
    const std::vector<Trace> traces = ReadTraces();
    ASSERT_GE(traces.size(), 5u) << "steps.txt missing or truncated";
    for (const Trace& trace : traces) {
        SCOPED_TRACE(trace.name);
        ASSERT_FALSE(trace.steps.empty());
        const TwoPoleCoefficients hp = quorvil::HighPassCoefficients(trace.highPass);
        const TwoPoleCoefficients sm = quorvil::SmoothingCoefficients(trace.smooth);
        FilterState state;
        for (std::size_t k = 0; k < trace.steps.size(); ++k) {
            const auto& s = trace.steps[k];
            ASSERT_EQ(s.size(), 8u);
            SCOPED_TRACE("step " + std::to_string(k));
            const double returned = quorvil::Step(state, hp, sm, FloatOf(s[1]), FloatOf(s[2]), FloatOf(s[3]));
            ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(s[4]), state.hp1);
            ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(s[5]), state.filt1);
            ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(s[6]), state.meanSquare);
            ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(s[7]), state.lastValue);
            ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(s[7]), returned);
            if (k > 0) {
                // The history shifts on every step, whichever way the normalisation went.
                ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(trace.steps[k - 1][4]), state.hp2);
                ASSERT_PRED_FORMAT2(SameDouble, DoubleOf(trace.steps[k - 1][5]), state.filt2);
            }
        }
    }
}

}  // namespace
