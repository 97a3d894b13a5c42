// What the processor and its operating system support, as the bits of its architecture's
// feature table: src/arch/x86/cpu_features.h on x86. The other architectures have no table:
// their kernels need nothing beyond the architecture's baseline, so they report no features. A
// kernel's record names the bits it needs (src/kernels.h), and the dispatcher runs a kernel only
// where every one of them is present.
#ifndef QUORVIL_SRC_ARCH_CPU_FEATURES_H
#define QUORVIL_SRC_ARCH_CPU_FEATURES_H

#include <cstddef>
#include <cstdint>

namespace quorvil {

// A feature of the table as the dispatcher sees it: its bit and its name (by which test builds
// can hide it, src/dispatch.cpp).
struct CpuFeature {
    const char* name;
    std::uint32_t bit;
};

// The features of this architecture's table, by index: 0 to CpuFeatureCount() - 1, in the
// table's order.
std::size_t CpuFeatureCount();
CpuFeature CpuFeatureAt(std::size_t index);

// The bits of the features this processor and its operating system have. Reads the processor
// on every call; the dispatcher makes it once per process.
std::uint32_t DetectCpuFeatures();

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_CPU_FEATURES_H
