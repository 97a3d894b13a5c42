// The NEON kernel (aarch64): the staged pipeline with two square roots and divisions per
// instruction, and for a batch two rows side by side. NEON is part of every aarch64 processor.
#include "arch/arm/neon_lanes.h"
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "kernels.h"

namespace quorvil::neon {
namespace {

struct Normaliser {
    static constexpr std::int32_t kWidth = 2;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        Normalised(Double2::Load(filt), Double2::Load(meanSquare)).StoreFloats(out);
    }
};

void RunSeries(const float* series, std::int32_t count, float* result,
               const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    RunSeriesPipeline<Normaliser>(series, count, result, highPass, smoothing);
}

struct Lanes {
    static constexpr int kWidth = 2;
    using Double = Double2;
    using Float = Float2;
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch); }

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::neon

namespace quorvil {

const Kernel kNeonKernel = {"neon", &neon::Always, &neon::RunSeries, &neon::RunBatch};

}  // namespace quorvil
