// The portable kernel: the staged pipeline in plain C++, one normalisation at a time. What
// processors without SSE2 or NEON run, and the reference that the architectures' own kernels
// (src/arch/x86, src/arch/arm) are the packed forms of.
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

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::portable

namespace quorvil {

const Kernel kPortableKernel = {"portable", &portable::Always, &portable::RunSeries};

}  // namespace quorvil
