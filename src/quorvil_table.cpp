// The table exports of the companion library (include/quorvil_ext.h): QuorvilTable and
// QuorvilSeries, each checked before anything is read and then run in the default
// floating-point environment.
#include "ext_export.h"

#include "fp_environment.h"
#include "kernels.h"
#include "table.h"

namespace {

// Every output of a checked table, in the default floating-point environment that the exports
// switch to around this call (fp_environment.h).
QUORVIL_OPAQUE_FUNCTION void ComputeTable(const quorvil::Table* table) {
    quorvil::RunTable(*table, quorvil::ChosenKernel());
}

// The checks and the run shared by both exports, from the code of the checks before the
// reject policy's scan.
int Compute(const quorvil::Table& table, int code) {
    if (code != QUORVIL_OK || quorvil::IsEmpty(table)) {
        return code;
    }
    // The reject policy's scan reads the input as integers: nothing to switch for it either.
    if (table.missing == QUORVIL_MISSING_REJECT && quorvil::HasMissingValue(table)) {
        return QUORVIL_ERROR_MISSING_VALUE;
    }
    quorvil::RunInComputeEnvironment(ComputeTable, &table);
    return QUORVIL_OK;
}

}  // namespace

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilTable(
    const float* series, std::int64_t elementStride, std::int64_t seriesStride,
    std::int32_t seriesCount, std::int32_t count, const std::int32_t* smoothPeriods,
    const std::int32_t* highPassPeriods, std::int32_t pairCount,
    float* result,  // NOLINT(readability-non-const-parameter): written
    std::int64_t resultElementStride, std::int64_t resultSeriesStride,
    std::int64_t resultPairStride, std::int32_t missing, std::int32_t blank) {
    const quorvil::Table table{series,          elementStride,       seriesStride,
                               seriesCount,     count,               smoothPeriods,
                               highPassPeriods, pairCount,           result,
                               resultElementStride, resultSeriesStride, resultPairStride,
                               missing,         blank};
    // The checks are integer arithmetic: they need no floating-point switch, and a call that
    // fails them touches nothing, floating-point state included.
    return Compute(table, quorvil::CheckTable(table));
}

extern "C" QUORVIL_EXT_API int QUORVIL_CALL QuorvilSeries(const float* series,
                                                          std::int32_t smoothPeriod,
                                                          std::int32_t highPassPeriod,
                                                          std::int32_t count, float* result,
                                                          std::int32_t missing) {
    // QuorvilTable's one-series table over the caller's periods.
    const quorvil::Table table{series, 1,      count,  1,     count, &smoothPeriod,
                               &highPassPeriod, 1, result, 1,     count, count,
                               missing, 0};
    return Compute(table, quorvil::CheckSeries(series, count, result, missing));
}
