// The AVX kernel: the staged pipeline in its fixed-slot layout (arch/series_pipeline.h) with four
// square roots and divisions per instruction, and for a batch four rows side by side; on x86-64
// and 32-bit x86 alike.
// This file alone is compiled with -mavx (src/CMakeLists.txt), and what it defines runs only
// where x86::HaveAvx() says the processor and the operating system support AVX. Everything it
// instantiates is its own: the Normaliser is in an unnamed namespace of quorvil::avx, and the
// shared formulas are always inlined (filter.h), so no AVX copy of a shared function can reach
// the other kernels.
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "arch/x86/avx_lanes.h"
#include "arch/x86/cpu_features.h"
#include "kernels.h"

namespace quorvil::avx {
namespace {

struct Normaliser {
    static constexpr std::int32_t kWidth = 4;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        Normalised(Double4::Load(filt), Double4::Load(meanSquare)).StoreFloats(out);
    }
};

void RunSeries(const float* series, std::int32_t count, float* result,
               const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    RunSeriesPipeline<Normaliser, FixedSlotLayout>(series, count, result, highPass, smoothing);
}

struct Lanes {
    static constexpr int kWidth = 4;
    using Double = Double4;
    using Float = Float4;

    static void LoadColumns(const float* const* rows, std::int64_t i, Float4 (&x)[4]) {
        __m128 r0 = _mm_loadu_ps(rows[0] + i);
        __m128 r1 = _mm_loadu_ps(rows[1] + i);
        __m128 r2 = _mm_loadu_ps(rows[2] + i);
        __m128 r3 = _mm_loadu_ps(rows[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        x[0] = r0;
        x[1] = r1;
        x[2] = r2;
        x[3] = r3;
    }
    static void StoreColumns(const Double4 (&v)[4], float* const* rows, std::int64_t i) {
        __m128 c0 = _mm256_cvtpd_ps(v[0].v);
        __m128 c1 = _mm256_cvtpd_ps(v[1].v);
        __m128 c2 = _mm256_cvtpd_ps(v[2].v);
        __m128 c3 = _mm256_cvtpd_ps(v[3].v);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(rows[0] + i, c0);
        _mm_storeu_ps(rows[1] + i, c1);
        _mm_storeu_ps(rows[2] + i, c2);
        _mm_storeu_ps(rows[3] + i, c3);
    }
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch, &RunSeries); }

bool Available() { return x86::HaveAvx(); }

}  // namespace
}  // namespace quorvil::avx

namespace quorvil {

const Kernel kAvxKernel = {"avx", &avx::Available, &avx::RunSeries, &avx::RunBatch};

}  // namespace quorvil
