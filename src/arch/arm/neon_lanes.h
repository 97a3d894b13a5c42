// NEON lanes (aarch64): two doubles per register, each operator one instruction that performs
// the named IEEE 754 operation on each lane (filter.h, "Value types").
#ifndef QUORVIL_SRC_ARCH_ARM_NEON_LANES_H
#define QUORVIL_SRC_ARCH_ARM_NEON_LANES_H

#include <arm_neon.h>

namespace quorvil::neon {

struct Double2 {
    float64x2_t v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double2(float64x2_t value) : v(value) {}
    // cppcheck-suppress noExplicitConstructor
    Double2(double value) : v(vdupq_n_f64(value)) {}

    static Double2 Load(const double* p) { return vld1q_f64(p); }
    void Store(double* p) const { vst1q_f64(p, v); }
    // Each lane rounded to float, into out[0] and out[1].
    void StoreFloats(float* out) const { vst1_f32(out, vcvt_f32_f64(v)); }

    friend Double2 operator+(Double2 a, Double2 b) { return vaddq_f64(a.v, b.v); }
    friend Double2 operator-(Double2 a, Double2 b) { return vsubq_f64(a.v, b.v); }
    friend Double2 operator*(Double2 a, Double2 b) { return vmulq_f64(a.v, b.v); }
    friend Double2 operator/(Double2 a, Double2 b) { return vdivq_f64(a.v, b.v); }
    friend Double2 Sqrt(Double2 a) { return vsqrtq_f64(a.v); }
};

}  // namespace quorvil::neon

#endif  // QUORVIL_SRC_ARCH_ARM_NEON_LANES_H
