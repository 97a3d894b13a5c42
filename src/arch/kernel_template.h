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

namespace quorvil {

// The two entries of a kernel over Isa: one series through the staged pipeline with the packed
// normaliser in Isa's layout, and a batch through the lanes pipeline, whose rows left alone in
// their group go through the single-series entry.
template <class Isa>
struct PipelineEntries {
    static void Series(const float* series, std::int32_t count, float* result,
                       const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
        RunSeriesPipeline<PackedNormaliser<Isa>, typename Isa::SeriesLayout>(series, count, result,
                                                                             highPass, smoothing);
    }
    static void Batch(const quorvil::Batch& batch) { RunLanesBatch<Isa>(batch, &Series); }
};

// The record of the kernel over Isa, which needs the features `features` of its architecture's
// feature table (0: none beyond the architecture's baseline).
template <class Isa>
constexpr Kernel KernelOf(const char* name, std::uint32_t features) {
    return {name,       features, Isa::kLanes, Isa::kBlock, &PipelineEntries<Isa>::Series,
            &PipelineEntries<Isa>::Batch};
}

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_KERNEL_TEMPLATE_H
