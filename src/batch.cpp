/*
 * Validates a batch's arguments and computes its rows one by one. CheckBatch moves from counts to
 * pointers, strides and finally address ranges, because the later tests rely on what the earlier
 * ones established. RunPlainBatch tests nothing itself, so it relies on CheckBatch having accepted
 * the batch.
 */
#include "batch.h"

#include <cstdint>
#include <limits>

#include "quorvil_ext.h"
#include "span.h"

namespace quorvil {

int CheckBatch(const Batch& batch) {
    if (batch.seriesCount < 0 || batch.pairCount < 0) {
        return QUORVIL_ERROR_NEGATIVE_COUNT;
    }
    // Comes before the pointer test, so an empty batch may carry null pointers; a negative count
    // also ends here.
    if (IsEmpty(batch)) {
        return QUORVIL_OK;
    }
    if (batch.series == nullptr || batch.smoothPeriods == nullptr ||
        batch.highPassPeriods == nullptr || batch.result == nullptr) {
        return QUORVIL_ERROR_NULL_POINTER;
    }
    // Widened before multiplying: two non-negative 32-bit counts have a product below 2^62.
    const std::int64_t rows = static_cast<std::int64_t>(batch.seriesCount) * batch.pairCount;
    // A stride matters only between rows, so a single row passes with any stride, even 0.
    if ((batch.seriesCount > 1 && batch.seriesStride < batch.count) ||
        (rows > 1 && batch.resultStride < batch.count)) {
        return QUORVIL_ERROR_SHORT_STRIDE;
    }
    // Each array as its rows of count elements, stride apart.
    const Dimension seriesShape[] = {{batch.count, 1}, {batch.seriesCount, batch.seriesStride}};
    const Dimension resultShape[] = {{batch.count, 1}, {rows, batch.resultStride}};
    Span series{};
    Span result{};
    Span smooth{};
    Span highPass{};
    if (rows > std::numeric_limits<std::int32_t>::max() ||
        !SpanOf(batch.series, sizeof(float), seriesShape, 2, series) ||
        !SpanOf(batch.result, sizeof(float), resultShape, 2, result) ||
        !ContiguousSpan(batch.smoothPeriods, sizeof(std::int32_t), batch.pairCount, smooth) ||
        !ContiguousSpan(batch.highPassPeriods, sizeof(std::int32_t), batch.pairCount, highPass)) {
        return QUORVIL_ERROR_COUNT_RANGE;
    }
    // Only result is written, so the inputs may overlap one another.
    if (Overlap(result, series) || Overlap(result, smooth) || Overlap(result, highPass)) {
        return QUORVIL_ERROR_OVERLAP;
    }
    return QUORVIL_OK;
}

void RunPlainBatch(const Batch& batch) {
    for (std::int32_t k = 0; k < batch.seriesCount; ++k) {
        const float* series = batch.series + k * batch.seriesStride;
        for (std::int32_t j = 0; j < batch.pairCount; ++j) {
            const TwoPoleCoefficients highPass = HighPassCoefficients(batch.highPassPeriods[j]);
            const TwoPoleCoefficients smoothing = SmoothingCoefficients(batch.smoothPeriods[j]);
            // Rows are grouped by series: with 3 pairs, k = 1 and j = 2 give row 5.
            const std::int64_t row = static_cast<std::int64_t>(k) * batch.pairCount + j;
            RunPlain(series, batch.count, batch.result + row * batch.resultStride, highPass,
                     smoothing);
        }
    }
}

}  // namespace quorvil
