// The table run inside the core: every case of tests/support/table_check.c with each kernel of
// this build, through RunTable and through the kernel's table entry alone (without RunTable's
// shortcut for a clean series), against Quorvil of the shipped library; and the checks'
// arithmetic (src/span.h) against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kernels.h"
#include "bits.h"
#include "quorvil.h"
#include "quorvil_ext.h"
#include "span.h"
#include "table.h"
#include "table_cases.h"
#include "table_check.h"

namespace {

// What the calls below run: set by each test before it calls them. gEntryAlone: the kernel's
// table entry without RunTable around it.
const quorvil::Kernel* gKernel = nullptr;
bool gEntryAlone = false;

// QuorvilTable and QuorvilSeries without the export around them: the checks, the reject scan and
// RunTable (or the table entry) with the kernel the test chose (the tests run in the default
// floating-point environment that the exports switch to).
int Finish(const quorvil::Table& table, int code) {
    if (code != QUORVIL_OK || quorvil::IsEmpty(table)) return code;
    if (table.missing == QUORVIL_MISSING_REJECT && quorvil::HasMissingValue(table)) {
        return QUORVIL_ERROR_MISSING_VALUE;
    }
    if (gEntryAlone) {
        gKernel->table(table);
    } else {
        quorvil::RunTable(table, *gKernel);
    }
    return QUORVIL_OK;
}

int QUORVIL_CALL CoreTable(const float* series, std::int64_t elementStride, std::int64_t seriesStride,
                           std::int32_t seriesCount, std::int32_t count, const std::int32_t* smooth,
                           const std::int32_t* highPass, std::int32_t pairCount, float* result,
                           std::int64_t resultElementStride, std::int64_t resultSeriesStride,
                           std::int64_t resultPairStride, std::int32_t missing, std::int32_t blank) {
    const quorvil::Table table{series, elementStride, seriesStride, seriesCount, count, smooth,
                               highPass, pairCount, result, resultElementStride,
                               resultSeriesStride, resultPairStride, missing, blank};
    return Finish(table, quorvil::CheckTable(table));
}

int QUORVIL_CALL CoreSeries(const float* series, std::int32_t smooth, std::int32_t highPass,
                            std::int32_t count, float* result, std::int32_t missing) {
    const quorvil::Table table{series, 1, count, 1, count, &smooth, &highPass, 1, result, 1,
                               count, count, missing, 0};
    return Finish(table, quorvil::CheckSeries(series, count, result, missing));
}

const table_functions kFunctions = {&CoreTable, &CoreSeries, &Quorvil};

std::vector<std::string> RunCases() { return quorvil_test::RunTableCases(kFunctions, nullptr, 1); }

// Every kernel through RunTable, and through its table entry alone: then every clean single
// series too goes through the entry's own single-series path (runs between gaps with the state
// carried) instead of RunTable's shortcut.
class TableCoreKernels : public ::testing::TestWithParam<bool> {};

TEST_P(TableCoreKernels, EveryKernelMatchesQuorvil) {
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (!quorvil::Runs(*kernel)) continue;
        SCOPED_TRACE(kernel->name);
        gKernel = kernel;
        gEntryAlone = GetParam();
        quorvil_test::ExpectNoFailures(RunCases());
    }
    gEntryAlone = false;
}

INSTANTIATE_TEST_SUITE_P(Table, TableCoreKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "EntryAlone" : "ThroughRunTable";
                         });

TEST(TableCore, ArgumentCasesWithEveryKernel) {
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (!quorvil::Runs(*kernel)) continue;
        gKernel = kernel;
        for (int alone = 0; alone <= 1; ++alone) {
            gEntryAlone = alone != 0;
            for (std::size_t i = 0; i < table_error_case_count(); ++i) {
                char name[128];
                char message[512];
                EXPECT_EQ(table_check_error_case(&kFunctions, i, name, sizeof name, message, sizeof message), 0)
                    << kernel->name << (alone ? " (entry alone)" : "") << ", " << name << ": " << message;
            }
        }
    }
    gEntryAlone = false;
}

// The missing test is the exponent alone, whatever the sign, payload or quietness; the scan
// finds the first one at every position around its blocks.
TEST(TableCore, FirstMissingFindsEveryKindAtEveryPosition) {
    const std::uint32_t missing[] = {0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u,
                                     0x7f800001u, 0xffbfffffu, 0x7fffffffu};
    const std::uint32_t present[] = {0x7f7fffffu, 0xff7fffffu, 0x00000001u, 0x80000000u, 0x3f800000u};
    for (const std::uint32_t bits : present) {
        EXPECT_FALSE(quorvil::IsMissing(quorvil_float_from_bits(bits))) << std::hex << bits;
    }
    std::vector<float> x(300, 1.0f);
    EXPECT_EQ(quorvil::FirstMissing(x.data(), 1, 300), 300);
    for (const std::uint32_t bits : missing) {
        EXPECT_TRUE(quorvil::IsMissing(quorvil_float_from_bits(bits))) << std::hex << bits;
        for (std::int64_t at : {0, 1, 63, 64, 65, 127, 128, 200, 255, 256, 299}) {
            std::fill(x.begin(), x.end(), 1.0f);
            x[static_cast<std::size_t>(at)] = quorvil_float_from_bits(bits);
            x[299] = quorvil_float_from_bits(missing[0]);
            EXPECT_EQ(quorvil::FirstMissing(x.data(), 1, 300), at) << std::hex << bits;
            EXPECT_EQ(quorvil::FirstMissing(x.data(), 1, at), at);
            if (at % 3 == 0) EXPECT_EQ(quorvil::FirstMissing(x.data(), 3, 100), at / 3);
        }
    }
}

// Every layout of up to three dimensions with small strides: whatever PositionsDistinct accepts
// has distinct positions (the test a kernel's writes rely on), and every nested layout, a
// slice of a dense array in any order and direction, is accepted.
TEST(TableCore, PositionsDistinctIsSoundAndAcceptsEverySlice) {
    long accepted = 0;
    for (std::int64_t e0 = 1; e0 <= 3; ++e0)
        for (std::int64_t e1 = 1; e1 <= 3; ++e1)
            for (std::int64_t e2 = 1; e2 <= 3; ++e2)
                for (std::int64_t s0 = -7; s0 <= 7; ++s0)
                    for (std::int64_t s1 = -7; s1 <= 7; ++s1)
                        for (std::int64_t s2 = -7; s2 <= 7; ++s2) {
                            const quorvil::Dimension d[] = {{e0, s0}, {e1, s1}, {e2, s2}};
                            std::set<std::int64_t> positions;
                            for (std::int64_t i = 0; i < e0; ++i)
                                for (std::int64_t j = 0; j < e1; ++j)
                                    for (std::int64_t k = 0; k < e2; ++k) positions.insert(i * s0 + j * s1 + k * s2);
                            const bool distinct = positions.size() == static_cast<std::size_t>(e0 * e1 * e2);
                            if (quorvil::PositionsDistinct(d, 3)) {
                                ++accepted;
                                ASSERT_TRUE(distinct) << e0 << "x" << s0 << " " << e1 << "x" << s1 << " " << e2 << "x" << s2;
                            }
                        }
    EXPECT_GT(accepted, 10000);
    // Slices: strides step_d * (product of the extents inside), any sign, any order.
    const std::int64_t extents[] = {4, 3, 5};
    for (std::int64_t a = 1; a <= 3; ++a) {
        for (std::int64_t b = 1; b <= 2; ++b) {
            for (int signs = 0; signs < 8; ++signs) {
                const std::int64_t s0 = a * ((signs & 1) ? -1 : 1);
                const std::int64_t s1 = b * extents[0] * a * ((signs & 2) ? -1 : 1);
                const std::int64_t s2 = extents[1] * b * extents[0] * a * ((signs & 4) ? -1 : 1);
                const quorvil::Dimension orders[][3] = {
                    {{extents[0], s0}, {extents[1], s1}, {extents[2], s2}},
                    {{extents[2], s2}, {extents[0], s0}, {extents[1], s1}},
                    {{extents[1], s1}, {extents[2], s2}, {extents[0], s0}}};
                for (const auto& d : orders) EXPECT_TRUE(quorvil::PositionsDistinct(d, 3)) << s0 << " " << s1 << " " << s2;
            }
        }
    }
    // Exact at the extremes: no overflow makes a bad layout pass.
    const quorvil::Dimension huge[] = {{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
                                       {2, std::numeric_limits<std::int64_t>::min()}};
    EXPECT_FALSE(quorvil::PositionsDistinct(huge, 2));
    const quorvil::Dimension wide[] = {{2, std::numeric_limits<std::int64_t>::min()}, {3, 1}};
    EXPECT_TRUE(quorvil::PositionsDistinct(wide, 2));
}

// The span of small layouts is their lowest to highest element; what cannot be addressed fails.
TEST(TableCore, SpanOfMatchesTheLowestAndHighestPosition) {
    alignas(16) static float pool[4096];
    const float* base = pool + 2048;
    for (std::int64_t s0 = -5; s0 <= 5; ++s0) {
        for (std::int64_t s1 = -40; s1 <= 40; s1 += 7) {
            const quorvil::Dimension d[] = {{6, s0}, {4, s1}};
            quorvil::Span span{};
            ASSERT_TRUE(quorvil::SpanOf(base, sizeof(float), d, 2, span));
            std::int64_t lowest = 0;
            std::int64_t highest = 0;
            for (std::int64_t i = 0; i < 6; ++i)
                for (std::int64_t j = 0; j < 4; ++j) {
                    lowest = std::min(lowest, i * s0 + j * s1);
                    highest = std::max(highest, i * s0 + j * s1);
                }
            EXPECT_EQ(span.first, reinterpret_cast<std::uintptr_t>(base + lowest));
            EXPECT_EQ(span.last, reinterpret_cast<std::uintptr_t>(base + highest) + sizeof(float) - 1);
        }
    }
    quorvil::Span span{};
    const quorvil::Dimension below[] = {{3, -1}};
    EXPECT_FALSE(quorvil::SpanOf(reinterpret_cast<const void*>(std::uintptr_t{4}), sizeof(float), below, 1, span));
    const quorvil::Dimension above[] = {{3, 1}};
    EXPECT_FALSE(quorvil::SpanOf(reinterpret_cast<const void*>(~std::uintptr_t{0} - 8), sizeof(float), above, 1, span));
    EXPECT_TRUE(quorvil::SpanOf(reinterpret_cast<const void*>(~std::uintptr_t{0} - 11), sizeof(float), above, 1, span));
    EXPECT_EQ(span.last, std::uint64_t{~std::uintptr_t{0}});
    const quorvil::Dimension minimum[] = {{2, std::numeric_limits<std::int64_t>::min()}};
    EXPECT_FALSE(quorvil::SpanOf(base, sizeof(float), minimum, 1, span));
}

}  // namespace
