// WebAssembly SIMD128 lanes: two doubles per v128, each operator one instruction that performs
// the named IEEE 754 operation on each lane (filter.h, "Value types"). Only the deterministic
// instructions of SIMD128 are used: they round as the scalar ones do, keep subnormals, and only
// a NaN's bits are left to the engine; relaxed SIMD (fused multiply-add, approximate
// reciprocals) is never asked for.
#ifndef QUORVIL_SRC_ARCH_WASM_SIMD128_LANES_H
#define QUORVIL_SRC_ARCH_WASM_SIMD128_LANES_H

#include <wasm_simd128.h>

#include <cstdint>

namespace quorvil::simd128 {

struct Double2 {
    v128_t v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Double2(v128_t value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Double2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    // cppcheck-suppress noExplicitConstructor
    Double2(double value) : v(wasm_f64x2_splat(value)) {}

    static Double2 Load(const double* p) { return wasm_v128_load(p); }
    void Store(double* p) const { wasm_v128_store(p, v); }
    // Each lane rounded to float, into out[0] and out[1].
    void StoreFloats(float* out) const {
        wasm_v128_store64_lane(out, wasm_f32x4_demote_f64x2_zero(v), 0);
    }

    friend Double2 operator+(Double2 a, Double2 b) { return wasm_f64x2_add(a.v, b.v); }
    friend Double2 operator-(Double2 a, Double2 b) { return wasm_f64x2_sub(a.v, b.v); }
    friend Double2 operator*(Double2 a, Double2 b) { return wasm_f64x2_mul(a.v, b.v); }
    friend Double2 operator/(Double2 a, Double2 b) { return wasm_f64x2_div(a.v, b.v); }
    friend Double2 Sqrt(Double2 a) { return wasm_f64x2_sqrt(a.v); }
    // value where meanSquare is not 0.0 (NaN compares unequal), +0.0 where it is.
    friend Double2 KeepWhereNonZero(Double2 meanSquare, Double2 value) {
        return wasm_v128_andnot(value.v, wasm_f64x2_eq(meanSquare.v, wasm_f64x2_splat(0.0)));
    }
    // Whether no lane is 0.0 (NaN counts as not 0.0).
    [[nodiscard]] bool NoLaneZero() const {
        return !wasm_v128_any_true(wasm_f64x2_eq(v, wasm_f64x2_splat(0.0)));
    }
};

// Two floats in the low lanes of a v128, for the second difference of two rows at once.
struct Float2 {
    v128_t v;

    // cppcheck-suppress noExplicitConstructor
    Float2(v128_t value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Float2() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    // rows[l][i] into lane l.
    static Float2 Gather(const float* const* rows, std::int64_t i) {
        return wasm_f32x4_make(rows[0][i], rows[1][i], 0.0f, 0.0f);
    }
    // The two low lanes widened to double, which is exact.
    [[nodiscard]] Double2 Widen() const { return wasm_f64x2_promote_low_f32x4(v); }

    friend Float2 operator+(Float2 a, Float2 b) { return wasm_f32x4_add(a.v, b.v); }
    friend Float2 operator-(Float2 a, Float2 b) { return wasm_f32x4_sub(a.v, b.v); }
};

}  // namespace quorvil::simd128

#endif  // QUORVIL_SRC_ARCH_WASM_SIMD128_LANES_H
