// AVX lanes: four doubles per register, each operator one packed instruction that performs the
// named IEEE 754 operation on each lane (filter.h, "Value types"). Only for src/arch/x86/avx.cpp,
// the one file compiled with -mavx: code that uses these types runs only where the processor
// has AVX.
#ifndef QUORVIL_SRC_ARCH_X86_AVX_LANES_H
#define QUORVIL_SRC_ARCH_X86_AVX_LANES_H

#include <immintrin.h>

namespace quorvil::avx {

struct Double4 {
    __m256d v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double4(__m256d value) : v(value) {}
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
};

}  // namespace quorvil::avx

#endif  // QUORVIL_SRC_ARCH_X86_AVX_LANES_H
