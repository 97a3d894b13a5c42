// The NEON kernel (aarch64): two doubles per register. One series through the staged pipeline
// with two square roots and divisions per instruction; a batch two rows side by side. NEON is
// part of every aarch64 processor.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"

namespace quorvil::neon {
namespace {

struct Isa : LaneShape<2, SlotPointerLayout> {
    using DoubleRegister = float64x2_t;
    using FloatRegister = float32x2_t;

    static float64x2_t Broadcast(double value) { return vdupq_n_f64(value); }
    static void StoreFloats(float* out, float64x2_t v) { vst1_f32(out, vcvt_f32_f64(v)); }
    static float64x2_t Sqrt(float64x2_t v) { return vsqrtq_f64(v); }
    static float64x2_t KeepWhereNonZero(float64x2_t meanSquare, float64x2_t value) {
        const uint64x2_t zero = vceqq_f64(meanSquare, vdupq_n_f64(0.0));
        return vreinterpretq_f64_u64(vbicq_u64(vreinterpretq_u64_f64(value), zero));
    }
    static bool NoLaneZero(float64x2_t v) {
        return vmaxvq_u32(vreinterpretq_u32_u64(vceqq_f64(v, vdupq_n_f64(0.0)))) == 0;
    }
    static float32x2_t Gather(const float* const* rows, std::int64_t i) {
        return vld1_lane_f32(&rows[1][i], vld1_dup_f32(&rows[0][i]), 1);
    }
    static float64x2_t Widen(float32x2_t x) { return vcvt_f64_f32(x); }

    // The lane masks (arch/lanes.h). A float is missing when x - x is not 0.0 (NaN for NaN and
    // infinities); the float mask of SelectFloats is the low half of each lane of the double's.
    static float64x2_t Present(float32x2_t x) {
        const float64x2_t w = vcvt_f64_f32(x);
        return vreinterpretq_f64_u64(vceqq_f64(vsubq_f64(w, w), vdupq_n_f64(0.0)));
    }
    static float64x2_t AtLeast(float64x2_t a, float64x2_t b) { return vreinterpretq_f64_u64(vcgeq_f64(a, b)); }
    static float64x2_t And(float64x2_t mask, float64x2_t value) {
        return vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(mask), vreinterpretq_u64_f64(value)));
    }
    static float64x2_t Select(float64x2_t mask, float64x2_t yes, float64x2_t no) {
        return vbslq_f64(vreinterpretq_u64_f64(mask), yes, no);
    }
    static float32x2_t SelectFloats(float64x2_t mask, float32x2_t yes, float32x2_t no) {
        return vbsl_f32(vmovn_u64(vreinterpretq_u64_f64(mask)), yes, no);
    }
    static bool AllLanes(float64x2_t mask) { return vminvq_u32(vreinterpretq_u32_f64(mask)) != 0; }
    static unsigned MissingLanes(float32x2_t x) {
        const float32x2_t difference = vsub_f32(x, x);
        const uint32x2_t present = vceq_f32(difference, difference);
        return (vget_lane_u32(present, 0) == 0 ? 1u : 0u) | (vget_lane_u32(present, 1) == 0 ? 2u : 0u);
    }

    static void LoadColumns(const float* const* rows, std::int64_t i, float32x2_t (&x)[2]) {
        const float32x2x2_t t = vtrn_f32(vld1_f32(rows[0] + i), vld1_f32(rows[1] + i));
        x[0] = t.val[0];
        x[1] = t.val[1];
    }
    static void StoreColumns(const float64x2_t (&v)[2], float* const* rows, std::int64_t i) {
        const float32x2x2_t t = vtrn_f32(vcvt_f32_f64(v[0]), vcvt_f32_f64(v[1]));
        vst1_f32(rows[0] + i, t.val[0]);
        vst1_f32(rows[1] + i, t.val[1]);
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("neon", 0);

}  // namespace quorvil::neon
