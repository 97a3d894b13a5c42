// The WebAssembly SIMD128 kernel: the staged pipeline with two square roots and divisions per
// instruction, and for a batch two rows side by side, as the SSE2 and NEON kernels do. This
// file alone is built with -msimd128, into the module for engines with SIMD
// (quorvil-simd128.wasm); an engine without it cannot even compile that module, so the check
// happens before, in JavaScript (js/src/quorvil.js), which loads the module without this kernel
// there. Inside the SIMD module it is therefore always available.
#include "arch/lanes_pipeline.h"
#include "arch/series_pipeline.h"
#include "arch/wasm/simd128_lanes.h"
#include "kernels.h"

namespace quorvil::simd128 {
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
        const v128_t r0 = wasm_v128_load64_zero(rows[0] + i);
        const v128_t r1 = wasm_v128_load64_zero(rows[1] + i);
        const v128_t t = wasm_i32x4_shuffle(r0, r1, 0, 4, 1, 5);  // r0[i], r1[i], r0[i+1], r1[i+1]
        x[0] = t;
        x[1] = wasm_i32x4_shuffle(t, t, 2, 3, 2, 3);
    }
    static void StoreColumns(const Double2 (&v)[2], float* const* rows, std::int64_t i) {
        const v128_t e0 = wasm_f32x4_demote_f64x2_zero(v[0].v);  // row 0 and row 1 at i
        const v128_t e1 = wasm_f32x4_demote_f64x2_zero(v[1].v);  // at i + 1
        const v128_t t = wasm_i32x4_shuffle(e0, e1, 0, 4, 1, 5);  // row 0 at i, i+1; row 1
        wasm_v128_store64_lane(rows[0] + i, t, 0);
        wasm_v128_store64_lane(rows[1] + i, t, 1);
    }
};

void RunBatch(const Batch& batch) { RunLanesBatch<Lanes>(batch, &RunSeries); }

bool Always() { return true; }

}  // namespace
}  // namespace quorvil::simd128

namespace quorvil {

const Kernel kSimd128Kernel = {"simd128", &simd128::Always, &simd128::RunSeries,
                               &simd128::RunBatch};

}  // namespace quorvil
