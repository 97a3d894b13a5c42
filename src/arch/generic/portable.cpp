// The portable kernel: the staged pipeline in plain C++, one normalisation at a time, and for a
// batch four rows side by side in arrays. What processors without SSE2 or NEON run, and the
// reference that the architectures' own kernels (src/arch/x86, src/arch/arm) are the packed
// forms of.
#include "arch/generic/portable_lanes.h"
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "kernels.h"

namespace quorvil::portable {
namespace {

struct Normaliser {
    static constexpr std::int32_t kWidth = 1;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        out[0] = static_cast<float>(Normalised(filt[0], meanSquare[0]));
    }
};

void RunSeries(const float* series, std::int32_t count, float* result,
               const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    RunSeriesPipeline<Normaliser>(series, count, result, highPass, smoothing);
}

struct Lanes {
    static constexpr int kWidth = 4;
    using Double = Doubles<kWidth>;
    using Float = Floats<kWidth>;

    static void LoadColumns(const float* const* rows, std::int64_t i, Float (&x)[kWidth]) {
        for (int e = 0; e < kWidth; ++e) {
            x[e] = Float::Gather(rows, i + e);
        }
    }
    static void StoreColumns(const Double (&v)[kWidth], float* const* rows, std::int64_t i) {
        for (int e = 0; e < kWidth; ++e) {
            for (int l = 0; l < kWidth; ++l) {
                rows[l][i + e] = static_cast<float>(v[e].v[l]);
            }
        }
    }
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch, &RunSeries); }

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::portable

namespace quorvil {

const Kernel kPortableKernel = {"portable", &portable::Always, &portable::RunSeries,
                                &portable::RunBatch};

}  // namespace quorvil
