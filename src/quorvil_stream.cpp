// The stream exports of the companion library (include/quorvil_ext.h), each running in the
// default floating-point environment like Quorvil: the coefficients are computed there by
// QuorvilStreamInit, and every Step by QuorvilStreamUpdate.
#include "ext_export.h"

#include "fp_environment.h"
#include "stream.h"

namespace {

QUORVIL_OPAQUE_FUNCTION void Init(QuorvilStream* stream, std::int32_t smoothPeriod,
                                  std::int32_t highPassPeriod, int* status) {
    if (stream == nullptr) {
        *status = QUORVIL_ERROR_NULL_POINTER;
        return;
    }
    quorvil::StreamInit(stream, smoothPeriod, highPassPeriod);
    *status = QUORVIL_OK;
}

QUORVIL_OPAQUE_FUNCTION void Update(QuorvilStream* stream, const float* values,
                                    std::int32_t count, float* result, int* status) {
    *status = static_cast<int>(quorvil::StreamUpdate(stream, values, count, result));
}

}  // namespace

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamInit(QuorvilStream* stream,
                                                              std::int32_t smoothPeriod,
                                                              std::int32_t highPassPeriod) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Init, stream, smoothPeriod, highPassPeriod, &status);
    return status;
}

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilStreamUpdate(QuorvilStream* stream,
                                                                const float* values,
                                                                std::int32_t count,
                                                                float* result) {
    int status = QUORVIL_OK;
    quorvil::RunInComputeEnvironment(Update, stream, values, count, result, &status);
    return status;
}
