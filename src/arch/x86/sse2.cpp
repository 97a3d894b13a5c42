// The SSE2 kernel: the staged pipeline in its fixed-slot layout (the one shaped for the eight
// registers of 32-bit x86, arch/series_pipeline.h) with two square roots and divisions per
// instruction, and for a batch two rows side by side. Built with the library's baseline flags;
// every x86 processor this library runs on has SSE2.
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
    RunSeriesPipeline<Normaliser, FixedSlotLayout>(series, count, result, highPass, smoothing);
}

struct Lanes {
    static constexpr int kWidth = 2;
    using Double = Double2;
    using Float = Float2;

    static void LoadColumns(const float* const* rows, std::int64_t i, Float2 (&x)[2]) {
        const __m128 r0 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows[0] + i));
        const __m128 r1 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows[1] + i));
        const __m128 t = _mm_unpacklo_ps(r0, r1);  // r0[i], r1[i], r0[i+1], r1[i+1]
        x[0] = t;
        x[1] = _mm_movehl_ps(t, t);
    }
    static void StoreColumns(const Double2 (&v)[2], float* const* rows, std::int64_t i) {
        const __m128 t = _mm_unpacklo_ps(_mm_cvtpd_ps(v[0].v), _mm_cvtpd_ps(v[1].v));
        _mm_storel_pi(reinterpret_cast<__m64*>(rows[0] + i), t);
        _mm_storeh_pi(reinterpret_cast<__m64*>(rows[1] + i), t);
    }
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch, &RunSeries); }

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::sse2

namespace quorvil {

const Kernel kSse2Kernel = {"sse2", &sse2::Always, &sse2::RunSeries, &sse2::RunBatch};

}  // namespace quorvil
