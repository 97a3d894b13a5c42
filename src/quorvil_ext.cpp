// The companion library's exports.
#include "ext_export.h"

#include "batch.h"
#include "fp_environment.h"
#include "kernels.h"

namespace {

// Every row, in the default floating-point environment that QuorvilBatch switches to around
// this call (fp_environment.h).
QUORVIL_OPAQUE_FUNCTION void ComputeBatch(const quorvil::Batch* batch) {
    quorvil::ChosenKernel().batch(*batch);
}

}  // namespace

extern "C" QUORVIL_EXT_API const char* QUORVIL_CALL QuorvilErrorText(int code) {
    switch (code) {
        case QUORVIL_OK:
            return "success";
        case QUORVIL_ERROR_NULL_POINTER:
            return "a pointer that the call needs is NULL";
        case QUORVIL_ERROR_NEGATIVE_COUNT:
            return "a count of elements, series or pairs is negative";
        case QUORVIL_ERROR_SHORT_STRIDE:
            return "a stride between rows is shorter than a row";
        case QUORVIL_ERROR_COUNT_RANGE:
            return "the sizes are too large to address every row";
        case QUORVIL_ERROR_OVERLAP:
            return "the output overlaps the input";
        case QUORVIL_ERROR_NOT_A_STREAM:
            return "the memory is not a stream initialised by this version of the library";
        case QUORVIL_ERROR_MISSING_VALUE:
            return "an input value is NaN or infinite, which the reject policy refuses";
        case QUORVIL_ERROR_INVALID_ARGUMENT:
            return "an argument is outside its documented set (a missing-value policy, a blank, a period)";
        default:
            return "unknown error code";
    }
}

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilBatch(
    const float* series, std::int64_t seriesStride, std::int32_t seriesCount, std::int32_t count,
    const std::int32_t* smoothPeriods, const std::int32_t* highPassPeriods, std::int32_t pairCount,
    float* result, std::int64_t resultStride) {  // NOLINT(readability-non-const-parameter): written
    const quorvil::Batch batch{series,        seriesStride,    seriesCount, count, smoothPeriods,
                               highPassPeriods, pairCount,     result,      resultStride};
    // The checks are integer arithmetic: they need no floating-point switch, and a call that
    // fails them touches nothing, floating-point state included.
    const int code = quorvil::CheckBatch(batch);
    if (code != QUORVIL_OK || quorvil::IsEmpty(batch)) {
        return code;
    }
    quorvil::RunInComputeEnvironment(ComputeBatch, &batch);
    return QUORVIL_OK;
}

// Integer and pointer work only: no floating-point switch is needed.
extern "C" QUORVIL_EXT_API const char* QUORVIL_CALL QuorvilKernelName() {
    return quorvil::ChosenKernel().name;
}

extern "C" QUORVIL_EXT_API std::int32_t QUORVIL_CALL QuorvilKernelLanes() {
    return quorvil::ChosenKernel().lanes;
}
