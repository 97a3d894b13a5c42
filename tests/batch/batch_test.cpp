// QuorvilBatch through the companion library's export, against Quorvil of the host library: every
// row bit for bit, nothing written outside the rows, every bad argument rejected with its code
// and nothing written, the caller's floating-point state ignored and handed back, and calls on
// several threads at once independent. The cases themselves are tests/support/batch_check.c, which
// the host program runs on every other platform too. CTest runs this suite through the shipped
// library and, with each kernel forced (QUORVIL_KERNEL), through the test variant; the shapes
// include some sized from the lanes of the kernel that runs (QuorvilKernelLanes), and the kernel
// queries are checked against the records of the kernel registry, linked in beside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "arch/cpu_features.h"
#include "batch_check.h"
#include "hostile_fpu.h"
#include "kernels.h"
#include "quorvil.h"
#include "quorvil_ext.h"

namespace {

const batch_functions kFunctions = {&QuorvilBatch, &Quorvil};

// Layouts: the shapes of batch_shapes for the kernel that runs (uneven ones, and those sized from
// its lanes), every count from -1 to 40, and long series.
std::vector<batch_shape> Shapes() {
    batch_shape shapes[BATCH_SHAPES_MAX];
    const std::size_t count = batch_shapes(QuorvilKernelLanes(), shapes);
    return std::vector<batch_shape>(shapes, shapes + count);
}

std::vector<batch_layout> Layouts(const std::vector<std::int32_t>& counts) {
    std::vector<batch_layout> layouts;
    unsigned seed = 1;
    for (const batch_shape& shape : Shapes()) {
        for (const std::int32_t count : counts) {
            for (const std::int32_t gap : {0, 1, 5}) {
                for (int specials = 0; specials <= 2; ++specials) {
                    layouts.push_back(batch_layout{shape.series_count, shape.pair_count, count, gap,
                                                   gap == 0 ? 0 : gap + 3, specials, seed++});
                }
            }
        }
    }
    return layouts;
}

std::vector<std::int32_t> ShortCounts() {
    std::vector<std::int32_t> counts;
    for (std::int32_t count = -1; count <= 40; ++count) counts.push_back(count);
    return counts;
}

std::string Describe(const batch_layout& layout) {
    return std::to_string(layout.series_count) + " series x " + std::to_string(layout.pair_count) +
           " pairs, count " + std::to_string(layout.count) + ", gaps " +
           std::to_string(layout.series_gap) + "/" + std::to_string(layout.result_gap) +
           ", specials " + std::to_string(layout.specials);
}

// Runs every layout, optionally in a hostile floating-point state; returns the failures.
std::vector<std::string> RunLayouts(const std::vector<batch_layout>& layouts,
                                    const hostile_fpu_state* hostile) {
    std::vector<std::string> failures;
    for (const batch_layout& layout : layouts) {
        char message[512];
        if (batch_check_layout(&kFunctions, &layout, hostile, nullptr, message, sizeof message) != 0) {
            failures.push_back(Describe(layout) + ": " + message);
        }
    }
    return failures;
}

void ExpectNoFailures(const std::vector<std::string>& failures, std::size_t layouts) {
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << layouts << " layouts failed; first: "
                                  << (failures.empty() ? "" : failures.front());
}

TEST(BatchRows, EveryShortCountMatchesQuorvil) {
    const auto layouts = Layouts(ShortCounts());
    ExpectNoFailures(RunLayouts(layouts, nullptr), layouts.size());
}

TEST(BatchRows, LongSeriesMatchQuorvil) {
    const auto layouts = Layouts({1000, 2500, 4099, 20011});
    ExpectNoFailures(RunLayouts(layouts, nullptr), layouts.size());
}

// A universe and a grid of the sizes the benchmark measures, once each.
TEST(BatchRows, UniverseAndGridMatchQuorvil) {
    const std::vector<batch_layout> layouts = {
        {512, 1, 2500, 0, 0, 1, 11},
        {1, 64, 20000, 0, 0, 2, 12},
    };
    ExpectNoFailures(RunLayouts(layouts, nullptr), layouts.size());
}

// The caller's state, with and without its own flags raised: same rows, state handed back.
TEST(BatchRows, HostileFloatingPointStateChangesNothing) {
    for (int withFlags = 0; withFlags <= 1; ++withFlags) {
        hostile_fpu_request request;
        hostile_fpu_state state;
        hostile_fpu_hostile_request(&request, withFlags);
        hostile_fpu_make(&request, &state);
        auto layouts = Layouts(ShortCounts());
        const auto longLayouts = Layouts({2500});
        layouts.insert(layouts.end(), longLayouts.begin(), longLayouts.end());
        SCOPED_TRACE(withFlags ? "with the caller's flags raised" : "without flags");
        ExpectNoFailures(RunLayouts(layouts, &state), layouts.size());
    }
}

class BatchArguments : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BatchArguments, CodeAsDocumentedAndNothingWrittenOnError) {
    char name[128];
    char message[512];
    const int failed = batch_check_error_case(&kFunctions, GetParam(), name, sizeof name, message,
                                              sizeof message);
    EXPECT_EQ(failed, 0) << name << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchArguments,
                         ::testing::Range<std::size_t>(0, batch_error_case_count()));

// Calls on several threads at once, each into its own rows, give the rows of the calls made one
// at a time: the library keeps nothing of a call.
TEST(BatchThreads, ConcurrentCallsAreIndependent) {
    constexpr int kThreads = 8;
    const std::int32_t count = 3001;
    const std::int32_t smooth[] = {10, 3, 20};
    const std::int32_t highPass[] = {40, 7, 48};
    std::vector<float> series(static_cast<std::size_t>(kThreads) * count);
    for (std::size_t i = 0; i < series.size(); ++i) {
        series[i] = static_cast<float>((i * 2654435761u) % 1000u) * 0.25f;
    }
    const std::size_t rowsPerCall = 3;
    const auto run = [&](int t, std::vector<float>& out) {
        out.assign(rowsPerCall * count, -1.0f);
        return QuorvilBatch(series.data() + static_cast<std::size_t>(t) * count, count, 1, count,
                            smooth, highPass, 3, out.data(), count);
    };
    std::vector<std::vector<float>> sequential(kThreads);
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(run(t, sequential[t]), QUORVIL_OK);
    std::vector<std::vector<float>> concurrent(kThreads);
    std::vector<int> codes(kThreads, -100);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) codes[t] = run(t, concurrent[t]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(codes[t], QUORVIL_OK);
        EXPECT_EQ(std::memcmp(concurrent[t].data(), sequential[t].data(),
                              sequential[t].size() * sizeof(float)),
                  0)
            << "thread " << t;
    }
}

// The kernel the library runs: QuorvilKernelName() names a record of this build's kernel
// registry (linked in beside the library) and QuorvilKernelLanes() gives that record's lanes.
// The test variant runs the kernel QUORVIL_KERNEL names; otherwise the library runs the last of
// the registry that this processor runs, without the features that QUORVIL_HIDE_FEATURES hides
// from the test variant ("all" hides every one).
TEST(KernelQuery, NamesTheKernelThatRuns) {
    const char* name = QuorvilKernelName();
    ASSERT_NE(name, nullptr);
    const quorvil::Kernel* record = nullptr;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (std::strcmp(kernel->name, name) == 0) record = kernel;
    }
    ASSERT_NE(record, nullptr) << "'" << name << "' is no kernel of this build";
    EXPECT_EQ(QuorvilKernelLanes(), record->lanes) << name;

    std::uint32_t features = quorvil::DetectCpuFeatures();
#if QUORVIL_TEST_VARIANT
    const char* forced = std::getenv("QUORVIL_KERNEL");
    if (forced != nullptr && *forced != '\0') {
        EXPECT_STREQ(name, forced);
        return;
    }
    const char* hidden = std::getenv("QUORVIL_HIDE_FEATURES");
    const std::string hide = std::string(",") + (hidden == nullptr ? "" : hidden) + ",";
    for (std::size_t f = 0; f < quorvil::CpuFeatureCount(); ++f) {
        const quorvil::CpuFeature feature = quorvil::CpuFeatureAt(f);
        if (hide == ",all," || hide.find(std::string(",") + feature.name + ",") != std::string::npos) {
            features &= ~feature.bit;
        }
    }
#endif
    const quorvil::Kernel* widest = nullptr;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if ((kernel->features & features) == kernel->features) widest = kernel;
    }
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(record, widest) << "runs " << name << ", the widest it may run is " << widest->name;
}

// The same answer from every thread, including threads that ask first.
TEST(KernelQuery, SameOnEveryThread) {
    constexpr int kThreads = 8;
    std::vector<const char*> names(kThreads, nullptr);
    std::vector<std::int32_t> lanes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            names[t] = QuorvilKernelName();
            lanes[t] = QuorvilKernelLanes();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(names[t], QuorvilKernelName()) << "thread " << t;
        EXPECT_EQ(lanes[t], QuorvilKernelLanes()) << "thread " << t;
    }
}

}  // namespace
