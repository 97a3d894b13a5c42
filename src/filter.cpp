#include "filter.h"

#include "elementary/elementary.h"

namespace quorvil {
namespace {

// The shared part of both variants: c2 = 2a cos(angle) and c3 = -a^2, a = exp(decay / period).
// exp and cos are the library's own, correctly rounded (elementary/elementary.h): the same bits
// on every platform, whatever its math library. A period of 0 gives exp(-inf) = 0 and
// cos(+inf) = NaN.
TwoPoleCoefficients PoleCoefficients(std::int32_t period) {
    const PoleValues pole = PoleValuesOf(period);
    const double a = pole.radius;
    const double c2 = pole.cosine * (a + a);
    const double c3 = (-a) * a;
    return TwoPoleCoefficients{0.0, c2, c3};
}

}  // namespace

TwoPoleCoefficients HighPassCoefficients(std::int32_t period) {
    TwoPoleCoefficients c = PoleCoefficients(period);
    c.c1 = ((c.c2 + 1.0) - c.c3) * 0.25;
    return c;
}

TwoPoleCoefficients SmoothingCoefficients(std::int32_t period) {
    TwoPoleCoefficients c = PoleCoefficients(period);
    c.c1 = (1.0 - c.c2) - c.c3;
    return c;
}

void RunPlain(const float* series, std::int32_t count, float* result,
              const TwoPoleCoefficients& highPass, const TwoPoleCoefficients& smoothing) {
    FilterState state;
    for (std::int32_t i = 3; i < count; ++i) {
        const double value = Step(state, highPass, smoothing, series[i - 2], series[i - 1], series[i]);
        result[i] = static_cast<float>(value);
    }
}

}  // namespace quorvil
