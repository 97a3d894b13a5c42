// The kernels: every way this build can run the filter over separate arrays, one record each,
// and the choice among them, made once per process.
//
// Where they live (one file per kernel; src/CMakeLists.txt lists which this target builds):
//   plain     src/arch/generic/plain.cpp     RunPlain, Step by Step: the definition itself
//   portable  src/arch/generic/portable.cpp  the staged pipeline in plain C++, for any processor
//   sse2      src/arch/x86/sse2.cpp          packed SSE2 (every x86-64, and 32-bit x86 here)
//   avx       src/arch/x86/avx.cpp           packed AVX, compiled with -mavx, used only where
//                                            the processor and the operating system have AVX
//   neon      src/arch/arm/neon.cpp          packed NEON (aarch64)
//   simd128   src/arch/wasm/simd128.cpp      WebAssembly SIMD128, compiled with -msimd128, only
//                                            in the module for engines with SIMD
// Each kernel has two entries: one series (the single-series pipeline, src/arch/series_pipeline.h)
// and a batch of rows (the lanes pipeline, src/arch/lanes_pipeline.h; plain runs RunPlain row by
// row). Adding one: a file that defines its Kernel record, a line in src/CMakeLists.txt, and its
// record in the list below and in dispatch.cpp. Every suite then runs it too.
#ifndef QUORVIL_SRC_KERNELS_H
#define QUORVIL_SRC_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "filter.h"

namespace quorvil {

// RunPlain's results for one series in separate arrays (see ArraysOverlap), count > 3, in the
// default floating-point environment that the exports switch to.
using SeriesKernel = void (*)(const float* series, std::int32_t count, float* result,
                              const TwoPoleCoefficients& highPass,
                              const TwoPoleCoefficients& smoothing);

struct Batch;  // batch.h

// Every row of a batch that passed CheckBatch and is not empty (batch.h), each row RunPlain's
// result, in the default floating-point environment. The rows are separate from the series.
using BatchKernel = void (*)(const Batch& batch);

struct Kernel {
    const char* name;     // the name QUORVIL_KERNEL gives it in test builds (dispatch.cpp)
    bool (*available)();  // whether this processor and its operating system run it
    SeriesKernel series;
    BatchKernel batch;
};

// The records, defined in the kernels' own files.
extern const Kernel kPlainKernel;
extern const Kernel kPortableKernel;
#if QUORVIL_KERNEL_SSE2
extern const Kernel kSse2Kernel;
#endif
#if QUORVIL_KERNEL_AVX
extern const Kernel kAvxKernel;
#endif
#if QUORVIL_KERNEL_NEON
extern const Kernel kNeonKernel;
#endif
#if QUORVIL_KERNEL_SIMD128
extern const Kernel kSimd128Kernel;
#endif

// Every kernel of this build, from the definition to the widest.
struct KernelList {
    const Kernel* const* first;
    std::size_t size;
    [[nodiscard]] const Kernel* const* begin() const { return first; }
    [[nodiscard]] const Kernel* const* end() const { return first + size; }
};
KernelList AllKernels();

// The kernel the exports run: the last of AllKernels() that is available, chosen on the first
// call and kept (in test builds QUORVIL_KERNEL can name another one; see dispatch.cpp).
const Kernel& ChosenKernel();

// Whether the count elements at series and at result share any byte. The kernels other than
// plain read the series ahead of the results they write, so they give the results that the
// read-before-write order defines only when the arrays are separate; overlapping arrays must
// take RunPlain. The addresses are compared as integers, which is defined for any two pointers.
bool ArraysOverlap(const float* series, const float* result, std::int32_t count);

}  // namespace quorvil

#endif  // QUORVIL_SRC_KERNELS_H
