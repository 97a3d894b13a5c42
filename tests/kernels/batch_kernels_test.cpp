// Every kernel's batch entry (the lanes kernels, src/arch/lanes_pipeline.h) against the plain one,
// RunPlain row after row, on the same batch: the whole output buffer, gaps between rows and
// guards included, bit for bit (NaN for NaN). Called directly, in this process's default
// floating-point environment; the export suites (tests/batch, tests/hosts) run the same kernels
// through QuorvilBatch. The cases aim at what lanes could mix up: rows whose hold of +0.0 ends at
// different blocks, a NaN entering one lane, groups that are not full, and random layouts. Their
// shapes and lengths are sized from each kernel's record: its lanes (the rows of a group) and its
// block, so that every kernel gets full groups and a partial one, and block boundaries of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arch/lanes_pipeline.h"
#include "batch.h"
#include "fast_kernels.h"

namespace {

using quorvil_fast_test::Bits;
using quorvil_fast_test::FromBits;
using quorvil_fast_test::kGuard;
using quorvil_fast_test::kSentinel;
using quorvil_fast_test::RandomWalk;

struct BatchKernel {
    const char* name;
    quorvil::BatchKernel run;  // nullptr where the processor lacks what it needs
    std::int32_t lanes;
    std::int32_t block;
};

void PrintTo(const BatchKernel& kernel, std::ostream* out) { *out << kernel.name; }

std::vector<BatchKernel> BatchKernels() {
    std::vector<BatchKernel> kernels;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (kernel != &quorvil::plain::kKernel) {
            kernels.push_back({kernel->name, quorvil::Runs(*kernel) ? kernel->batch : nullptr,
                               kernel->lanes, kernel->block});
        }
    }
    return kernels;
}

// A batch in memory: seriesCount series of count elements, seriesGap apart, and the output rows
// resultGap apart inside guards.
struct Layout {
    std::int32_t seriesCount;
    std::int32_t count;
    std::int32_t seriesGap;
    std::int32_t resultGap;
    std::vector<std::int32_t> smooth;
    std::vector<std::int32_t> highPass;
    std::vector<std::vector<float>> series;  // seriesCount of count values
};

bool SameBits(std::uint32_t a, std::uint32_t b) {
    return a == b || (std::isnan(FromBits(a)) && std::isnan(FromBits(b)));
}

// "" when kernel and RunPlainBatch leave the same buffer; otherwise where they first differ.
std::string CompareWithPlain(quorvil::BatchKernel kernel, const Layout& layout) {
    const auto pairs = static_cast<std::int32_t>(layout.smooth.size());
    const std::int64_t seriesStride = layout.count + layout.seriesGap;
    const std::int64_t resultStride = layout.count + layout.resultGap;
    const std::int64_t rows = static_cast<std::int64_t>(layout.seriesCount) * pairs;
    std::vector<float> input(static_cast<std::size_t>(layout.seriesCount * seriesStride), 7.0f);
    for (std::int32_t k = 0; k < layout.seriesCount; ++k) {
        std::copy(layout.series[k].begin(), layout.series[k].end(), input.begin() + k * seriesStride);
    }
    std::vector<float> plain(static_cast<std::size_t>(rows * resultStride) + 2 * kGuard,
                             FromBits(kSentinel));
    std::vector<float> lanes(plain);
    const auto run = [&](quorvil::BatchKernel batch, std::vector<float>& out) {
        const quorvil::Batch b{input.data(), seriesStride, layout.seriesCount, layout.count,
                               layout.smooth.data(), layout.highPass.data(), pairs,
                               out.data() + kGuard, resultStride};
        EXPECT_EQ(quorvil::CheckBatch(b), 0);
        batch(b);
    };
    run(&quorvil::RunPlainBatch, plain);
    run(kernel, lanes);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (!SameBits(Bits(plain[i]), Bits(lanes[i]))) {
            const auto at = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(kGuard);
            std::ostringstream out;
            out << layout.seriesCount << " series x " << pairs << " pairs, count " << layout.count
                << ": row " << (at >= 0 ? at / resultStride : -1) << " element "
                << (at >= 0 ? at % resultStride : at) << " is " << std::hex << Bits(lanes[i])
                << ", RunPlain gives " << Bits(plain[i]);
            return out.str();
        }
    }
    return "";
}

class LanesKernel : public ::testing::TestWithParam<BatchKernel> {
protected:
    void SetUp() override {
        if (GetParam().run == nullptr) GTEST_SKIP() << "this processor or build has no such kernel";
        lanes_ = GetParam().lanes;
        block_ = GetParam().block;
        ASSERT_GE(lanes_, 2) << "a lanes kernel runs rows side by side";
        ASSERT_GE(block_, 1);
    }
    // Rows side by side, and elements per block, in the kernel under test.
    std::int32_t lanes_ = 0;
    std::int32_t block_ = 0;
};

// Each row's hold of +0.0 (a leading run of zero second differences) ends somewhere else: in the
// first block, at a block boundary, several blocks in, never; so the rows of one group stop
// holding at different blocks, and one of them holds to the end. Every run sits in a full group
// (run k in lane k modulo the lanes), and a partial group follows.
TEST_P(LanesKernel, HoldEndsAtADifferentBlockInEveryLane) {
    const std::int32_t b = block_;
    const std::int32_t count = 16 * b + 44;
    const std::vector<std::int32_t> zeroRuns = {0,         1,         5,     b,     b + 1, b + 2,
                                                2 * b + 1, 3 * b - 1, 4 * b, 4 * b + 1, 8 * b + 2,
                                                count};
    const auto runs = static_cast<std::int32_t>(zeroRuns.size());
    const std::int32_t seriesCount = (runs + lanes_ - 1) / lanes_ * lanes_ + lanes_ - 1;
    Layout layout{seriesCount, count, 0, 0, {10}, {40}, {}};
    for (std::int32_t k = 0; k < seriesCount; ++k) {
        std::vector<float> series = RandomWalk(static_cast<std::size_t>(count), 50u + static_cast<unsigned>(k));
        for (std::int32_t i = 0; i < zeroRuns[static_cast<std::size_t>(k % runs)] && i < count; ++i) {
            series[static_cast<std::size_t>(i)] = 0.0f;
        }
        layout.series.push_back(series);
    }
    EXPECT_EQ(CompareWithPlain(GetParam().run, layout), "");
}

// A NaN or an infinity enters one row of a group at a time, at positions around block edges;
// the other rows of the group must not notice. Two pairs over twice the lanes and one series: two
// full groups of each pair's rows and a partial one.
TEST_P(LanesKernel, SpecialValueInOneLane) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 3.0e38f};
    const std::int32_t b = block_;
    const std::int32_t count = 7 * b + 8;
    const std::int32_t seriesCount = 2 * lanes_ + 1;
    for (const float special : specials) {
        for (std::int32_t at : {1, 3, 4, b + 2, b + 3, b + 4, 2 * b + 3, 6 * b + 3}) {
            Layout layout{seriesCount, count, 1, 2, {10, 3}, {40, 7}, {}};
            for (std::int32_t k = 0; k < layout.seriesCount; ++k) {
                layout.series.push_back(RandomWalk(static_cast<std::size_t>(count), 70u + static_cast<unsigned>(k)));
            }
            layout.series[static_cast<std::size_t>(at % seriesCount)][static_cast<std::size_t>(at)] = special;
            ASSERT_EQ(CompareWithPlain(GetParam().run, layout), "") << "at " << at;
        }
    }
}

// Every number of rows from one to three groups and one more, as series of one pair and as pairs
// of one series, at lengths that end inside the first blocks and a few blocks in.
TEST_P(LanesKernel, GroupsOfEverySize) {
    for (std::int32_t rows = 1; rows <= 3 * lanes_ + 1; ++rows) {
        for (const std::int32_t count : {block_ + 5, 5 * block_ + 3}) {
            Layout universe{rows, count, 1, 0, {10}, {40}, {}};
            Layout grid{1, count, 0, 2, {}, {}, {}};
            for (std::int32_t k = 0; k < rows; ++k) {
                universe.series.push_back(RandomWalk(static_cast<std::size_t>(count), 300u + static_cast<unsigned>(k)));
                grid.smooth.push_back(2 + k % 19);
                grid.highPass.push_back(5 + (3 * k) % 41);
            }
            grid.series.push_back(RandomWalk(static_cast<std::size_t>(count), 299u));
            ASSERT_EQ(CompareWithPlain(GetParam().run, universe), "") << rows << " series";
            ASSERT_EQ(CompareWithPlain(GetParam().run, grid), "") << rows << " pairs";
        }
    }
}

// Random layouts: 1 to 9 series (or up to twice the lanes and one more), as many pairs drawn
// from ordinary and degenerate periods, lengths from 4 to 200 (or a dozen blocks) and a few long
// ones, gaps or none.
TEST_P(LanesKernel, RandomLayouts) {
    const std::int32_t periods[] = {10, 40, 3, 7, 2, 1, 0, -5, 20, 48, 100, 600000000,
                                    std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::min()};
    const std::int32_t most = std::max(9, 2 * lanes_ + 1);
    const std::int32_t longest = std::max(200, 12 * block_);
    std::mt19937 random(2024);
    const auto pick = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
        Layout layout{pick(1, most), round % 50 == 0 ? pick(1000, 5000) : pick(4, longest),
                      pick(0, 3), pick(0, 3), {}, {}, {}};
        const std::int32_t pairs = pick(1, most);
        for (std::int32_t j = 0; j < pairs; ++j) {
            layout.smooth.push_back(periods[pick(0, 13) % 14]);
            layout.highPass.push_back(periods[pick(0, 13) % 14]);
        }
        for (std::int32_t k = 0; k < layout.seriesCount; ++k) {
            layout.series.push_back(RandomWalk(static_cast<std::size_t>(layout.count),
                                               static_cast<unsigned>(round * 16 + k)));
        }
        ASSERT_EQ(CompareWithPlain(GetParam().run, layout), "") << "round " << round;
    }
}

// More pairs than one chunk of coefficients, so that the chunks meet inside a group of rows.
TEST_P(LanesKernel, PairsAcrossCoefficientChunks) {
    Layout layout{3, 40, 0, 1, {}, {}, {}};
    for (std::int32_t j = 0; j < 2 * quorvil::kPairChunk + 3; ++j) {
        layout.smooth.push_back(2 + j % 17);
        layout.highPass.push_back(5 + j % 23);
    }
    for (std::int32_t k = 0; k < layout.seriesCount; ++k) {
        layout.series.push_back(RandomWalk(40, 90u + static_cast<unsigned>(k)));
    }
    EXPECT_EQ(CompareWithPlain(GetParam().run, layout), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, LanesKernel, ::testing::ValuesIn(BatchKernels()),
                         [](const ::testing::TestParamInfo<BatchKernel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
