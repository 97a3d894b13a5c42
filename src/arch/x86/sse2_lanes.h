// SSE2 lanes: two doubles per register, each operator one packed instruction that performs the
// named IEEE 754 operation on each lane (filter.h, "Value types"). Used by the kernels that are
// built for the x86 baseline (SSE2 is part of x86-64, and this library's 32-bit x86 builds
// require it).
#ifndef QUORVIL_SRC_ARCH_X86_SSE2_LANES_H
#define QUORVIL_SRC_ARCH_X86_SSE2_LANES_H

#include <emmintrin.h>

#include <cstdint>

namespace quorvil::sse2 {

struct Double2 {
    __m128d v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double2(__m128d value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Double2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    // cppcheck-suppress noExplicitConstructor
    Double2(double value) : v(_mm_set1_pd(value)) {}

    static Double2 Load(const double* p) { return _mm_loadu_pd(p); }
    void Store(double* p) const { _mm_storeu_pd(p, v); }
    // Each lane rounded to float, into out[0] and out[1].
    void StoreFloats(float* out) const {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(v));
    }

    friend Double2 operator+(Double2 a, Double2 b) { return _mm_add_pd(a.v, b.v); }
    friend Double2 operator-(Double2 a, Double2 b) { return _mm_sub_pd(a.v, b.v); }
    friend Double2 operator*(Double2 a, Double2 b) { return _mm_mul_pd(a.v, b.v); }
    friend Double2 operator/(Double2 a, Double2 b) { return _mm_div_pd(a.v, b.v); }
    friend Double2 Sqrt(Double2 a) { return _mm_sqrt_pd(a.v); }
    // value where meanSquare is not 0.0 (unordered counts as not equal), +0.0 where it is.
    friend Double2 KeepWhereNonZero(Double2 meanSquare, Double2 value) {
        return _mm_and_pd(value.v, _mm_cmpneq_pd(meanSquare.v, _mm_setzero_pd()));
    }
    // Whether no lane is 0.0 (NaN counts as not 0.0).
    [[nodiscard]] bool NoLaneZero() const {
        return _mm_movemask_pd(_mm_cmpneq_pd(v, _mm_setzero_pd())) == 0x3;
    }
};

// Two floats in the low half of a register, for the second difference of two rows at once (the
// high half holds zeros and is never used).
struct Float2 {
    __m128 v;

    // cppcheck-suppress noExplicitConstructor
    Float2(__m128 value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Float2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    // rows[l][i] into lane l.
    static Float2 Gather(const float* const* rows, std::int64_t i) {
        return _mm_setr_ps(rows[0][i], rows[1][i], 0.0f, 0.0f);
    }
    // Each lane widened to double, which is exact.
    [[nodiscard]] Double2 Widen() const { return _mm_cvtps_pd(v); }

    friend Float2 operator+(Float2 a, Float2 b) { return _mm_add_ps(a.v, b.v); }
    friend Float2 operator-(Float2 a, Float2 b) { return _mm_sub_ps(a.v, b.v); }
};

}  // namespace quorvil::sse2

#endif  // QUORVIL_SRC_ARCH_X86_SSE2_LANES_H
