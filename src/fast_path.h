// The fast path: the same steps as RunPlain, with the same results bit for bit, arranged so that
// the one serial part (the high-pass recursion) runs at its own speed.
//
// Why it can be faster at all: each high-pass value needs the one before it through a multiply
// and two adds that may not be reordered, so one series can go no faster than that chain. The
// step-by-step loop is slower than the chain because everything else it does per element (the
// smoothing and mean-square recursions, a square root and a division) queues up behind it.
// RunFast runs the stages a block apart (see fast_path.cpp), so that no stage waits for the
// one in front of it, and divides several elements at once with packed instructions.
//
// Packed square roots and divisions round exactly as their scalar forms (IEEE 754 requires
// both to be correctly rounded), so packing changes no bit of the result.
#ifndef QUORVIL_SRC_FAST_PATH_H
#define QUORVIL_SRC_FAST_PATH_H

#include <cstdint>

#include "filter.h"

// The AVX kernel is built for x86-64 on ELF platforms with GCC or clang, and used only when the
// processor has AVX. (Windows is left out: GCC cannot keep the 32-byte stack alignment that
// spilled AVX registers need there.) QUORVIL_FAST_PATH_PORTABLE builds only the plain C++ kernel
// that architectures without SSE2 or NEON get, so that the tests can check it on any machine.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVIL_FAST_PATH_PORTABLE)
#define QUORVIL_FAST_PATH_AVX 1
#else
#define QUORVIL_FAST_PATH_AVX 0
#endif

namespace quorvil {

// Elements per block of the fast path's pipeline. Each stage runs a block behind the one before
// it, so a block must hold enough work to cover the latency of a square root and a division;
// 16 does with room to spare, and keeps the cost of filling and emptying the pipeline small for
// series of a few thousand elements.
inline constexpr std::int32_t kFastPathBlock = 16;

// Whether the count elements at series and at result share any byte. The fast path reads the
// series up to a few blocks ahead of the results it writes, so it gives the results that the
// read-before-write order defines only when the arrays are separate; overlapping arrays must
// take RunPlain. The addresses are compared as integers, which is defined for any two pointers.
bool ArraysOverlap(const float* series, const float* result, std::int32_t count);

// RunPlain's results for arrays that do not overlap (see ArraysOverlap). Requires count > 3
// and the default floating-point environment that the export runs in: the pipeline relies on a
// positive mean square never decaying back to 0.0, which holds only while subnormals are kept.
// Picks the widest kernel this processor runs; the AVX check reads the processor model that
// the compiler's runtime library (libgcc) records once when the library is loaded.
void RunFast(const float* series, std::int32_t count, float* result,
             const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing);

// The kernels behind RunFast, for the differential tests and the benchmarks.
// RunFastBaseline: SSE2 on x86 (32- and 64-bit), NEON on aarch64, plain C++ elsewhere.
void RunFastBaseline(const float* series, std::int32_t count, float* result,
                     const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing);

// RunFastAvx: 256-bit square roots and divisions. Call only when HaveAvx() is true.
bool HaveAvx();
#if QUORVIL_FAST_PATH_AVX
void RunFastAvx(const float* series, std::int32_t count, float* result,
                const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing);
#endif

}  // namespace quorvil

#endif  // QUORVIL_SRC_FAST_PATH_H
