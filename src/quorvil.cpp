// The library's one export.
#include "export.h"

#include "filter.h"
#include "fp_environment.h"
#include "kernels.h"
#include "span.h"

namespace {

// The whole computation, coefficients included, so that all of it runs in the default
// floating-point environment that Quorvil switches to around this call (fp_environment.h).
QUORVIL_OPAQUE_FUNCTION void Compute(const float* series, std::int32_t smoothPeriod,
                                     std::int32_t highPassPeriod, std::int32_t count,
                                     float* result) {
    using namespace quorvil;
    const TwoPoleCoefficients highPass = HighPassCoefficients(highPassPeriod);
    const TwoPoleCoefficients smoothing = SmoothingCoefficients(smoothPeriod);
    // Indices 0 to 2 produce nothing, so with count <= 3 neither array is touched.
    if (count <= 3) {
        return;
    }
    // The kernels read ahead of what they write, so arrays that overlap take the plain path,
    // whose read-before-write order defines their result.
    if (ArraysOverlap(series, result, count)) {
        RunPlain(series, count, result, highPass, smoothing);
    } else {
        ChosenKernel().series(series, count, result, highPass, smoothing);
    }
}

}  // namespace

extern "C" QUORVIL_API void QUORVIL_CALL Quorvil(const float* series, std::int32_t smoothPeriod,
                                                 std::int32_t highPassPeriod, std::int32_t count,
                                                 float* result) {
    // The result does not depend on the caller's floating-point state, and the caller gets that
    // state back as it was: control registers, status flags and errno.
    quorvil::RunInComputeEnvironment(Compute, series, smoothPeriod, highPassPeriod, count, result);
}
