// QuorvilTable and QuorvilSeries through the companion library's export, against Quorvil of the
// host library: every output bit for bit at its documented position (compacted series under
// the skip policy), nothing written anywhere else, every bad argument rejected with its code in
// the documented order and nothing written, the caller's floating-point state ignored and handed
// back, calls on several threads at once independent. The cases are tests/support/table_check.c,
// which the host program runs on every other platform too. CTest runs this suite through the
// shipped library and, with each kernel forced (QUORVIL_KERNEL), through the test variant.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hostile_fpu.h"
#include "quorvil.h"
#include "quorvil_ext.h"
#include "table_cases.h"
#include "table_check.h"

namespace {

const table_functions kFunctions = {&QuorvilTable, &QuorvilSeries, &Quorvil};

using quorvil_test::ExpectNoFailures;

std::vector<std::string> RunCases(const hostile_fpu_state* hostile, std::size_t step) {
    return quorvil_test::RunTableCases(kFunctions, hostile, step);
}

TEST(TableLayouts, EveryCaseMatchesQuorvilOverTheCompactedSeries) {
    ExpectNoFailures(RunCases(nullptr, 1));
}

// The caller's state, with and without its own flags raised: the same outputs, the state handed
// back. Every other case (the table's neighbours differ in every dimension).
TEST(TableLayouts, HostileFloatingPointStateChangesNothing) {
    for (int withFlags = 0; withFlags <= 1; ++withFlags) {
        hostile_fpu_request request;
        hostile_fpu_state state;
        hostile_fpu_hostile_request(&request, withFlags);
        hostile_fpu_make(&request, &state);
        SCOPED_TRACE(withFlags ? "with the caller's flags raised" : "without flags");
        ExpectNoFailures(RunCases(&state, 2));
    }
}

class TableArguments : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TableArguments, CodeAsDocumentedAndNothingWrittenOnError) {
    char name[128];
    char message[512];
    const int failed = table_check_error_case(&kFunctions, GetParam(), name, sizeof name, message,
                                              sizeof message);
    EXPECT_EQ(failed, 0) << name << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(Table, TableArguments,
                         ::testing::Range<std::size_t>(0, table_error_case_count()));

// The new codes have texts of their own, unlike every other code's and the unknown one.
TEST(TableErrors, TextsNameTheNewCodes) {
    const std::string unknown = QuorvilErrorText(12345);
    const std::string missing = QuorvilErrorText(QUORVIL_ERROR_MISSING_VALUE);
    const std::string invalid = QuorvilErrorText(QUORVIL_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(missing, unknown);
    EXPECT_NE(invalid, unknown);
    EXPECT_NE(missing, invalid);
    for (int code = QUORVIL_OK; code >= QUORVIL_ERROR_NOT_A_STREAM; --code) {
        EXPECT_NE(missing, QuorvilErrorText(code)) << code;
        EXPECT_NE(invalid, QuorvilErrorText(code)) << code;
    }
    EXPECT_NE(missing.find("NaN"), std::string::npos);
    EXPECT_NE(invalid.find("policy"), std::string::npos);
    EXPECT_EQ(QuorvilErrorText(-9), unknown);
}

// Calls on several threads at once, each into its own outputs, give the outputs of the calls
// made one at a time: the library keeps nothing of a call, and working memory is per call.
TEST(TableThreads, ConcurrentCallsAreIndependent) {
    constexpr int kThreads = 8;
    constexpr std::int32_t kSymbols = 24;
    constexpr std::int32_t kBars = 1501;
    const std::int32_t smooth[] = {10, 3};
    const std::int32_t highPass[] = {40, 7};
    // A time-major table with gaps, one per thread.
    std::vector<float> table(static_cast<std::size_t>(kThreads) * kSymbols * kBars);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = (i * 2654435761u) % 97u == 0 ? std::numeric_limits<float>::quiet_NaN()
                                               : static_cast<float>((i * 2654435761u) % 1000u) * 0.25f;
    }
    const std::size_t outputs = static_cast<std::size_t>(2) * kSymbols * kBars;
    const auto run = [&](int t, std::vector<float>& out) {
        out.assign(outputs, -1.0f);
        return QuorvilTable(table.data() + static_cast<std::size_t>(t) * kSymbols * kBars, kSymbols, 1,
                            kSymbols, kBars, smooth, highPass, 2, out.data(), kSymbols, 1,
                            static_cast<std::int64_t>(kSymbols) * kBars, QUORVIL_MISSING_SKIP, 0);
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
        EXPECT_EQ(std::memcmp(concurrent[t].data(), sequential[t].data(), outputs * sizeof(float)), 0)
            << "thread " << t;
    }
}

}  // namespace
