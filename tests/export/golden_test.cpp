// Every golden vector through the export, bit for bit, with the whole buffer and the canaries
// around it compared.
#include <gtest/gtest.h>

#include "golden.h"
#include "golden_cases.h"

namespace {

class GoldenVector : public ::testing::TestWithParam<const golden_case*> {};

TEST_P(GoldenVector, ExportMatchesReferenceBitForBit) {
    char message[512] = "";
    EXPECT_EQ(golden_run(GetParam(), &Quorvil, message, sizeof message), 0) << message;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenVector);
INSTANTIATE_TEST_SUITE_P(Reference, GoldenVector, ::testing::ValuesIn(quorvil_test::GoldenCases()),
                         [](const ::testing::TestParamInfo<const golden_case*>& info) {
                             return quorvil_test::TestName(*info.param);
                         });

TEST(GoldenFile, Loads) { EXPECT_EQ(quorvil_test::GoldenLoadError(), ""); }

TEST(GoldenFile, CoversTheLayoutsAndPeriodsThatMatter) {
    // A guard against a truncated or regenerated-wrong file: the suites above only prove what
    // the file holds.
    bool inPlace = false, overlap = false, zeroPeriod = false, negativePeriod = false, longRun = false;
    for (const golden_case* c : quorvil_test::GoldenCases()) {
        const bool usesArrays = c->count > 3;
        inPlace |= usesArrays && c->series_offset == c->result_offset;
        overlap |= usesArrays && c->series_offset != c->result_offset &&
                   (c->series_offset > c->result_offset ? c->series_offset - c->result_offset
                                                        : c->result_offset - c->series_offset) <
                       static_cast<size_t>(c->count);
        zeroPeriod |= c->smooth == 0 || c->high_pass == 0;
        negativePeriod |= c->smooth < 0 || c->high_pass < 0;
        longRun |= c->count >= 30000;
    }
    EXPECT_GE(quorvil_test::GoldenCases().size(), 50u);
    EXPECT_TRUE(inPlace);
    EXPECT_TRUE(overlap);
    EXPECT_TRUE(zeroPeriod);
    EXPECT_TRUE(negativePeriod);
    EXPECT_TRUE(longRun);
}

}  // namespace
