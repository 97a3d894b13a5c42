// What a host relies on beyond the exact values (those are the golden vectors' job): which
// pointers are used, what series[0] does, that calls remember nothing, and the output bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quorvil.h"
#include "series_fixtures.h"

namespace {

using quorvil_test::Bits;
using quorvil_test::PeriodTable;
using quorvil_test::Periods;
using quorvil_test::RandomWalk;

// Outputs are compared as integers because NaN is unequal to itself as a float, so two identical
// outputs holding a NaN would differ; comparing bits also tells 0.0 from -0.0.
std::vector<std::uint32_t> BitsOf(const std::vector<float>& values) {
    return quorvil_test::CanonicalBits(values);
}

// Input and output are separate buffers here. An element the call leaves unwritten keeps the
// prefill, which is the same in both runs of a comparison.
std::vector<float> Compute(const std::vector<float>& series, Periods p, float prefill = -1.0f) {
    std::vector<float> result(series.size(), prefill);
    Quorvil(series.data(), p.smooth, p.highPass, static_cast<std::int32_t>(series.size()), result.data());
    return result;
}

TEST(ShortCounts, NeitherPointerIsUsed) {
    // With count <= 3 a host may pass NULL for both arrays; a dereference would crash here.
    for (std::int32_t count : {INT32_MIN, -1000, -1, 0, 1, 2, 3}) {
        for (const Periods& p : PeriodTable()) {
            Quorvil(nullptr, p.smooth, p.highPass, count, nullptr);
        }
    }
    // The loop asserts nothing: reaching this line is the test, since a crash would have ended the
    // process.
    SUCCEED() << "no call dereferenced a null pointer";
}

class FirstElement : public ::testing::TestWithParam<float> {};

TEST_P(FirstElement, NeverInfluencesTheOutput) {
    for (const Periods& p : PeriodTable()) {
        std::vector<float> series = RandomWalk(300, 7);
        // Taken before series[0] is overwritten, so the two runs differ in that element alone.
        const std::vector<float> baseline = Compute(series, p);
        series[0] = GetParam();
        EXPECT_EQ(BitsOf(Compute(series, p)), BitsOf(baseline))
            << "periods " << p.smooth << "/" << p.highPass;
    }
}

INSTANTIATE_TEST_SUITE_P(SpecialValues, FirstElement,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::max(), 0.0f, -1.0e30f,
                                           std::numeric_limits<float>::denorm_min()));

TEST(Calls, RememberNothingBetweenCalls) {
    const std::vector<float> first = RandomWalk(2000, 11);
    const std::vector<float> other = RandomWalk(5000, 12, 50.0f);
    for (const Periods& p : PeriodTable()) {
        const std::vector<float> before = Compute(first, p);
        Compute(other, p);
        // A pair that is not in PeriodTable, so coefficients kept from this call would be the
        // wrong ones for the repeat below.
        Compute(other, Periods{3, 7});
        EXPECT_EQ(BitsOf(Compute(first, p)), BitsOf(before)) << "periods " << p.smooth << "/" << p.highPass;
    }
}

TEST(Calls, AGrownSeriesRecomputesItsPrefixIdentically) {
    // Hosts pass the whole series again on every new bar; the old bars must not move.
    const std::vector<float> full = RandomWalk(1500, 13);
    const std::vector<float> prefix(full.begin(), full.begin() + 1000);
    for (const Periods& p : PeriodTable()) {
        std::vector<std::uint32_t> grown = BitsOf(Compute(full, p));
        // Cuts the 1500 outputs to the first 1000; vectors of unequal length would never compare
        // equal. A difference would mean that an output depends on later bars or on the count.
        grown.resize(prefix.size());
        EXPECT_EQ(grown, BitsOf(Compute(prefix, p))) << "periods " << p.smooth << "/" << p.highPass;
    }
}

TEST(OutputBound, NoValueExceedsTheBoundAndTheFirstNonZeroReachesIt) {
    // For any non-zero x, x / sqrt(0.0242 * x * x) has this magnitude, whatever the scale of x.
    const float bound = 6.4282436f;  // 1/sqrt(0.0242) rounded to float
    std::vector<std::vector<float>> inputs = {RandomWalk(4000, 21), RandomWalk(4000, 22, 1.0e-3f),
                                              RandomWalk(4000, 23, -7.0e6f)};
    std::vector<float> spikes(4000, 100.0f);
    // The step 97 is odd, so the parity of i, and with it the sign, alternates: 5 gives 1e20, 102
    // gives -1e20, 199 gives 1e20. The square, 1e40, is beyond float's range but within double's.
    for (std::size_t i = 5; i < spikes.size(); i += 97) spikes[i] = (i % 2 != 0U) ? 1.0e20f : -1.0e20f;
    inputs.push_back(spikes);
    for (const std::vector<float>& series : inputs) {
        for (const Periods& p : PeriodTable()) {
            const std::vector<float> out = Compute(series, p);
            bool seenNonZero = false;
            // An element still at the -1 prefill would be taken for the first non-zero output, so
            // the first three stay out of the check.
            for (std::size_t i = 3; i < out.size(); ++i) {
                // NaN fails every ordered comparison and also counts as != 0, so it would break
                // both checks below.
                if (std::isnan(out[i])) continue;
                ASSERT_LE(std::fabs(out[i]), bound) << "index " << i;
                if (!seenNonZero && out[i] != 0.0f) {
                    seenNonZero = true;
                    // The sign may be either; the magnitude must be the bound to the last bit.
                    EXPECT_EQ(Bits(std::fabs(out[i])), Bits(bound))
                        << "first non-zero output at " << i << " is " << out[i];
                }
            }
        }
    }
}

}  // namespace
