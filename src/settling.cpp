#include "settling.h"

#include "filter.h"

namespace quorvil {
namespace {

// The warm-up: indices 0 to 2 have no output.
constexpr std::int64_t kWarmUp = 3;

// The smallest integer not below x, for 0 <= x < 2^53, without the math library: the
// conversion truncates, and for such x truncation and its correction are exact.
std::int64_t CeilNonNegative(double x) {
    const auto truncated = static_cast<std::int64_t>(x);
    return static_cast<double>(truncated) < x ? truncated + 1 : truncated;
}

}  // namespace

std::int64_t SettlingBars(std::int32_t smoothPeriod, std::int32_t highPassPeriod,
                          std::int32_t timeConstants) {
    // The sum of two periods up to INT32_MAX fits 33 bits, and the double holds it exactly.
    const std::int64_t periods = std::int64_t{smoothPeriod} + highPassPeriod;
    const double total = MeanSquareTimeConstant + static_cast<double>(periods) / -DecayConstant;
    return kWarmUp + CeilNonNegative(static_cast<double>(timeConstants) * total);
}

}  // namespace quorvil
