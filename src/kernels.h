// The kernels: every way this build can run the filter over separate arrays, one record each,
// and the choice among them, made once per process.
//
// The registry is one list, src/arch/kernels.cmake: one line per kernel, naming its file under
// src/arch/<isa>/. The build compiles the files of the kernels its target can have and writes
// their names, in the list's order, into kernel_list.h (QUORVIL_KERNELS below), from which the
// dispatcher takes its table; the per-kernel test registrations and the benchmarks take theirs
// from the same list. Each kernel's file defines its record as quorvil::<name>::kKernel.
//
// Each record has three entries: one series (the single-series pipeline,
// src/arch/series_pipeline.h), a batch of rows and a table in any layout with a missing-value
// policy (the lanes pipeline, src/arch/lanes_pipeline.h; plain runs RunPlain row by row and Step
// by Step over a table), and names the processor features it needs (src/arch/cpu_features.h).
// docs/kernels.md shows what adding a kernel takes.
#ifndef QUORVIL_SRC_KERNELS_H
#define QUORVIL_SRC_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "filter.h"
#include "span.h"
#include "kernel_list.h"  // generated: QUORVIL_KERNELS(X), X(name) for each kernel of this build

namespace quorvil {

// RunPlain's results for one series in separate arrays (see ArraysOverlap, span.h),
// count > 3, in the default floating-point environment that the exports switch to.
using SeriesKernel = void (*)(const float* series, std::int32_t count, float* result,
                              const TwoPoleCoefficients& highPass,
                              const TwoPoleCoefficients& smoothing);

struct Batch;  // batch.h

// Every row of a batch that passed CheckBatch and is not empty (batch.h), each row RunPlain's
// result, in the default floating-point environment. The rows are separate from the series.
using BatchKernel = void (*)(const Batch& batch);

struct Table;  // table.h

// Every output of a table that passed CheckTable, is not empty and, under the reject policy,
// has no missing bar (table.h), in the default floating-point environment, in the table's own
// layout. The output is separate from the input, except that a table of one contiguous series
// and one pair (QuorvilSeries) may have result == series.
using TableKernel = void (*)(const Table& table);

// One contiguous series of count > 0 values under a missing-value policy, every output written:
// with skip, NaN at a missing bar, which is left out of the series; NaN for the first
// `threshold` present bars (threshold >= 3); elsewhere Quorvil()'s value over the compacted
// series. result may be series itself (arch/series_pipeline.h, RunSeriesTable).
using SeriesTableKernel = void (*)(const float* series, std::int32_t count, float* result,
                                   const TwoPoleCoefficients& highPass,
                                   const TwoPoleCoefficients& smoothing, bool skip,
                                   std::int64_t threshold);

struct Kernel {
    const char* name;        // its name in the list: QUORVIL_KERNEL's value for it in test
                             // builds, and what QuorvilKernelName() returns while it runs
    std::uint32_t features;  // the bits of its architecture's feature table that it needs; 0
                             // for a kernel that every processor it is built for runs
    std::int32_t lanes;      // the rows its batch entry runs side by side (QuorvilKernelLanes)
    std::int32_t block;      // elements per block of its batch entry's pipeline
    SeriesKernel series;
    BatchKernel batch;
    TableKernel table;
};

// The records, one per kernel of this build, each defined in its kernel's file.
#define QUORVIL_DECLARE_KERNEL(name) \
    namespace name {                 \
    extern const Kernel kKernel;     \
    }
QUORVIL_KERNELS(QUORVIL_DECLARE_KERNEL)
#undef QUORVIL_DECLARE_KERNEL

// Every kernel of this build, in the list's order: from the definition (plain) to the widest.
struct KernelList {
    const Kernel* const* first;
    std::size_t size;
    [[nodiscard]] const Kernel* const* begin() const { return first; }
    [[nodiscard]] const Kernel* const* end() const { return first + size; }
};
KernelList AllKernels();

// Whether this processor and its operating system run the kernel: they have every feature its
// record names (in test builds, less those QUORVIL_HIDE_FEATURES hides; see dispatch.cpp).
bool Runs(const Kernel& kernel);

// The kernel the exports run: the last of AllKernels() that this processor runs, chosen on the
// first call and kept (in test builds QUORVIL_KERNEL can name another one; see dispatch.cpp).
const Kernel& ChosenKernel();

}  // namespace quorvil

#endif  // QUORVIL_SRC_KERNELS_H
