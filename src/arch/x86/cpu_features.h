// What the x86 processor and its operating system support, read once and cached.
#ifndef QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H
#define QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H

namespace quorvil::x86 {

inline constexpr unsigned kCpuAvx = 1u << 0;  // AVX, with the 256-bit registers saved by the OS

// The kCpu* bits of this processor. Reads the processor on the first call only.
unsigned CpuFeatures();

// Out of line, like everything the kernels' files share: see filter.h, QUORVIL_ALWAYS_INLINE.
bool HaveAvx();

}  // namespace quorvil::x86

#endif  // QUORVIL_SRC_ARCH_X86_CPU_FEATURES_H
