// The WebAssembly SIMD128 kernel: two doubles per v128. One series through the staged pipeline
// with two square roots and divisions per instruction; a batch two rows side by side, as the
// SSE2 and NEON kernels do. Only SIMD128's deterministic instructions, which round as the scalar
// ones do and keep subnormals; never relaxed SIMD (whose fused multiply-add and approximate
// operations may differ between engines).
//
// This file alone is built with -msimd128 (src/arch/kernels.cmake), into the module for engines
// with SIMD, quorvil-simd128.wasm. An engine without SIMD cannot even compile a module that
// holds a SIMD instruction, so the check cannot be made inside one: JavaScript asks the engine
// first (js/src/quorvil.js) and loads the module without this kernel where it has no SIMD
// (src/CMakeLists.txt builds both). Inside its module the kernel needs no feature.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"

namespace quorvil::simd128 {
namespace {

// The registers as the compiler's vector types of doubles and floats, on which + - * / are
// f64x2 and f32x4 operations; the intrinsics take the same 16 bytes as v128_t (wasm_simd128.h's
// integer vector), hence the casts.
using F64x2 = double __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));

inline v128_t Bits(F64x2 v) { return reinterpret_cast<v128_t>(v); }
inline v128_t Bits(F32x4 v) { return reinterpret_cast<v128_t>(v); }
inline F64x2 Doubles2(v128_t v) { return reinterpret_cast<F64x2>(v); }
inline F32x4 Floats4(v128_t v) { return reinterpret_cast<F32x4>(v); }

struct Isa : LaneShape<2, SlotPointerLayout> {
    using DoubleRegister = F64x2;
    // Two floats in the low lanes; the high lanes hold zeros and are never used.
    using FloatRegister = F32x4;

    static F64x2 Broadcast(double value) { return Doubles2(wasm_f64x2_splat(value)); }
    static void StoreFloats(float* out, F64x2 v) {
        wasm_v128_store64_lane(out, wasm_f32x4_demote_f64x2_zero(Bits(v)), 0);
    }
    static F64x2 Sqrt(F64x2 v) { return Doubles2(wasm_f64x2_sqrt(Bits(v))); }
    static F64x2 KeepWhereNonZero(F64x2 meanSquare, F64x2 value) {
        return Doubles2(wasm_v128_andnot(Bits(value), wasm_f64x2_eq(Bits(meanSquare), wasm_f64x2_splat(0.0))));
    }
    static bool NoLaneZero(F64x2 v) {
        return !wasm_v128_any_true(wasm_f64x2_eq(Bits(v), wasm_f64x2_splat(0.0)));
    }
    static F32x4 Gather(const float* const* rows, std::int64_t i) {
        return Floats4(wasm_f32x4_make(rows[0][i], rows[1][i], 0.0f, 0.0f));
    }
    static F64x2 Widen(F32x4 x) { return Doubles2(wasm_f64x2_promote_low_f32x4(Bits(x))); }

    static void LoadColumns(const float* const* rows, std::int64_t i, F32x4 (&x)[2]) {
        const v128_t r0 = wasm_v128_load64_zero(rows[0] + i);
        const v128_t r1 = wasm_v128_load64_zero(rows[1] + i);
        const v128_t t = wasm_i32x4_shuffle(r0, r1, 0, 4, 1, 5);  // r0[i], r1[i], r0[i+1], r1[i+1]
        x[0] = Floats4(t);
        x[1] = Floats4(wasm_i32x4_shuffle(t, t, 2, 3, 2, 3));
    }
    static void StoreColumns(const F64x2 (&v)[2], float* const* rows, std::int64_t i) {
        const v128_t e0 = wasm_f32x4_demote_f64x2_zero(Bits(v[0]));  // rows 0 and 1 at i
        const v128_t e1 = wasm_f32x4_demote_f64x2_zero(Bits(v[1]));  // at i + 1
        const v128_t t = wasm_i32x4_shuffle(e0, e1, 0, 4, 1, 5);     // row 0 at i, i+1; row 1
        wasm_v128_store64_lane(rows[0] + i, t, 0);
        wasm_v128_store64_lane(rows[1] + i, t, 1);
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("simd128", 0);

}  // namespace quorvil::simd128
