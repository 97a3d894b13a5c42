// AVX lanes: four doubles per register, each operator one packed instruction that performs the
// named IEEE 754 operation on each lane (filter.h, "Value types"). Only for src/arch/x86/avx.cpp,
// the one file compiled with -mavx: code that uses these types runs only where the processor
// has AVX.
#ifndef QUORVIL_SRC_ARCH_X86_AVX_LANES_H
#define QUORVIL_SRC_ARCH_X86_AVX_LANES_H

#include <immintrin.h>

#include <cstdint>

namespace quorvil::avx {

struct Double4 {
    __m256d v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double4(__m256d value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Double4() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    // cppcheck-suppress noExplicitConstructor
    Double4(double value) : v(_mm256_set1_pd(value)) {}

    static Double4 Load(const double* p) { return _mm256_loadu_pd(p); }
    void Store(double* p) const { _mm256_storeu_pd(p, v); }
    // Each lane rounded to float, into out[0] to out[3].
    void StoreFloats(float* out) const { _mm_storeu_ps(out, _mm256_cvtpd_ps(v)); }

    friend Double4 operator+(Double4 a, Double4 b) { return _mm256_add_pd(a.v, b.v); }
    friend Double4 operator-(Double4 a, Double4 b) { return _mm256_sub_pd(a.v, b.v); }
    friend Double4 operator*(Double4 a, Double4 b) { return _mm256_mul_pd(a.v, b.v); }
    friend Double4 operator/(Double4 a, Double4 b) { return _mm256_div_pd(a.v, b.v); }
    friend Double4 Sqrt(Double4 a) { return _mm256_sqrt_pd(a.v); }
    // value where meanSquare is not 0.0 (unordered counts as not equal), +0.0 where it is.
    friend Double4 KeepWhereNonZero(Double4 meanSquare, Double4 value) {
        return _mm256_and_pd(value.v, _mm256_cmp_pd(meanSquare.v, _mm256_setzero_pd(), _CMP_NEQ_UQ));
    }
    // Whether no lane is 0.0 (NaN counts as not 0.0).
    [[nodiscard]] bool NoLaneZero() const {
        return _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_NEQ_UQ)) == 0xF;
    }
};

// Four floats, for the second difference of four rows at once.
struct Float4 {
    __m128 v;

    // cppcheck-suppress noExplicitConstructor
    Float4(__m128 value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Float4() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    // rows[l][i] into lane l.
    static Float4 Gather(const float* const* rows, std::int64_t i) {
        return _mm_setr_ps(rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
    }
    // Each lane widened to double, which is exact.
    [[nodiscard]] Double4 Widen() const { return _mm256_cvtps_pd(v); }

    friend Float4 operator+(Float4 a, Float4 b) { return _mm_add_ps(a.v, b.v); }
    friend Float4 operator-(Float4 a, Float4 b) { return _mm_sub_ps(a.v, b.v); }
};

}  // namespace quorvil::avx

#endif  // QUORVIL_SRC_ARCH_X86_AVX_LANES_H
