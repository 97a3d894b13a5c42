// The values the coefficients of one period are made from, exp(DecayConstant / P) and
// cos(AngleConstant / P) (elementary.h). On their own file so that the benchmark's build of the
// library with the C library's exp and cos (bench/platform_pole_values.cpp) can stand in for
// this one function and nothing else.
#include <cmath>

#include "elementary/double_double.h"
#include "elementary/elementary.h"
#include "elementary/short_paths.h"
#include "elementary/tables.h"
#include "filter.h"

namespace quorvil {

static_assert(elementary::tables::PeriodTableDecayConstant == DecayConstant &&
                  elementary::tables::PeriodTableAngleConstant == AngleConstant,
              "tables.h was generated for other constants: run make_tables.py");
static_assert(elementary::tables::PeriodTableRows == elementary_paths::TabledPeriods,
              "tables.h holds another number of periods than elementary.h promises");

PoleValues PoleValuesOf(std::int32_t period) {
    using namespace elementary;
    // Periods 1 to TabledPeriods: the correctly rounded values, worked out by the generator.
    const std::uint32_t row = static_cast<std::uint32_t>(period) - 1u;
    if (row < static_cast<std::uint32_t>(tables::PeriodTableRows)) {
        return {tables::PeriodTable[row][0], tables::PeriodTable[row][1]};
    }
    const double p = static_cast<double>(period);
    const double decay = DecayConstant / p;
    const double angle = AngleConstant / p;
    const double absAngle = std::fabs(angle);
    // Beyond the table (|P| > 827): both short paths in one pass with one branch on both
    // rounding tests; the two evaluations are independent, so they run side by side.
    if (std::fabs(decay) <= ShortArgument && absAngle <= ShortArgument) {
        const DoubleDouble radius = ExpShort(decay);
        const DoubleDouble cosine = CosShort(absAngle);
        if (RoundsToHi(radius, ExpShortFactor) && RoundsToHi(cosine, CosShortFactor)) {
            return {radius.hi, cosine.hi};
        }
    }
    // Negative periods down to -827, P = 0 (exp(-inf) = +0, cos(+inf) = NaN), and the rare
    // arguments whose rounding the short paths cannot decide.
    return {Exp(decay), Cos(angle)};
}

}  // namespace quorvil
