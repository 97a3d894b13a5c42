// The golden vectors, made by the independent reference, through each fast kernel directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fast_kernels.h"
#include "golden.h"
#include "golden_cases.h"

namespace {

using quorvil_fast_test::Kernel;
using quorvil_fast_test::KernelFunction;

// The kernels require separate arrays; the export sends the other cases to the plain path.
bool Separate(const golden_case& c) {
    if (c.count <= 3) return true;
    const std::vector<float> memory(c.length);
    return !quorvil::ArraysOverlap(memory.data() + c.series_offset,
                                   memory.data() + c.result_offset, c.count);
}

// The kernel that golden_run calls through ThroughKernel: golden_run takes a plain function
// pointer with Quorvil's signature, so the kernel under test is passed beside it.
KernelFunction currentKernel = nullptr;

void QUORVIL_CALL ThroughKernel(const float* series, std::int32_t smoothPeriod,
                                std::int32_t highPassPeriod, std::int32_t count, float* result) {
    const auto highPass = quorvil::HighPassCoefficients(highPassPeriod);
    const auto smoothing = quorvil::SmoothingCoefficients(smoothPeriod);
    if (count <= 3) return;
    currentKernel(series, count, result, highPass, smoothing);
}

class GoldenThroughKernel : public ::testing::TestWithParam<Kernel> {};

TEST_P(GoldenThroughKernel, EverySeparateArrayCaseBitForBit) {
    const Kernel kernel = GetParam();
    if (kernel.run == nullptr) GTEST_SKIP() << kernel.name << ": no such kernel here";
    ASSERT_EQ(quorvil_test::GoldenLoadError(), "");
    currentKernel = kernel.run;
    std::size_t checked = 0;
    for (const golden_case* each : quorvil_test::GoldenCases()) {
        const golden_case& c = *each;
        if (!Separate(c)) continue;
        char message[512] = "";
        EXPECT_EQ(golden_run(&c, &ThroughKernel, message, sizeof message), 0)
            << kernel.name << ": " << message;
        ++checked;
    }
    EXPECT_GE(checked, 100u) << "the golden file has too few separate-array cases";
}

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenThroughKernel,
                         ::testing::ValuesIn(quorvil_fast_test::Kernels()),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
