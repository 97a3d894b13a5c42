// Reads the x86 feature table (cpu_features.h) off the processor: cpuid says what the processor
// has; xgetbv, where the operating system has enabled it, which register state the operating
// system saves.
#include "arch/x86/cpu_features.h"

#include <cstddef>
#include <cstdint>

#include "arch/cpu_features.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace quorvil {
namespace {

using x86::CpuidFlag;

// Whether the processor reports the flag; false for a leaf beyond the processor's last.
bool Has(const CpuidFlag& flag) {
    std::uint32_t registers[4] = {};
    const auto leaf = static_cast<std::uint32_t>(flag.leaf);
#if defined(_MSC_VER) && !defined(__clang__)
    int answer[4] = {};
    __cpuid(answer, 0);
    if (static_cast<std::uint32_t>(answer[0]) < leaf) {
        return false;
    }
    __cpuidex(answer, static_cast<int>(leaf), 0);
    for (int r = 0; r < 4; ++r) {
        registers[r] = static_cast<std::uint32_t>(answer[r]);
    }
#else
    // Checks the processor's last leaf (and, on 32-bit x86, that there is cpuid at all) first.
    if (__get_cpuid_count(leaf, 0, &registers[0], &registers[1], &registers[2], &registers[3]) == 0) {
        return false;
    }
#endif
    return ((registers[static_cast<int>(flag.reg)] >> flag.bit) & 1u) != 0;
}

// XCR0; only call where the processor reports kOsxsave.
std::uint64_t ReadXcr0() {
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // The encoding of xgetbv, so that the file needs no -mxsave.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
#endif
}

}  // namespace

std::size_t CpuFeatureCount() { return sizeof x86::kFeatureTable / sizeof x86::kFeatureTable[0]; }

CpuFeature CpuFeatureAt(std::size_t index) {
    return {x86::kFeatureTable[index].name, x86::kFeatureTable[index].bit};
}

std::uint32_t DetectCpuFeatures() {
    const std::uint64_t osState = Has(x86::kOsxsave) ? ReadXcr0() : 0;
    std::uint32_t features = 0;
    for (const x86::Feature& feature : x86::kFeatureTable) {
        if (Has(feature.flag) && (osState & feature.osState) == feature.osState) {
            // cppcheck-suppress useStlAlgorithm ; a loop over the table reads best
            features |= feature.bit;
        }
    }
    return features;
}

}  // namespace quorvil
