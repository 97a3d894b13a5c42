// How long the output takes to forget where its series started: the rule of docs/settling.md
// (measured there), in the library so that every binding and tool asks it instead of restating
// the constants.
#ifndef QUORVIL_SRC_SETTLING_H
#define QUORVIL_SRC_SETTLING_H

#include <cstdint>

namespace quorvil {

// How many time constants the measured bound needs: within 0.01, and to float precision.
inline constexpr std::int32_t TimeConstantsWithin001 = 10;
inline constexpr std::int32_t TimeConstantsExact = 21;

// -1 / ln(OldMeanWeight), the mean square's time constant in bars: 40.82027260070571. The double
// quotient of -1 by the double nearest to ln(0.9758) (0.9758 as a double), worked out with mpmath
// at 300 bits, which is also the double nearest to the exact -1 / ln(0.9758); bit for bit what
// Python's -1.0 / math.log(0.9758) gives. tests/settling/make_settling_vectors.py asserts all
// three.
inline constexpr double MeanSquareTimeConstant = 0x1.468feb14ceafep+5;

// 3 + ceil(timeConstants * (MeanSquareTimeConstant + (smoothPeriod + highPassPeriod) /
// -DecayConstant)), each double operation rounded to nearest in this order, as the Python
// package has always computed it. Periods from 1 to INT32_MAX; timeConstants one of the two
// above. Requires the default floating-point environment.
std::int64_t SettlingBars(std::int32_t smoothPeriod, std::int32_t highPassPeriod,
                          std::int32_t timeConstants);

}  // namespace quorvil

#endif  // QUORVIL_SRC_SETTLING_H
