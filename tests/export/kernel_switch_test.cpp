// The test variant's kernel switches (src/dispatch.cpp): QUORVIL_KERNEL chooses the kernel that
// the exports run; without it the dispatcher takes the widest kernel the processor runs, less the
// features QUORVIL_HIDE_FEATURES hides. Built into the export suites' test variant, which CTest
// runs once per kernel of this build, once as the dispatcher chooses and once with every feature
// hidden. Also: the records the dispatcher holds are the kernel list's, in its order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "arch/cpu_features.h"
#include "kernels.h"

namespace {

// The features QUORVIL_HIDE_FEATURES names ("all": every one of the table).
std::uint32_t Hidden() {
    const char* value = std::getenv("QUORVIL_HIDE_FEATURES");
    const std::string names = std::string(",") + (value == nullptr ? "" : value) + ",";
    std::uint32_t hidden = 0;
    for (std::size_t f = 0; f < quorvil::CpuFeatureCount(); ++f) {
        const quorvil::CpuFeature feature = quorvil::CpuFeatureAt(f);
        if (names == ",all," || names.find(std::string(",") + feature.name + ",") != std::string::npos) {
            hidden |= feature.bit;
        }
    }
    return hidden;
}

TEST(KernelSwitch, ChoosesTheKernelTheEnvironmentNames) {
    const char* forced = std::getenv("QUORVIL_KERNEL");
    const quorvil::Kernel& chosen = quorvil::ChosenKernel();
    if (forced != nullptr && *forced != '\0') {
        EXPECT_STREQ(chosen.name, forced);
        return;
    }
    const std::uint32_t features = quorvil::DetectCpuFeatures() & ~Hidden();
    const quorvil::Kernel* widest = nullptr;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        if ((kernel->features & features) == kernel->features) widest = kernel;
    }
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(&chosen, widest) << "chose " << chosen.name << ", the widest available is " << widest->name;
    EXPECT_TRUE(quorvil::Runs(chosen));
}

// A kernel runs where its features are present: those that need none everywhere, the others
// exactly where the processor has them all and none is hidden.
TEST(KernelSwitch, RunsWhereTheFeaturesAre) {
    const std::uint32_t features = quorvil::DetectCpuFeatures() & ~Hidden();
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        EXPECT_EQ(quorvil::Runs(*kernel), (kernel->features & ~features) == 0) << kernel->name;
        if (kernel->features == 0) EXPECT_TRUE(quorvil::Runs(*kernel)) << kernel->name;
    }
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

// The records are those of the kernel list (src/arch/kernels.cmake, through kernel_list.h), in
// its order, each named as its line and its namespace are, and plain comes first: it is the
// definition, and the only kernel that runs its batch a row at a time.
TEST(KernelSwitch, RecordsAreTheList) {
#define QUORVIL_KERNEL_NAME(name) #name,
    const std::vector<std::string> listed = {QUORVIL_KERNELS(QUORVIL_KERNEL_NAME)};
#undef QUORVIL_KERNEL_NAME
    std::vector<std::string> records;
    for (const quorvil::Kernel* kernel : quorvil::AllKernels()) {
        records.emplace_back(kernel->name);
        EXPECT_GE(kernel->lanes, kernel == &quorvil::plain::kKernel ? 1 : 2) << kernel->name;
        EXPECT_GE(kernel->block, 1) << kernel->name;
        EXPECT_NE(kernel->series, nullptr) << kernel->name;
        EXPECT_NE(kernel->batch, nullptr) << kernel->name;
    }
    EXPECT_EQ(records, listed);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(*quorvil::AllKernels().begin(), &quorvil::plain::kKernel);
    EXPECT_EQ(quorvil::plain::kKernel.lanes, 1);
}

}  // namespace
