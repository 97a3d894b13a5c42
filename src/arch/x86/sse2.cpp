// The SSE2 kernel: the staged pipeline with two square roots and divisions per instruction, and
// for a batch two rows side by side.
// Built with the library's baseline flags; every x86 processor this library runs on has SSE2.
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "arch/x86/sse2_lanes.h"
#include "kernels.h"

namespace quorvil::sse2 {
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
}  // namespace quorvil::sse2

namespace quorvil {

const Kernel kSse2Kernel = {"sse2", &sse2::Always, &sse2::RunSeries, &sse2::RunBatch};

}  // namespace quorvil
