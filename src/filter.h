// The numerical core: coefficients of the two two-pole filters, the running state of one pass,
// and the step that advances it by one element. Every kernel (src/arch/) and every export runs
// the recursions through the stage types defined here; none restates a formula.
//
// Exactness rule for everything in this file: every double operation is rounded on its own, in
// the order written, with no fused multiply-add and no wider intermediates; the second
// difference alone is formed in float. The build enforces the compiler settings that make the
// source mean exactly that (see src/CMakeLists.txt and the checks below), so the parentheses in
// these formulas are the evaluation order, not decoration.
//
// Value types. The stages are templates over the type V of the values they hold: double for one
// series, or a type of SIMD lanes of doubles for several rows at once (src/arch/*), which must
// give each lane exactly the double operation the formula names: +, -, * and / of two values
// and of a value and a double constant (broadcast to every lane), each one IEEE 754 operation
// per lane, and a Sqrt found by argument-dependent lookup; for the lanes kernels also
// KeepWhereNonZero (see NormalisedFromStart). The lanes then hold, bit for bit, what a single
// series would. The second difference is a template over float or lanes of floats in the same
// way.
#ifndef QUORVIL_SRC_FILTER_H
#define QUORVIL_SRC_FILTER_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "compiler.h"

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Quorvil needs float and double evaluated in their own precision (FLT_EVAL_METHOD == 0); on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif
#if defined(__FAST_MATH__) || defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "Quorvil must not be built with -ffast-math or -ffinite-math-only: its results are defined for NaN, infinities and signed zeros"
#endif

namespace quorvil {

// -1.414 * 3.14159 and 1.414 * 3.1415926535, each product rounded to double. The two use
// different approximations of pi on purpose; the products are written out so that the
// compiler rounds them exactly as the defining formulas do.
inline constexpr double DecayConstant = -1.414 * 3.14159;
inline constexpr double AngleConstant = 1.414 * 3.1415926535;

// Weights of the running mean square: newest square and old mean.
inline constexpr double NewestSquareWeight = 0.0242;
inline constexpr double OldMeanWeight = 0.9758;

// y[n] = c1 * input[n] + c2 * y[n-1] + c3 * y[n-2], for values of type V (see above).
template <class V>
struct TwoPoleCoefficientsOf {
    V c1;  // gain of the input term
    V c2;  // weight of y[n-1]
    V c3;  // weight of y[n-2]
};
using TwoPoleCoefficients = TwoPoleCoefficientsOf<double>;

// Running state of one pass over a series; all zero at the start of a call.
struct FilterState {
    double hp1 = 0.0;         // high-pass output hp[n-1]
    double hp2 = 0.0;         // high-pass output hp[n-2]
    double filt1 = 0.0;       // smoothed output filt[n-1]
    double filt2 = 0.0;       // smoothed output filt[n-2]
    double meanSquare = 0.0;  // exponentially weighted mean of filt^2
    double lastValue = 0.0;   // latest normalised value, held while meanSquare is 0.0
};

// High-pass variant: c1 = (1 + c2 - c3) / 4.
TwoPoleCoefficients HighPassCoefficients(std::int32_t period);

// Smoothing variant: c1 = 1 - c2 - c3 (unit gain at zero frequency).
TwoPoleCoefficients SmoothingCoefficients(std::int32_t period);

// d[n] = x[n] - 2 x[n-1] + x[n-2], in float (F: float or lanes of floats), in exactly this
// order. Widening the float to double is exact.
template <class F>
QUORVIL_ALWAYS_INLINE F SecondDifference(F x2, F x1, F x0) {
    const F twice = x1 + x1;
    const F diff = x0 - twice;
    return diff + x2;
}

// The recursions, one stage each: the history a stage needs, and Advance, which computes the
// stage's value for the next element from its input and shifts the history by one. The
// kernels run the stages a block apart (src/arch/series_pipeline.h), so each keeps its own copy
// of what it reads.

// hp[n] = c1 * d[n] + c2 * hp[n-1] + c3 * hp[n-2]
template <class V>
struct HighPassStage {
    V hp1;  // hp[n-1]
    V hp2;  // hp[n-2]

    QUORVIL_ALWAYS_INLINE V Advance(const TwoPoleCoefficientsOf<V>& c, V d) {
        const V hp = (c.c1 * d + c.c2 * hp1) + c.c3 * hp2;
        hp2 = hp1;
        hp1 = hp;
        return hp;
    }
};

// filt[n] = c1 * (hp[n] + hp[n-1]) / 2 + c2 * filt[n-1] + c3 * filt[n-2]
template <class V>
struct SmoothStage {
    V hp1;    // hp[n-1], the high-pass value before the one being smoothed
    V filt1;  // filt[n-1]
    V filt2;  // filt[n-2]

    QUORVIL_ALWAYS_INLINE V Advance(const TwoPoleCoefficientsOf<V>& c, V hp) {
        const V filt = ((((hp1 + hp) * c.c1) * 0.5) + c.c2 * filt1) + c.c3 * filt2;
        hp1 = hp;
        filt2 = filt1;
        filt1 = filt;
        return filt;
    }
};

// meanSquare[n] = 0.9758 * meanSquare[n-1] + 0.0242 * filt[n]^2
template <class V>
struct MeanSquareStage {
    V meanSquare;  // meanSquare[n-1]

    QUORVIL_ALWAYS_INLINE V Advance(V filt) {
        meanSquare = meanSquare * OldMeanWeight + (filt * NewestSquareWeight) * filt;
        return meanSquare;
    }
};

QUORVIL_ALWAYS_INLINE double Sqrt(double x) { return std::sqrt(x); }

// filt[n] / sqrt(meanSquare[n]). Where meanSquare[n] is 0.0 Step holds its last value instead,
// which is then always the initial +0.0: the mean square is 0.0 only during a leading run of
// steps whose smoothed values square to zero (with subnormals kept, a positive mean square
// never decays back to 0.0, and NaN compares unequal). Lanes kernels rely on this to select
// +0.0 where meanSquare is 0.0 instead of keeping a held value per lane.
template <class V>
QUORVIL_ALWAYS_INLINE V Normalised(V filt, V meanSquare) {
    return filt / Sqrt(meanSquare);
}

// value where meanSquare is not 0.0 (NaN included, as in Step's test), +0.0 where it is.
QUORVIL_ALWAYS_INLINE double KeepWhereNonZero(double meanSquare, double value) {
    return meanSquare != 0.0 ? value : 0.0;
}

// What Step returns for an element of a series whose state started at zero, from that element's
// filt and meanSquare alone: Normalised, or the initial +0.0 that Step holds while meanSquare is
// 0.0 (see Normalised). The lanes kernels use it for every element, each lane at its own place
// in the hold; the division they make where meanSquare is 0.0 is thrown away.
template <class V>
QUORVIL_ALWAYS_INLINE V NormalisedFromStart(V filt, V meanSquare) {
    return KeepWhereNonZero(meanSquare, Normalised(filt, meanSquare));
}

// Advances the state by one element and returns the normalised value for it. x0 is the current
// element, x1 the one before it, x2 the one before that.
QUORVIL_ALWAYS_INLINE double Step(FilterState& state, const TwoPoleCoefficients& highPass,
                                  const TwoPoleCoefficients& smoothing, float x2, float x1,
                                  float x0) {
    // Both filters start from the state's hp[n-1]: the high-pass recursion as its own
    // history, the smoothing as the older of the two values it averages.
    HighPassStage<double> highPassStage{state.hp1, state.hp2};
    SmoothStage<double> smoothStage{state.hp1, state.filt1, state.filt2};
    MeanSquareStage<double> meanSquareStage{state.meanSquare};

    const double d = static_cast<double>(SecondDifference(x2, x1, x0));
    const double hp = highPassStage.Advance(highPass, d);
    const double filt = smoothStage.Advance(smoothing, hp);
    state.meanSquare = meanSquareStage.Advance(filt);
    if (state.meanSquare != 0.0) {
        state.lastValue = Normalised(filt, state.meanSquare);
    }
    state.hp1 = highPassStage.hp1;
    state.hp2 = highPassStage.hp2;
    state.filt1 = smoothStage.filt1;
    state.filt2 = smoothStage.filt2;
    return state.lastValue;
}

// The whole series, one Step per index from 3 to count-1, in the order the interface
// prescribes: each index reads its inputs before writing its output, so series and result may
// be the same or overlapping arrays. Requires count > 3.
void RunPlain(const float* series, std::int32_t count, float* result,
              const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing);

}  // namespace quorvil

#endif  // QUORVIL_SRC_FILTER_H
