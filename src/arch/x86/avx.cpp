// The AVX kernel: four doubles per register, on x86-64 and 32-bit x86 alike. One series through
// the staged pipeline in its fixed-slot layout (arch/series_pipeline.h) with four square roots
// and divisions per instruction; a batch four rows side by side.
// This file alone is compiled with -mavx (its line in src/arch/kernels.cmake), and what it
// defines runs only where the processor and the operating system support AVX (x86::kAvx).
// Everything it instantiates is its own: its Isa is in an unnamed namespace of quorvil::avx, so
// every template instantiated with it is too, and the shared formulas are always inlined
// (compiler.h), so no AVX copy of a shared function can reach the other kernels.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"
#include "arch/x86/cpu_features.h"

namespace quorvil::avx {
namespace {

struct Isa : LaneShape<4, FixedSlotLayout> {
    using DoubleRegister = __m256d;
    using FloatRegister = __m128;

    static __m256d Broadcast(double value) { return _mm256_set1_pd(value); }
    static void StoreFloats(float* out, __m256d v) { _mm_storeu_ps(out, _mm256_cvtpd_ps(v)); }
    static __m256d Sqrt(__m256d v) { return _mm256_sqrt_pd(v); }
    static __m256d KeepWhereNonZero(__m256d meanSquare, __m256d value) {
        return _mm256_and_pd(value, _mm256_cmp_pd(meanSquare, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    }
    static bool NoLaneZero(__m256d v) {
        return _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NEQ_UQ)) == 0xF;
    }
    static __m128 Gather(const float* const* rows, std::int64_t i) {
        return _mm_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
    }
    static __m256d Widen(__m128 x) { return _mm256_cvtps_pd(x); }

    // The lane masks (arch/lanes.h). A float is missing when x - x is not 0.0 (NaN for NaN and
    // infinities); the float mask of SelectFloats is the low half of each lane of the double's.
    static __m256d Present(__m128 x) {
        const __m256d w = _mm256_cvtps_pd(x);
        return _mm256_cmp_pd(_mm256_sub_pd(w, w), _mm256_setzero_pd(), _CMP_EQ_OQ);
    }
    static __m256d AtLeast(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static __m256d And(__m256d mask, __m256d value) { return _mm256_and_pd(mask, value); }
    static __m256d Select(__m256d mask, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, mask); }
    static __m128 SelectFloats(__m256d mask, __m128 yes, __m128 no) {
        const __m256 halves = _mm256_castpd_ps(mask);
        const __m128 m = _mm_shuffle_ps(_mm256_castps256_ps128(halves), _mm256_extractf128_ps(halves, 1),
                                        _MM_SHUFFLE(2, 0, 2, 0));
        return _mm_blendv_ps(no, yes, m);
    }
    static bool AllLanes(__m256d mask) { return _mm256_movemask_pd(mask) == 0xF; }
    static unsigned MissingLanes(__m128 x) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpunord_ps(_mm_sub_ps(x, x), _mm_sub_ps(x, x))));
    }

    static void LoadColumns(const float* const* rows, std::int64_t i, __m128 (&x)[4]) {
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
    static void StoreColumns(const __m256d (&v)[4], float* const* rows, std::int64_t i) {
        __m128 c0 = _mm256_cvtpd_ps(v[0]);
        __m128 c1 = _mm256_cvtpd_ps(v[1]);
        __m128 c2 = _mm256_cvtpd_ps(v[2]);
        __m128 c3 = _mm256_cvtpd_ps(v[3]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(rows[0] + i, c0);
        _mm_storeu_ps(rows[1] + i, c1);
        _mm_storeu_ps(rows[2] + i, c2);
        _mm_storeu_ps(rows[3] + i, c3);
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("avx", x86::kAvx);

}  // namespace quorvil::avx
