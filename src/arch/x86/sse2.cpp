// The SSE2 kernel: two doubles per register. One series through the staged pipeline in its
// fixed-slot layout (the one shaped for the eight registers of 32-bit x86, arch/series_pipeline.h)
// with two square roots and divisions per instruction; a batch two rows side by side. Built with
// the library's baseline flags: every x86 processor this library runs on has SSE2 (it is part of
// x86-64, and this library's 32-bit x86 builds require it).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"

namespace quorvil::sse2 {
namespace {

struct Isa : LaneShape<2, FixedSlotLayout> {
    using DoubleRegister = __m128d;
    // Two floats in the low half of a register; the high half holds zeros and is never used.
    using FloatRegister = __m128;

    static __m128d Broadcast(double value) { return _mm_set1_pd(value); }
    static void StoreFloats(float* out, __m128d v) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(v));
    }
    static __m128d Sqrt(__m128d v) { return _mm_sqrt_pd(v); }
    static __m128d KeepWhereNonZero(__m128d meanSquare, __m128d value) {
        return _mm_and_pd(value, _mm_cmpneq_pd(meanSquare, _mm_setzero_pd()));
    }
    static bool NoLaneZero(__m128d v) {
        return _mm_movemask_pd(_mm_cmpneq_pd(v, _mm_setzero_pd())) == 0x3;
    }
    static __m128 Gather(const float* const* rows, std::int64_t i) {
        return _mm_setr_ps(rows[0][i], rows[1][i], 0.0f, 0.0f);
    }
    static __m128d Widen(__m128 x) { return _mm_cvtps_pd(x); }

    // The lane masks (arch/lanes.h). A float is missing when x - x is not 0.0 (NaN for NaN and
    // infinities); the float mask of SelectFloats is the low half of each lane of the double's.
    static __m128d Present(__m128 x) {
        const __m128d w = _mm_cvtps_pd(x);
        return _mm_cmpeq_pd(_mm_sub_pd(w, w), _mm_setzero_pd());
    }
    static __m128d AtLeast(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
    static __m128d And(__m128d mask, __m128d value) { return _mm_and_pd(mask, value); }
    static __m128d Select(__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    }
    static __m128 SelectFloats(__m128d mask, __m128 yes, __m128 no) {
        const __m128 halves = _mm_castpd_ps(mask);
        const __m128 m = _mm_shuffle_ps(halves, halves, _MM_SHUFFLE(2, 2, 2, 0));
        return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
    }
    static bool AllLanes(__m128d mask) { return _mm_movemask_pd(mask) == 0x3; }
    static unsigned MissingLanes(__m128 x) {
        const __m128 difference = _mm_sub_ps(x, x);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpunord_ps(difference, difference))) & 0x3u;
    }

    static void LoadColumns(const float* const* rows, std::int64_t i, __m128 (&x)[2]) {
        const __m128 r0 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows[0] + i));
        const __m128 r1 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(rows[1] + i));
        const __m128 t = _mm_unpacklo_ps(r0, r1);  // r0[i], r1[i], r0[i+1], r1[i+1]
        x[0] = t;
        x[1] = _mm_movehl_ps(t, t);
    }
    static void StoreColumns(const __m128d (&v)[2], float* const* rows, std::int64_t i) {
        const __m128 t = _mm_unpacklo_ps(_mm_cvtpd_ps(v[0]), _mm_cvtpd_ps(v[1]));
        _mm_storel_pi(reinterpret_cast<__m64*>(rows[0] + i), t);
        _mm_storeh_pi(reinterpret_cast<__m64*>(rows[1] + i), t);
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("sse2", 0);

}  // namespace quorvil::sse2
