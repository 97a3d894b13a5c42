// NEON lanes (aarch64): two doubles per register, each operator one instruction that performs
// the named IEEE 754 operation on each lane (filter.h, "Value types").
#ifndef QUORVIL_SRC_ARCH_ARM_NEON_LANES_H
#define QUORVIL_SRC_ARCH_ARM_NEON_LANES_H

#include <arm_neon.h>

#include <cstdint>

namespace quorvil::neon {

struct Double2 {
    float64x2_t v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double2(float64x2_t value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Double2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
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
    // value where meanSquare is not 0.0 (NaN compares unequal), +0.0 where it is.
    friend Double2 KeepWhereNonZero(Double2 meanSquare, Double2 value) {
        const uint64x2_t zero = vceqq_f64(meanSquare.v, vdupq_n_f64(0.0));
        return vreinterpretq_f64_u64(vbicq_u64(vreinterpretq_u64_f64(value.v), zero));
    }
    // Whether no lane is 0.0 (NaN counts as not 0.0).
    [[nodiscard]] bool NoLaneZero() const {
        return vmaxvq_u32(vreinterpretq_u32_u64(vceqq_f64(v, vdupq_n_f64(0.0)))) == 0;
    }
};

// Two floats, for the second difference of two rows at once.
struct Float2 {
    float32x2_t v;

    // cppcheck-suppress noExplicitConstructor
    Float2(float32x2_t value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Float2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    // rows[l][i] into lane l.
    static Float2 Gather(const float* const* rows, std::int64_t i) {
        return vld1_lane_f32(&rows[1][i], vld1_dup_f32(&rows[0][i]), 1);
    }
    // Each lane widened to double, which is exact.
    [[nodiscard]] Double2 Widen() const { return vcvt_f64_f32(v); }

    friend Float2 operator+(Float2 a, Float2 b) { return vadd_f32(a.v, b.v); }
    friend Float2 operator-(Float2 a, Float2 b) { return vsub_f32(a.v, b.v); }
};

}  // namespace quorvil::neon

#endif  // QUORVIL_SRC_ARCH_ARM_NEON_LANES_H
