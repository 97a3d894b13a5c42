// The test variant's kernel switch (src/dispatch.cpp): QUORVIL_KERNEL chooses the kernel that
// the exports run, and without it the dispatcher takes the widest kernel the processor runs.
// Built into the export suites' test variant, which CTest runs once per kernel of this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernels.h"

namespace {

TEST(KernelSwitch, ChoosesTheKernelTheEnvironmentNames) {
    const char* forced = std::getenv("QUORVIL_KERNEL");
    const quorvil::Kernel& chosen = quorvil::ChosenKernel();
    if (forced != nullptr && *forced != '\0') {
        EXPECT_STREQ(chosen.name, forced);
        return;
    }
    const quorvil::Kernel* widest = nullptr;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if (quorvil::Runs(*kernel)) widest = kernel;
    }
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(&chosen, widest) << "chose " << chosen.name << ", the widest available is " << widest->name;
}

TEST(KernelSwitch, EveryKernelHasADistinctName) {
    std::string seen = " ";
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        const std::string name = std::string(" ") + kernel->name + " ";
        EXPECT_EQ(seen.find(name), std::string::npos) << kernel->name << " twice";
        seen += kernel->name + std::string(" ");
    }
    EXPECT_NE(seen.find(" plain "), std::string::npos);
    EXPECT_NE(seen.find(" portable "), std::string::npos);
}

}  // namespace
