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

    static void LoadColumns(const float* const* rows, std::int64_t i, Float2 (&x)[2]) {
        const float32x2x2_t t = vtrn_f32(vld1_f32(rows[0] + i), vld1_f32(rows[1] + i));
        x[0] = t.val[0];
        x[1] = t.val[1];
    }
    static void StoreColumns(const Double2 (&v)[2], float* const* rows, std::int64_t i) {
        const float32x2x2_t t = vtrn_f32(vcvt_f32_f64(v[0].v), vcvt_f32_f64(v[1].v));
        vst1_f32(rows[0] + i, t.val[0]);
        vst1_f32(rows[1] + i, t.val[1]);
    }
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch, &RunSeries); }

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::neon

namespace quorvil {

const Kernel kNeonKernel = {"neon", &neon::Always, &neon::RunSeries, &neon::RunBatch};

}  // namespace quorvil
