// The processor check behind the x86 kernels. cpuid says what the processor has; for AVX the
// operating system must also save the upper halves of the registers on a context switch, which
// xgetbv reports (XCR0 bits 1 and 2: SSE and AVX state).
#include "arch/x86/cpu_features.h"

#include <atomic>
#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace quorvil::x86 {
namespace {

// Set in the cache once the processor has been read, so that "no features" is cached too.
constexpr unsigned kKnown = 1u << 31;

struct CpuidLeaf1 {
    bool ok;
    unsigned ecx;
};

CpuidLeaf1 ReadLeaf1() {
#if defined(_MSC_VER) && !defined(__clang__)
    int registers[4] = {};
    __cpuid(registers, 1);
    return {true, static_cast<unsigned>(registers[2])};
#else
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    const bool ok = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    return {ok, ecx};
#endif
}

// XCR0; only call when cpuid reports OSXSAVE.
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

unsigned Detect() {
    constexpr unsigned kOsxsave = 1u << 27;
    constexpr unsigned kAvx = 1u << 28;
    constexpr std::uint64_t kSseAndAvxState = 0x6;
    unsigned features = 0;
    const CpuidLeaf1 leaf = ReadLeaf1();
    if (leaf.ok && (leaf.ecx & kOsxsave) != 0 && (leaf.ecx & kAvx) != 0 &&
        (ReadXcr0() & kSseAndAvxState) == kSseAndAvxState) {
        features |= kCpuAvx;
    }
    return features;
}

}  // namespace

unsigned CpuFeatures() {
    // The cache: computing it again gives the same value, so racing threads store the same.
    static std::atomic<unsigned> cache{0};
    unsigned features = cache.load(std::memory_order_relaxed);
    if (features == 0) {
        features = Detect() | kKnown;
        cache.store(features, std::memory_order_relaxed);
    }
    return features;
}

bool HaveAvx() { return (CpuFeatures() & kCpuAvx) != 0; }

}  // namespace quorvil::x86
