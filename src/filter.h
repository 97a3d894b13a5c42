// The numerical core: coefficients of the two two-pole filters, the running state of one pass,
// and the step that advances it by one element.
//
// Exactness rule for everything in this file: every double operation is rounded on its own, in
// the order written, with no fused multiply-add and no wider intermediates; the second
// difference alone is formed in float. The build enforces the compiler settings that make the
// source mean exactly that (see src/CMakeLists.txt and the checks below), so the parentheses in
// these formulas are the evaluation order, not decoration.
#ifndef QUORVIL_SRC_FILTER_H
#define QUORVIL_SRC_FILTER_H

#include <cfloat>
#include <cmath>
#include <cstdint>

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

// y[n] = c1 * input[n] + c2 * y[n-1] + c3 * y[n-2]
struct TwoPoleCoefficients {
    double c1;  // gain of the input term
    double c2;  // weight of y[n-1]
    double c3;  // weight of y[n-2]
};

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

// Second difference x0 - 2*x1 + x2, in float, in exactly this order.
inline double SecondDifference(float x2, float x1, float x0) {
    const float twice = x1 + x1;
    const float diff = x0 - twice;
    return static_cast<double>(diff + x2);
}

// hp[n] = c1 * d[n] + c2 * hp[n-1] + c3 * hp[n-2]
inline double HighPass(const TwoPoleCoefficients& c, double d, double hp1, double hp2) {
    return (c.c1 * d + c.c2 * hp1) + c.c3 * hp2;
}

// filt[n] = c1 * (hp[n] + hp[n-1]) / 2 + c2 * filt[n-1] + c3 * filt[n-2]
inline double Smooth(const TwoPoleCoefficients& c, double hp, double hp1, double filt1,
                     double filt2) {
    return ((((hp1 + hp) * c.c1) * 0.5) + c.c2 * filt1) + c.c3 * filt2;
}

// meanSquare[n] = 0.9758 * meanSquare[n-1] + 0.0242 * filt[n]^2
inline double MeanSquare(double meanSquare, double filt) {
    return meanSquare * OldMeanWeight + (filt * NewestSquareWeight) * filt;
}

// Advances the state by one element and returns the normalised value for it. x0 is the current
// element, x1 the one before it, x2 the one before that.
inline double Step(FilterState& state, const TwoPoleCoefficients& highPass,
                   const TwoPoleCoefficients& smoothing, float x2, float x1, float x0) {
    const double d = SecondDifference(x2, x1, x0);
    const double hp = HighPass(highPass, d, state.hp1, state.hp2);
    const double filt = Smooth(smoothing, hp, state.hp1, state.filt1, state.filt2);
    state.meanSquare = MeanSquare(state.meanSquare, filt);
    // Zero only during a leading run of zero smoothed values (subnormals are kept, so a positive
    // mean square never decays back to 0.0); a NaN mean square compares unequal and propagates.
    if (state.meanSquare != 0.0) {
        state.lastValue = filt / std::sqrt(state.meanSquare);
    }
    state.hp2 = state.hp1;
    state.hp1 = hp;
    state.filt2 = state.filt1;
    state.filt1 = filt;
    return state.lastValue;
}

// The whole series, one Step per index from 3 to count-1, in the order the interface
// prescribes: each index reads its inputs before writing its output, so series and result may
// be the same or overlapping arrays. Requires count > 3.
void RunPlain(const float* series, std::int32_t count, float* result,
              const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing);

}  // namespace quorvil

#endif  // QUORVIL_SRC_FILTER_H
