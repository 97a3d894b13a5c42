// The export's choice between the fast and the plain path. The fast path reads the series ahead
// of the results it writes, so it is right only for separate arrays; for overlapping ones the
// export must take the plain path, whose read-before-write order defines the result. Checked
// on the golden vectors (from the independent reference) and on every overlap offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fast_kernels.h"
#include "golden.h"
#include "golden_cases.h"
#include "quorvil.h"

namespace {

using quorvil_fast_test::Bits;
using quorvil_fast_test::RandomWalk;

TEST(GoldenThroughExport, EveryCaseBitForBit) {
    ASSERT_EQ(quorvil_test::GoldenLoadError(), "");
    std::size_t separate = 0;
    std::size_t overlapping = 0;
    for (const golden_case* each : quorvil_test::GoldenCases()) {
        const golden_case& c = *each;
        char message[512] = "";
        EXPECT_EQ(golden_run(&c, &Quorvil, message, sizeof message), 0) << message;
        const long distance = static_cast<long>(c.series_offset) - static_cast<long>(c.result_offset);
        if (c.count > 3) ++((distance < c.count && -distance < c.count) ? overlapping : separate);
    }
    // Both ways out of the export were taken.
    EXPECT_GE(separate, 100u);
    EXPECT_GE(overlapping, 20u);
}

struct OverlapCase {
    std::ptrdiff_t seriesAt;
    std::ptrdiff_t resultAt;
    std::int32_t count;
    bool overlap;
};

TEST(ArraysOverlap, ByteRanges) {
    const OverlapCase cases[] = {
        {0, 0, 10, true},      // the same array
        {0, 9, 10, true},      // result starts on the series' last element
        {9, 0, 10, true},      // series starts on the result's last element
        {0, 10, 10, false},    // result right after the series
        {10, 0, 10, false},    // series right after the result
        {0, 1, 10, true},      {1, 0, 10, true},   {0, 100, 10, false},
        {0, 5, 4, false},      {0, 3, 4, true},    {0, 0, 1, true},
        {0, 0, 0, false},      // nothing is used
        {0, 0, -5, false},     // nothing is used
    };
    std::vector<float> memory(128);
    for (const OverlapCase& c : cases) {
        EXPECT_EQ(quorvil::ArraysOverlap(memory.data() + c.seriesAt, memory.data() + c.resultAt,
                                         c.count),
                  c.overlap)
            << "series at " << c.seriesAt << ", result at " << c.resultAt << ", count " << c.count;
    }
}

TEST(ArraysOverlap, PartialElementOverlapCounts) {
    // Arrays offset by less than a float still share bytes.
    alignas(8) unsigned char bytes[64] = {};
    const float* series = reinterpret_cast<const float*>(bytes);
    const float* result = reinterpret_cast<const float*>(bytes + 2);
    EXPECT_TRUE(quorvil::ArraysOverlap(series, result, 4));
    EXPECT_TRUE(quorvil::ArraysOverlap(result, series, 4));
    EXPECT_FALSE(quorvil::ArraysOverlap(series, reinterpret_cast<const float*>(bytes + 16), 4));
}

// One buffer holding both arrays, result = series + offset (either sign), count elements each.
struct Layout {
    std::vector<float> memory;
    std::size_t seriesAt;
    std::size_t resultAt;
};

Layout MakeLayout(std::int32_t count, std::ptrdiff_t offset, unsigned seed) {
    const std::size_t span = static_cast<std::size_t>(count) +
                             static_cast<std::size_t>(offset < 0 ? -offset : offset);
    Layout l{RandomWalk(span, seed), 0, 0};
    (offset < 0 ? l.seriesAt : l.resultAt) = static_cast<std::size_t>(offset < 0 ? -offset : offset);
    return l;
}

constexpr std::int32_t kSmooth = 10;
constexpr std::int32_t kHighPass = 40;

// The buffer after RunPlain on the layout, the definition of the result for any layout.
std::vector<float> PlainOn(Layout l, std::int32_t count) {
    quorvil::RunPlain(l.memory.data() + l.seriesAt, count, l.memory.data() + l.resultAt,
                      quorvil::HighPassCoefficients(kHighPass), quorvil::SmoothingCoefficients(kSmooth));
    return l.memory;
}

std::string FirstDifference(const std::vector<float>& expected, const std::vector<float>& actual) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (Bits(expected[i]) != Bits(actual[i])) {
            return "memory[" + std::to_string(i) + "] is " + std::to_string(actual[i]) +
                   ", RunPlain gives " + std::to_string(expected[i]);
        }
    }
    return "";
}

TEST(ExportOnOverlappingArrays, EveryOffsetMatchesThePlainPath) {
    // Counts long enough to fill the fast path's pipeline; every offset from the result lying
    // entirely before the series to lying entirely after it, in place included.
    for (std::int32_t count : {40, 200, 333}) {
        for (std::ptrdiff_t offset = -count - 2; offset <= count + 2; ++offset) {
            Layout l = MakeLayout(count, offset, static_cast<unsigned>(count));
            const std::vector<float> expected = PlainOn(l, count);
            Quorvil(l.memory.data() + l.seriesAt, kSmooth, kHighPass, count,
                    l.memory.data() + l.resultAt);
            ASSERT_EQ(FirstDifference(expected, l.memory), "")
                << "count " << count << ", result = series + " << offset;
        }
    }
}

TEST(ExportOnOverlappingArrays, TheseLayoutsNeedThePlainPath) {
    // What the test above guards against: on these overlapping layouts the fast path on its own
    // gives other values than the plain path, so an overlap check that missed them would fail
    // there. The fast path reads each element up to three blocks before it writes the result
    // that lands on it; with the result two or more elements behind the series, or many blocks
    // ahead of it, both paths read every element on the same side of its overwriting and agree.
    const std::int32_t count = 200;
    const std::ptrdiff_t block = quorvil::kSeriesBlock;
    for (std::ptrdiff_t offset : {std::ptrdiff_t{-1}, std::ptrdiff_t{0}, std::ptrdiff_t{1},
                                  std::ptrdiff_t{2}, std::ptrdiff_t{3}, block, 2 * block}) {
        Layout l = MakeLayout(count, offset, 7);
        const std::vector<float> expected = PlainOn(l, count);
        quorvil::ChosenKernel().series(l.memory.data() + l.seriesAt, count, l.memory.data() + l.resultAt,
                         quorvil::HighPassCoefficients(kHighPass),
                         quorvil::SmoothingCoefficients(kSmooth));
        EXPECT_NE(FirstDifference(expected, l.memory), "") << "result = series + " << offset;
    }
}

}  // namespace
