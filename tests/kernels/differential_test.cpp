// The fast path against the plain step-by-step path, bit for bit, on the inputs where a staged
// pipeline could go wrong: every length around its block boundaries, leading runs where the
// mean square is still zero, special values entering at every stage position, extreme
// magnitudes and periods. Each comparison covers the whole output buffer with guards around it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fast_kernels.h"

namespace {

using quorvil_fast_test::CompareWithPlain;
using quorvil_fast_test::FromBits;
using quorvil_fast_test::Kernel;
using quorvil_fast_test::Noise;
using quorvil_fast_test::RandomWalk;

// The lengths below straddle the multiples of the pipelines' blocks (the larger block is a
// multiple of the smaller), and reach every position in the rings of the fixed-slot layout.
constexpr std::int32_t kBlock = quorvil::kLargestSeriesBlock;
// The pipeline takes over after the first element that makes the mean square non-zero, which
// for a random walk is index 3; element e of the pipeline is then index 4 + e.
constexpr std::int32_t kFirstPipelined = 4;

class FastPath : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (GetParam().run == nullptr) GTEST_SKIP() << "this processor or build has no such kernel";
    }
    std::string Compare(const std::vector<float>& series, std::int32_t smooth = 10,
                        std::int32_t highPass = 40) const {
        return CompareWithPlain(GetParam().run, series, smooth, highPass);
    }
};

TEST_P(FastPath, EveryLengthThroughNineBlocks) {
    // Short remainders, a pipeline that never fills, one that fills and empties at every phase.
    for (std::int32_t count = 4; count <= kFirstPipelined + 9 * kBlock + 3; ++count) {
        ASSERT_EQ(Compare(RandomWalk(static_cast<std::size_t>(count), 1000u + count)), "");
    }
}

TEST_P(FastPath, LengthsOnEitherSideOfLaterBlockBoundaries) {
    for (std::int32_t blocks = 10; blocks <= 70; blocks += 3) {
        for (std::int32_t delta = -2; delta <= 2; ++delta) {
            const std::int32_t count = kFirstPipelined + blocks * kBlock + delta;
            ASSERT_EQ(Compare(RandomWalk(static_cast<std::size_t>(count), 7u * blocks + 3u)), "");
        }
    }
}

TEST_P(FastPath, LongSeries) {
    for (std::int32_t count : {1000, 4099, 100003, 1000001}) {
        EXPECT_EQ(Compare(RandomWalk(static_cast<std::size_t>(count), 42u)), "");
    }
}

TEST_P(FastPath, ManySeedsAndPeriods) {
    const std::int32_t periods[][2] = {{10, 40}, {3, 7}, {40, 10}, {20, 100}, {2, 200}};
    for (unsigned seed = 0; seed < 40; ++seed) {
        for (const auto& p : periods) {
            ASSERT_EQ(Compare(RandomWalk(700 + seed, seed), p[0], p[1]), "") << "seed " << seed;
        }
    }
}

TEST_P(FastPath, PeriodsIncludingDegenerateOnes) {
    // Periods 0 (NaN coefficients), negative ones (unstable filters that overflow to infinity
    // and NaN), smoothing periods so long that its c1 is tiny or exactly 0.0 (every smoothed
    // value 0.0, so the mean square never leaves 0.0), and the int32 extremes.
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t periods[][2] = {
        {1, 1},     {1, 2},        {2, 1},          {10, 40},         {40, 10},
        {0, 40},    {10, 0},       {0, 0},          {-1, 40},         {10, -1},
        {-10, -40}, {-40, 10},     {100000000, 40}, {600000000, 40},  {1000000000, 40},
        {max, 40},  {min, 40},     {10, max},       {10, min},        {max, max},
        {min, min}, {-600000000, 40}};
    for (const auto& p : periods) {
        for (std::size_t count : {5u, 37u, 300u, 2000u}) {
            EXPECT_EQ(Compare(RandomWalk(count, 5), p[0], p[1]), "");
            EXPECT_EQ(Compare(Noise(count, 6, 1.0f), p[0], p[1]), "");
        }
    }
}

TEST_P(FastPath, SpecialValueAtEveryPositionOfTheFirstBlocks) {
    // A NaN, an infinity, a value whose doubling or second difference overflows a float, a
    // subnormal or a signed zero, entering at each index of the first five blocks: before the
    // pipeline, in the step that starts it, and at every position of every stage.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            FLT_MAX,
                            -FLT_MAX,
                            std::ldexp(1.0f, 127),
                            std::ldexp(1.0f, 126),
                            std::numeric_limits<float>::denorm_min(),
                            -1e-40f,
                            -0.0f};
    const std::size_t count = kFirstPipelined + 5 * kBlock + 40;
    const std::vector<float> walk = RandomWalk(count, 11);
    for (float value : values) {
        for (std::size_t at = 0; at < kFirstPipelined + 5 * kBlock; ++at) {
            std::vector<float> series = walk;
            series[at] = value;
            ASSERT_EQ(Compare(series), "") << "value " << value << " at index " << at;
        }
    }
}

TEST_P(FastPath, ExtremeMagnitudes) {
    // Subnormal inputs (second differences and squares deep in the subnormal range), tiny
    // normal ones, and ones large enough for the squares of the mean square to overflow.
    for (float scale : {1e-44f, 1e-41f, 1e-38f, 1e-20f, 1.0f, 1e20f, 1e37f, 1e38f, 3e38f}) {
        for (unsigned seed = 0; seed < 4; ++seed) {
            EXPECT_EQ(Compare(Noise(500, seed, scale)), "") << "scale " << scale;
            EXPECT_EQ(Compare(Noise(500, seed, scale), 3, 7), "") << "scale " << scale;
        }
    }
    EXPECT_EQ(Compare(RandomWalk(3000, 3, 0.0f, 1e-42f)), "");
    EXPECT_EQ(Compare(RandomWalk(3000, 3, 1e30f, 1e28f)), "");
}

TEST_P(FastPath, LeadingZeroRunOfEveryLength) {
    // A series that is flat (second difference exactly 0.0, so every filter value and the mean
    // square stay 0.0 and the held +0.0 is written) for the first run steps, then moves. The
    // first non-zero smoothed value falls at every position of the first seven blocks.
    const std::size_t count = 3 + 7 * kBlock + 80;
    const std::vector<float> walk = RandomWalk(count, 17, 100.0f);
    for (std::size_t run = 0; run <= 7 * kBlock; ++run) {
        std::vector<float> flat = walk;
        for (std::size_t i = 0; i < run + 3; ++i) flat[i] = 100.0f;
        ASSERT_EQ(Compare(flat), "") << "flat for " << run << " steps";
        // A ramp of small whole numbers has a zero second difference too.
        std::vector<float> ramp = walk;
        for (std::size_t i = 0; i < run + 3; ++i) ramp[i] = static_cast<float>(i);
        ASSERT_EQ(Compare(ramp), "") << "ramp for " << run << " steps";
        // A single move by the smallest subnormal float out of zeros: the first non-zero
        // values are as small as the input allows.
        std::vector<float> faint(count, 0.0f);
        faint[run + 3] = std::numeric_limits<float>::denorm_min();
        ASSERT_EQ(Compare(faint, 40, 10), "") << "faint move after " << run << " steps";
    }
}

TEST_P(FastPath, NoMoveAtAll) {
    // The mean square never leaves 0.0: every step holds, whatever the length.
    for (std::size_t count : {4u, 35u, 36u, 37u, 100u, 1000u}) {
        EXPECT_EQ(Compare(std::vector<float>(count, 100.0f)), "");
        EXPECT_EQ(Compare(std::vector<float>(count, 0.0f)), "");
        EXPECT_EQ(Compare(std::vector<float>(count, -0.0f)), "");
    }
}

TEST_P(FastPath, OnlyIndexZeroDiffers) {
    // series[0] is never read: a NaN there changes nothing, in any kernel.
    std::vector<float> series = RandomWalk(500, 23);
    series[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Compare(series), "");
    series[0] = FromBits(0x7f800001u);  // a signalling NaN
    EXPECT_EQ(Compare(series), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPath, ::testing::ValuesIn(quorvil_fast_test::Kernels()),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
