// The AVX-512 kernel: eight doubles per register. A batch or a table eight series side by side,
// with eight square roots and divisions per instruction: where the processor's divider takes a
// 512-bit operation in the time of a 256-bit one, that is twice the AVX kernel's rate of
// normalisations (docs/speed.md). One series through the staged pipeline in its fixed-slot
// layout, normalised eight elements at a time.
// This file alone is compiled with -mavx512f -mavx512vl (its line in src/arch/kernels.cmake), and
// what it defines runs only where the processor and the operating system support both
// (x86::kAvx512f, x86::kAvx512vl). As for the AVX kernel, its Isa is in an unnamed namespace of
// quorvil::avx512, so every template instantiated with it is its own, and the shared formulas
// are always inlined (compiler.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"
#include "arch/x86/cpu_features.h"

namespace quorvil::avx512 {
namespace {

// Eight lanes, blocks of 16 elements, four elements of each row read and written at once (an
// 8 x 4 transposition: two 4 x 4 ones in the halves of 256-bit registers).
struct Isa : LaneShape<8, FixedSlotLayout, 16, 4> {
    using DoubleRegister = __m512d;
    using FloatRegister = __m256;

    static __m512d Broadcast(double value) { return _mm512_set1_pd(value); }
    static void StoreFloats(float* out, __m512d v) { _mm256_storeu_ps(out, Narrow(v)); }
    static __m512d Sqrt(__m512d v) { return _mm512_maskz_sqrt_pd(kAll, v); }
    static __m512d KeepWhereNonZero(__m512d meanSquare, __m512d value) {
        return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(meanSquare, _mm512_setzero_pd(), _CMP_NEQ_UQ), value);
    }
    static bool NoLaneZero(__m512d v) {
        return _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_NEQ_UQ) == 0xFF;
    }
    static __m256 Gather(const float* const* rows, std::int64_t i) {
        return _mm256_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i], rows[4][i], rows[5][i],
                              rows[6][i], rows[7][i]);
    }
    static __m512d Widen(__m256 x) { return _mm512_maskz_cvtps_pd(kAll, x); }

    // Rows l and l + 4 in the halves of one register, then a 4 x 4 transposition in each half:
    // x[e] holds element i + e of rows 0 to 7.
    static void LoadColumns(const float* const* rows, std::int64_t i, __m256 (&x)[4]) {
        __m256 r[4];
        for (int l = 0; l < 4; ++l) {
            r[l] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[l] + i)),
                                        _mm_loadu_ps(rows[l + 4] + i), 1);
        }
        Transpose(r, x);
    }
    // The same the other way: x[e] (element i + e of rows 0 to 7) into the rows.
    static void StoreColumns(const __m512d (&v)[4], float* const* rows, std::int64_t i) {
        const __m256 c[4] = {Narrow(v[0]), Narrow(v[1]), Narrow(v[2]), Narrow(v[3])};
        __m256 r[4];
        Transpose(c, r);
        for (int l = 0; l < 4; ++l) {
            _mm_storeu_ps(rows[l] + i, _mm256_castps256_ps128(r[l]));
            _mm_storeu_ps(rows[l + 4] + i, _mm256_extractf128_ps(r[l], 1));
        }
    }

    // The lane masks (arch/lanes.h): 512-bit masks from and to the comparisons' mask registers.
    static __m512d Present(__m256 x) {
        const __m512d w = Widen(x);
        return Mask(_mm512_cmp_pd_mask(_mm512_sub_pd(w, w), _mm512_setzero_pd(), _CMP_EQ_OQ));
    }
    static __m512d AtLeast(__m512d a, __m512d b) { return Mask(_mm512_cmp_pd_mask(a, b, _CMP_GE_OQ)); }
    static __m512d And(__m512d mask, __m512d value) {
        return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(mask), _mm512_castpd_si512(value)));
    }
    static __m512d Select(__m512d mask, __m512d yes, __m512d no) {
        // Bit by bit: yes where the mask's bit is set, no where it is clear.
        return _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_castpd_si512(mask), _mm512_castpd_si512(yes),
                                                             _mm512_castpd_si512(no), 0xCA));
    }
    static __m256 SelectFloats(__m512d mask, __m256 yes, __m256 no) { return _mm256_mask_blend_ps(Bits(mask), no, yes); }
    static bool AllLanes(__m512d mask) { return Bits(mask) == 0xFF; }
    static unsigned MissingLanes(__m256 x) {
        const __m256 difference = _mm256_sub_ps(x, x);
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(difference, difference, _CMP_UNORD_Q)));
    }

  private:
    // The masked forms with every lane set, the plain instructions: GCC 12's unmasked intrinsics
    // start from a register it leaves uninitialised on purpose (_mm512_undefined_pd) and then
    // warns about it where they are inlined.
    static constexpr __mmask8 kAll = 0xFF;
    static __m256 Narrow(__m512d v) { return _mm512_maskz_cvtpd_ps(kAll, v); }
    static __m512d Mask(__mmask8 bits) { return _mm512_castsi512_pd(_mm512_maskz_set1_epi64(bits, -1)); }
    static __mmask8 Bits(__m512d mask) {
        return _mm512_test_epi64_mask(_mm512_castpd_si512(mask), _mm512_castpd_si512(mask));
    }
    // A 4 x 4 transposition in each 128-bit half: out[e] lane l of a half is in[l] lane e.
    static void Transpose(const __m256 (&in)[4], __m256 (&out)[4]) {
        const __m256 t0 = _mm256_unpacklo_ps(in[0], in[1]);
        const __m256 t1 = _mm256_unpackhi_ps(in[0], in[1]);
        const __m256 t2 = _mm256_unpacklo_ps(in[2], in[3]);
        const __m256 t3 = _mm256_unpackhi_ps(in[2], in[3]);
        out[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        out[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        out[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        out[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("avx512", x86::kAvx512f | x86::kAvx512vl);

}  // namespace quorvil::avx512
