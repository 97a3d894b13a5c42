// What every kernel's file includes: the lane types and both pipelines, and KernelOf, which
// makes a kernel's record from its instruction set (arch/lanes.h). A kernel's file is then its
// Isa, in an unnamed namespace, and one line (models: libdeflate's *_template.h, included once
// per instruction set):
//
//     const Kernel kKernel = KernelOf<Isa>("<name>", <features>);
//
// in namespace quorvil::<name>, the name the kernel list gives it (src/arch/kernels.cmake).
#ifndef QUORVIL_SRC_ARCH_KERNEL_TEMPLATE_H
#define QUORVIL_SRC_ARCH_KERNEL_TEMPLATE_H

#include <cstdint>

#include "arch/lanes.h"
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "batch.h"
#include "filter.h"
#include "kernels.h"
#include "table.h"

namespace quorvil {

// The entries of a kernel over Isa: one series through the staged pipeline with the packed
// normaliser in Isa's layout; a batch and a table through the lanes pipeline, whose items left
// alone in their group go through the single-series entries.
template <class Isa>
struct PipelineEntries {
    using Normaliser = PackedNormaliser<Isa>;
    using Layout = typename Isa::SeriesLayout;
    static void Series(const float* series, std::int32_t count, float* result,
                       const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
        RunSeriesPipeline<Normaliser, Layout>(series, count, result, highPass, smoothing);
    }
    static void SeriesTable(const float* series, std::int32_t count, float* result,
                            const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing,
                            bool skip, std::int64_t threshold) {
        RunSeriesTable<Normaliser, Layout>(series, count, result, highPass, smoothing, skip, threshold);
    }
    static void Batch(const quorvil::Batch& batch) { RunLanesBatch<Isa>(batch, &Series); }
    static void Table(const quorvil::Table& table) { RunLanesTable<Isa>(table, &SeriesTable); }
};

// The record of the kernel over Isa, which needs the features `features` of its architecture's
// feature table (0: none beyond the architecture's baseline).
template <class Isa>
constexpr Kernel KernelOf(const char* name, std::uint32_t features) {
    return {name,
            features,
            Isa::kLanes,
            Isa::kBlock,
            &PipelineEntries<Isa>::Series,
            &PipelineEntries<Isa>::Batch,
            &PipelineEntries<Isa>::Table};
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_KERNEL_TEMPLATE_H
