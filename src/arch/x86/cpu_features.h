// The x86 feature table: every processor feature an x86 kernel may need, where cpuid reports
// it, and which register state the operating system must save for it. A kernel's record names
// the features it needs by their bits (kAvx, ...); a new feature is a bit and a row here.
#ifndef QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H
#define QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H

#include <cstdint>

namespace quorvil::x86 {

// The cpuid leaves (the value of eax on entry; ecx, the subleaf, is 0).
enum class CpuidLeaf : std::uint32_t {
    kFeatureInformation = 0x1,  // the feature flags from the first Pentiums to AVX
    kExtendedFeatures = 0x7,    // AVX2, BMI, AVX-512 and later
};

// The register of a leaf's answer.
enum class CpuidRegister { kEax, kEbx, kEcx, kEdx };

// A flag of cpuid: bit `bit` of register `reg` of leaf `leaf`.
struct CpuidFlag {
    CpuidLeaf leaf;
    CpuidRegister reg;
    unsigned bit;
};

// The operating system has enabled xgetbv, through which it reports the register state it
// saves (XCR0).
inline constexpr CpuidFlag kOsxsave{CpuidLeaf::kFeatureInformation, CpuidRegister::kEcx, 27};

// The state components of XCR0: the register state the operating system saves on a context
// switch. Registers whose state it does not save must not be used even where the processor has
// them.
inline constexpr std::uint64_t kXcr0Sse = std::uint64_t{1} << 1;  // the XMM registers
inline constexpr std::uint64_t kXcr0Avx = std::uint64_t{1} << 2;  // the upper halves of the YMM registers
// AVX-512's: the opmask registers, the upper halves of ZMM0 to ZMM15, and ZMM16 to ZMM31.
inline constexpr std::uint64_t kXcr0Avx512 = (std::uint64_t{1} << 5) | (std::uint64_t{1} << 6) | (std::uint64_t{1} << 7);

// The features, one bit each.
inline constexpr std::uint32_t kAvx = 1u << 0;
inline constexpr std::uint32_t kAvx512f = 1u << 1;   // AVX-512 Foundation: 512-bit registers
inline constexpr std::uint32_t kAvx512vl = 1u << 2;  // AVX-512's masks on 128- and 256-bit registers

struct Feature {
    const char* name;       // for QUORVIL_HIDE_FEATURES in test builds
    std::uint32_t bit;      // the kernels' name for it
    CpuidFlag flag;         // where the processor reports it
    std::uint64_t osState;  // the XCR0 components it needs saved; 0 where it adds no registers
};

inline constexpr Feature kFeatureTable[] = {
    {"avx", kAvx, {CpuidLeaf::kFeatureInformation, CpuidRegister::kEcx, 28}, kXcr0Sse | kXcr0Avx},
    {"avx512f", kAvx512f, {CpuidLeaf::kExtendedFeatures, CpuidRegister::kEbx, 16},
     kXcr0Sse | kXcr0Avx | kXcr0Avx512},
    {"avx512vl", kAvx512vl, {CpuidLeaf::kExtendedFeatures, CpuidRegister::kEbx, 31},
     kXcr0Sse | kXcr0Avx | kXcr0Avx512},
};

}  // namespace quorvil::x86

#endif  // QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H
