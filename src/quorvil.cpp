// The library's one export.
#include "export.h"

#include "filter.h"

extern "C" QUORVIL_API void QUORVIL_CALL Quorvil(const float* series, std::int32_t smoothPeriod,
                                                 std::int32_t highPassPeriod, std::int32_t count,
                                                 float* result) {
    using namespace quorvil;
    const TwoPoleCoefficients highPass = HighPassCoefficients(highPassPeriod);
    const TwoPoleCoefficients smoothing = SmoothingCoefficients(smoothPeriod);
    // Indices 0 to 2 produce nothing, so with count <= 3 neither array is touched.
    if (count <= 3) {
        return;
    }
    RunPlain(series, count, result, highPass, smoothing);
}
